/*
 * Renders snapshots of the lines' boards as text, once for Prometheus and once as JSON for the
 * page. Both work from the snapshots and the time passed in, and append to one string. The metrics
 * text goes family by family: family() writes the heading, then perStation() or perLine() walks
 * the lines for its samples, because the format wants a family's samples together under a single
 * heading. The JSON goes station by station through appendStation(). Both judge with fresh()
 * whether a station is current.
 */
#include "logger/http/metrics.h"

#include "logger/rows.h"
#include "text/json.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace logger::http {

using namespace std::chrono;
using jsontext::jsonString;

namespace {

// A label value with \, " and line ends escaped as the format asks.
std::string escaped(std::string_view value) {
    std::string text;
    for (char c : value) {
        if (c == '\\' || c == '"') {
            text += '\\';
            text += c;
        } else if (c == '\n') {
            text += "\\n";
        } else {
            text += c;
        }
    }
    return text;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string seconds(system_clock::time_point time) {
    char text[32];
    // Whole milliseconds are split by integer division, which keeps the digits a %.9g would round
    // away: 1700000000123 ms becomes "1700000000.123".
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000));
    return text;
}

// Hundredths of %RH as a ratio, exactly: 4 decimals.
std::string ratioText(int hundredths) {
    char text[32];
    // Widened before abs(), since the lowest int has no positive int counterpart. The sign is
    // written apart because the whole part is often 0 and would lose it: -25 becomes "-0.0025",
    // and 5034 (50.34 %RH) becomes "0.5034".
    const long long magnitude = std::abs(static_cast<long long>(hundredths));
    std::snprintf(text, sizeof text, "%s%lld.%04lld", hundredths < 0 ? "-" : "", magnitude / 10000,
                  magnitude % 10000);
    return text;
}

// The heading is written even when no sample follows. The help text goes out unescaped, so it must
// hold no backslash or line end.
void family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// A line's own labels: its name when the logger names its lines, and its port.
std::string lineLabels(const Snapshot& snapshot) {
    // Gives the labels without braces, so that callers can add their own before closing. A line
    // without a name has no line label, only its port.
    return (snapshot.line.empty() ? std::string() : "line=\"" + escaped(snapshot.line) + "\",") +
           "port=\"" + escaped(snapshot.port) + "\"";
}

// Each station's samples of one family, with the station's labels.
template <typename F> void perStation(const Snapshots& lines, F&& sample) {
    for (const auto& snapshot : lines) {
        // The label text is left open after station=" and closed for each station, as in
        // line="a",port="p",station="3". The sample callback adds the braces and may append
        // further labels.
        const std::string labels = lineLabels(*snapshot) + ",station=\"";
        for (const auto& state : snapshot->stations) {
            sample(labels + std::to_string(state->station) + "\"", *state, *snapshot);
        }
    }
}

// A family for each of the module's quantities, in its order, in the base units the naming
// rules ask for.
struct ReadingFamily {
    std::string_view name;
    std::string_view help;
    std::string (*value)(int hundredths);
};
const ReadingFamily kReadingFamilies[] = {
    {"rx4480k_temperature_celsius",
     "Temperature of a channel, from the station's latest good reply.", hundredthsText},
    {"rx4480k_relative_humidity_ratio",
     "Relative humidity of a channel (0 to 1), from the station's latest good reply.", ratioText},
};
// readings() indexes the table by quantity number. This checks the length alone: a reordered table
// would still compile and put values under the wrong name.
static_assert(std::size(kReadingFamilies) == rx4480k::kQuantities);

void readings(std::string& out, const Snapshots& lines, system_clock::time_point now) {
    // The quantity is the outer loop so that each family stays in one block across lines and
    // stations.
    for (int q = 0; q < rx4480k::kQuantities; ++q) {
        const ReadingFamily& f = kReadingFamilies[q];
        family(out, f.name, "gauge", f.help);
        perStation(lines,
                   [&](const std::string& labels, const StationState& s, const Snapshot& snapshot) {
                       // A stale station gets no reading sample, rather than an old value that
                       // would look current. The code below dereferences s.last, so it also relies
                       // on fresh() being false for a station without a record.
                       if (!fresh(s, snapshot, now)) {
                           return;
                       }
                       for (int c = 0; c < rx4480k::kChannels; ++c) {
                           // A channel without a reading is left out. Channels are labelled from
                           // 1, so index 0 becomes channel="1".
                           if (const auto& v = s.last->reading(c, q)) {
                               out.append(f.name).append("{").append(labels).append(",channel=\"");
                               out.append(std::to_string(c + 1)).append("\"} ");
                               out.append(f.value(*v)).append("\n");
                           }
                       }
                   });
    }
}

void stationFacts(std::string& out, const Snapshots& lines, system_clock::time_point now) {
    family(out, "rx4480k_station_up", "gauge",
           "1 when the station's latest read was good and recent, else 0.");
    // Each station gets a sample here, stale or not, so an outage shows as 0 and not as a missing
    // series.
    perStation(lines,
               [&](const std::string& labels, const StationState& s, const Snapshot& snapshot) {
                   out.append("rx4480k_station_up{").append(labels).append("} ");
                   out.append(fresh(s, snapshot, now) ? "1\n" : "0\n");
               });
    family(out, "rx4480k_station_last_success_timestamp_seconds", "gauge",
           "Unix time of the station's latest good reply.");
    perStation(lines, [&](const std::string& labels, const StationState& s, const Snapshot&) {
        if (s.lastGood) {
            out.append("rx4480k_station_last_success_timestamp_seconds{").append(labels);
            out.append("} ").append(seconds(s.lastGood->time)).append("\n");
        }
    });
    family(out, "rx4480k_station_reads_total", "counter",
           "Reads of the station by how they ended, one a sweep, after retries.");
    perStation(lines, [&](const std::string& labels, const StationState& s, const Snapshot&) {
        for (const auto& [status, count] : s.reads) {
            out.append("rx4480k_station_reads_total{").append(labels).append(",status=\"");
            out.append(statusName(status)).append("\"} ").append(std::to_string(count));
            out.append("\n");
        }
    });
    family(out, "rx4480k_station_exceptions_total", "counter",
           "Reads that ended in an exception reply, the gateway's own included, by its code.");
    perStation(lines, [&](const std::string& labels, const StationState& s, const Snapshot&) {
        for (const auto& [code, count] : s.exceptions) {
            out.append("rx4480k_station_exceptions_total{").append(labels).append(",code=\"");
            out.append(std::to_string(code)).append("\"} ").append(std::to_string(count));
            out.append("\n");
        }
    });
}

void responseTimes(std::string& out, const Snapshots& lines) {
    const std::string_view name = "rx4480k_station_response_time_seconds";
    family(out, name, "histogram",
           "From the end of the request to the end of the station's reply (no timeouts).");
    perStation(lines, [&](const std::string& labels, const StationState& s, const Snapshot&) {
        // The format's buckets are cumulative, while responseBuckets holds separate counts. Counts
        // of 3, 2, 0 and 1 go out as 3, 5, 5 and 6.
        std::uint64_t below = 0;
        // Runs one past the bounds: the extra entry holds replies slower than the last bound and
        // goes out as +Inf, so responseBuckets needs one entry more than kResponseBuckets.
        for (std::size_t i = 0; i <= kResponseBuckets.size(); ++i) {
            below += s.responseBuckets[i];
            out.append(name).append("_bucket{").append(labels).append(",le=\"");
            out.append(i < kResponseBuckets.size() ? number(kResponseBuckets[i]) : "+Inf");
            out.append("\"} ").append(std::to_string(below)).append("\n");
        }
        out.append(name).append("_sum{").append(labels).append("} ");
        out.append(number(s.responseSeconds)).append("\n");
        out.append(name).append("_count{").append(labels).append("} ");
        // The format wants _count equal to the +Inf bucket, so s.responses must grow together with
        // the buckets.
        out.append(std::to_string(s.responses)).append("\n");
    });
}

// One sample a line of a line's family.
template <typename F>
void perLine(std::string& out, const Snapshots& lines, std::string_view name, F&& value) {
    for (const auto& snapshot : lines) {
        out.append(name).append("{").append(lineLabels(*snapshot)).append("} ");
        out.append(value(*snapshot)).append("\n");
    }
}

void loggerFacts(std::string& out, const Snapshots& lines) {
    family(out, "rx4480k_sweeps_total", "counter", "Sweeps over the stations, completed.");
    perLine(out, lines, "rx4480k_sweeps_total",
            [](const Snapshot& s) { return std::to_string(s.sweeps); });
    family(out, "rx4480k_sweep_overruns_total", "counter",
           "Sweep starts skipped because the sweep before outlasted the interval.");
    perLine(out, lines, "rx4480k_sweep_overruns_total",
            [](const Snapshot& s) { return std::to_string(s.overruns); });
    family(out, "rx4480k_sweep_interval_seconds", "gauge", "The interval between sweep starts.");
    perLine(out, lines, "rx4480k_sweep_interval_seconds",
            [](const Snapshot& s) { return number(duration<double>(s.interval).count()); });
    family(out, "rx4480k_build_info", "gauge", "The logger's version, always 1.");
    out.append("rx4480k_build_info{version=\"");
    // One sample for the whole logger, with the version taken from the first line; without lines
    // the version is empty.
    out.append(escaped(lines.empty() ? std::string() : lines.front()->version));
    out.append("\"} 1\n");
}

} // namespace

// Wraps the snapshot in a shared_ptr with an empty owner, which holds the address but no reference
// count, so nothing is deleted when it goes.
std::string metricsText(const Snapshot& snapshot, system_clock::time_point now) {
    // Not owned: the caller's snapshot outlives the call.
    return metricsText(
        Snapshots{std::shared_ptr<const Snapshot>(std::shared_ptr<const Snapshot>(), &snapshot)},
        now);
}

std::string metricsText(const Snapshots& lines, system_clock::time_point now) {
    std::size_t stations = 0;
    for (const auto& snapshot : lines) {
        stations += snapshot->stations.size();
    }
    std::string out;
    // An estimate that saves regrowing the string, not a limit: 10 stations reserve 512 + 10 *
    // 4096 = 41472 bytes.
    out.reserve(512 + stations * 4096);
    readings(out, lines, now);
    stationFacts(out, lines, now);
    responseTimes(out, lines);
    loggerFacts(out, lines);
    return out;
}

namespace {

std::string readingsJson(const Record& record) {
    // Gives the members without the enclosing braces, which appendStation() adds. Each channel
    // takes its place in the array, so the position tells the channel.
    std::string text;
    for (int q = 0; q < rx4480k::kQuantities; ++q) {
        text.append(q == 0 ? "\"" : ",\"");
        text.append(rx4480k::quantity(q).key).append("\":[");
        for (int c = 0; c < rx4480k::kChannels; ++c) {
            text += c == 0 ? "" : ",";
            text += jsonReading(record.reading(c, q));
        }
        text += "]";
    }
    return text;
}

std::string msSinceEpoch(system_clock::time_point time) {
    return std::to_string(duration_cast<milliseconds>(time.time_since_epoch()).count());
}

// The module's shape, so that the page draws what the readings hold:
// "module":{"channels":12,"quantities":[{"key":"t","name":"temperature","unit":"℃"},…]}.
std::string moduleJson() {
    std::string text =
        ",\"module\":{\"channels\":" + std::to_string(rx4480k::kChannels) + ",\"quantities\":[";
    for (const rx4480k::Quantity& q : rx4480k::kModule.quantities) {
        // The first quantity is told by its address, so the loop must go by reference; a copy
        // would match no element's address.
        text += (&q == rx4480k::kModule.quantities.data() ? "{\"key\":" : ",{\"key\":") +
                jsonString(q.key) + ",\"name\":" + jsonString(q.name) +
                ",\"unit\":" + jsonString(q.unit) + "}";
    }
    return text + "]}";
}

// One station of the page's view; `line` named where the logger names its lines.
void appendStation(std::string& text, const StationState& s, const Snapshot& snapshot,
                   system_clock::time_point now) {
    text += snapshot.line.empty() ? "{" : "{\"line\":" + jsonString(snapshot.line) + ",";
    text += "\"station\":" + std::to_string(s.station);
    text += ",\"fresh\":" + std::string(fresh(s, snapshot, now) ? "true" : "false");
    // The latest record and the latest good one are written separately: after a failed read,
    // status and time tell of the failure while good keeps the older readings with their own time.
    if (s.last) {
        text += ",\"status\":\"" + std::string(statusName(s.last->status)) +
                "\",\"time\":" + msSinceEpoch(s.last->time);
        if (s.last->responseTime) {
            text += ",\"response_ms\":" +
                    number(duration<double, std::milli>(*s.last->responseTime).count());
        }
    }
    if (s.lastGood) {
        text += ",\"good\":{\"time\":" + msSinceEpoch(s.lastGood->time) + "," +
                readingsJson(*s.lastGood) + "}";
    }
    text += "}";
}

} // namespace

std::string liveJson(const Snapshot& snapshot, system_clock::time_point now) {
    std::string text = "{\"now\":" + msSinceEpoch(now) + ",\"port\":" + jsonString(snapshot.port) +
                       ",\"version\":" + jsonString(snapshot.version) +
                       ",\"interval\":" + std::to_string(snapshot.interval.count()) +
                       ",\"sweeps\":" + std::to_string(snapshot.sweeps) + ",\"stations\":[";
    bool first = true;
    for (const auto& s : snapshot.stations) {
        // exchange() gives true once and leaves false, so a comma stands before each station but
        // the first.
        text += std::exchange(first, false) ? "" : ",";
        appendStation(text, *s, snapshot, now);
    }
    return text + "]" + moduleJson() + "}";
}

std::string liveJson(const Snapshots& lines, system_clock::time_point now) {
    // A single unnamed line gets the plain form, without a list of lines and with its real port.
    if (lines.size() == 1 && lines.front()->line.empty()) {
        return liveJson(*lines.front(), now);
    }
    // The page refreshes at the shortest interval and counts the sweeps of all lines.
    milliseconds interval = lines.empty() ? kDefaultInterval : lines.front()->interval;
    std::uint64_t sweeps = 0;
    std::string list;
    for (const auto& line : lines) {
        interval = std::min(interval, line->interval);
        sweeps += line->sweeps;
        list += (list.empty() ? "{\"line\":" : ",{\"line\":") + jsonString(line->line) +
                ",\"port\":" + jsonString(line->port) +
                ",\"interval\":" + std::to_string(line->interval.count()) +
                ",\"sweeps\":" + std::to_string(line->sweeps) + "}";
    }
    // With lines listed, the top-level port holds a count such as "2 lines"; the real ports stand
    // in the list.
    std::string text =
        "{\"now\":" + msSinceEpoch(now) + ",\"port\":" +
        jsonString(std::to_string(lines.size()) + (lines.size() == 1 ? " line" : " lines")) +
        ",\"version\":" + jsonString(lines.empty() ? std::string() : lines.front()->version) +
        ",\"interval\":" + std::to_string(interval.count()) +
        ",\"sweeps\":" + std::to_string(sweeps) + ",\"lines\":[" + list + "],\"stations\":[";
    // Kept across the lines, since the stations of all lines share one array.
    bool first = true;
    for (const auto& line : lines) {
        for (const auto& s : line->stations) {
            text += std::exchange(first, false) ? "" : ",";
            appendStation(text, *s, *line, now);
        }
    }
    return text + "]" + moduleJson() + "}";
}

} // namespace logger::http
