/*
 * Builds the logger's options from a config file's text and the command line, checks them and
 * writes the help text. kOptions is the one table behind all of it: each row's setter stores a
 * value and returns an error text, empty when the value is accepted. parseOptions applies the
 * config's shared keys first, then the arguments over them, and only then lays each [line NAME]
 * section over a copy of the result. The first error ends the parse, and the half-filled options
 * are dropped.
 */
#include "logger/logoptions.h"

#include "acquisition/linetiming.h"
#include "logger/http/listenaddress.h"
#include "logger/influxlines.h"
#include "logger/mqtturl.h"
#include "modbus/rtuframe.h"
#include "modbus/rtutiming.h"
#include "modbus/stationlist.h"
#include "serial/portlinks.h"
#include "serial/portname.h"
#include "text/number.h"
#include "text/optiontable.h"
#include "transport/endpoint.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace logger {

namespace {

namespace fs = std::filesystem;

// The match is exact and in lower case: "True" gives no value, which setFlag turns into an error.
std::optional<bool> parseFlag(std::string_view text) {
    for (std::string_view yes : {"true", "yes", "on", "1"}) {
        if (text == yes) {
            return true;
        }
    }
    for (std::string_view no : {"false", "no", "off", "0"}) {
        if (text == no) {
            return false;
        }
    }
    return std::nullopt;
}

// Words the end of a message; applyEntry puts the place, the key and the value before it, as in
// "baud x: must be a baud rate such as 9600".
std::string need(std::string_view what) {
    return std::string("must be ") + std::string(what);
}

// A text that may not be empty.
template <std::string Options::*field> std::string setText(Options& o, std::string_view v) {
    // Stores the text even when it is refused; that does no harm, since an error makes
    // parseOptions return no options.
    o.*field = std::string(v);
    return v.empty() ? "must not be empty" : std::string();
}

// true or false (yes/no, on/off, 1/0); a flag on the command line without a value is true.
template <bool Options::*field> std::string setFlag(Options& o, std::string_view v) {
    // An empty value means true for a bare --mqtt-ha; applyEntry refuses it from a config file
    // before it gets here.
    const auto flag = v.empty() ? std::optional(true) : parseFlag(v);
    o.*field = flag.value_or(false);
    return flag ? std::string() : need("true or false");
}

// A whole number within min..max.
template <int Options::*field, int min, int max>
std::string setNumber(Options& o, std::string_view v) {
    // The field and its bounds are template arguments, so each option gets a plain function to
    // stand in the table. A refused value leaves the field as it was.
    const auto n = numtext::wholeNumberIn(v, min, max);
    if (!n) {
        return need("a number " + std::to_string(min) + ".." + std::to_string(max));
    }
    o.*field = *n;
    return {};
}

// A duration that a timer can hold; `least` is the shortest allowed.
std::optional<milliseconds> duration(std::string_view v, milliseconds least, std::string& error,
                                     std::string_view example) {
    // error is written only on failure, so callers hand in an empty string and return it as their
    // own result. With least at 1 ms, "0ms" is refused; with least at 0 it is accepted. The 596
    // hours come from a signed 32-bit count of milliseconds, which ends a little after 596.5
    // hours.
    const auto d = cli::parseDuration(v);
    if (!d || *d < least) {
        error = need(std::string(least > milliseconds(0) ? "a duration above 0 such as "
                                                         : "a duration such as ") +
                     std::string(example) + ", at most 596h");
        return std::nullopt;
    }
    return d;
}

// "30d" (whole days), "12h" or "90min", or a number of sweeps as before there were spans.
std::string setHistory(Options& o, std::string_view v) {
    // The division by 24 takes kLongestHistory to be in hours and gives whole days.
    constexpr long long kLongestDays = kLongestHistory.count() / 24;
    // historySpan prefers a number of sweeps to a span, so one set earlier by the config must go,
    // or a span on the command line would have no effect.
    o.httpHistorySweeps.reset();
    if (v.ends_with('d')) {
        // "30d" is read as 30 and stored as 720 hours. For "0d" or "xd" the 1 only fills the
        // field, and the error below is returned.
        const auto days =
            numtext::wholeNumberIn<long long>(v.substr(0, v.size() - 1), 1, kLongestDays);
        o.httpHistorySpan = std::chrono::hours(24 * days.value_or(1));
        if (days) {
            return {};
        }
    } else if (const auto span = cli::parseDuration(v); span && *span >= std::chrono::minutes(1)) {
        // parseDuration goes up to 596h, well within kLongestHistory.
        o.httpHistorySpan = *span;
        return {};
    } else if (const auto n = numtext::wholeNumberIn<std::size_t>(v, 10, 1000000)) {
        // A bare number is kept as sweeps and not turned into a span here, because the interval
        // may still change with a later option.
        o.httpHistorySweeps = n;
        return {};
    }
    return need("a span such as 30d, 12h or 90min (1min to 400d), or a number of sweeps "
                "10..1000000");
}

} // namespace

// To be asked once all options are in, since it multiplies by the interval: 43200 sweeps at 2 s
// give 24 hours. The largest product, 1000000 sweeps of 596 hours, is about 2.1e15 ms, well within
// a 64-bit count, and is then cut to kLongestHistory.
milliseconds historySpan(const Options& options) {
    if (!options.httpHistorySweeps) {
        return options.httpHistorySpan;
    }
    const auto sweeps = static_cast<milliseconds::rep>(*options.httpHistorySweeps);
    return std::min<milliseconds>(options.interval * sweeps, kLongestHistory);
}

namespace {

// Takes the word or its first letter in either case; the words themselves only in lower case.
std::string setParity(Options& o, std::string_view v) {
    if (v == "none" || v == "N" || v == "n") {
        o.parity = transport::Parity::None;
    } else if (v == "even" || v == "E" || v == "e") {
        o.parity = transport::Parity::Even;
    } else if (v == "odd" || v == "O" || v == "o") {
        o.parity = transport::Parity::Odd;
    } else {
        return need("none, even or odd");
    }
    return {};
}

// On an unknown name the field falls back to Auto, but the error returned ends the parse.
std::string setEcho(Options& o, std::string_view v) {
    const auto echo = modbus::echoNamed(v);
    o.echo = echo.value_or(modbus::Echo::Auto);
    return echo ? std::string() : need("auto, on or off");
}

template <std::vector<int> Options::*field>
std::string setStations(Options& o, std::string_view v) {
    // Serves both --stations and --scan. A refused list leaves the field empty; an empty scan list
    // is also how parseOptions knows that no scan was asked for.
    auto list = modbus::parseStationList(v, kMinStation, kMaxStation);
    o.*field = list.value_or(std::vector<int>{});
    return list ? std::string()
                : need("a list of stations " + std::to_string(kMinStation) + ".." +
                       std::to_string(kMaxStation) + " such as 1,2,5-9, each once");
}

// A device, a link or COMn as given; a gateway's URL must be whole. A URL of another scheme,
// or COMn out of range, would be taken for a device name and waited for in vain.
std::string setPort(Options& o, std::string_view v) {
    o.port = std::string(v);
    // The gateway test comes first, so that otherSchemeError sees only what is not a gateway's
    // URL. parseEndpoint's error is empty when the URL is whole.
    if (transport::isGatewayUrl(v)) {
        return transport::parseEndpoint(v).error;
    }
    if (v.empty()) {
        return "must not be empty";
    }
    if (std::string error = transport::otherSchemeError(v); !error.empty()) {
        return error;
    }
    // Only a name in the form of a port number is held to the range; other names pass as devices
    // or links, whether they exist or not.
    if (serial::hasPortNameForm(v) && !serial::parsePortName(v)) {
        return "a port number must be 1.." + std::to_string(serial::kMaxPort);
    }
    return {};
}

// A queue's bound, in what it holds: records, or rows of a file.
constexpr std::string_view kRecords = "records";
// These two are named constants because setQueue takes its word as a template argument: a
// string_view cannot be one, but a pointer to a constant at namespace scope can.
constexpr std::string_view kRows = "rows";
template <std::size_t Options::*field, const std::string_view* what>
std::string setQueue(Options& o, std::string_view v) {
    // The least is 1, which InfluxSink::take relies on: with a bound of 0 it could find no waiting
    // record to drop.
    const auto n = numtext::wholeNumberIn(v, 1, 10000000);
    o.*field = static_cast<std::size_t>(n.value_or(1));
    return n ? std::string() : need("a number of " + std::string(*what) + " 1..10000000");
}

using Option = cli::Option<Options>;

// What the options are before any is given: the help text tells them from here.
const Options kDefaults;

// Used while kOptions is built at program start. The table also reads kDefaults, which must
// therefore stay defined above it in this file to be initialised first.
template <typename Number> std::string number(Number n) {
    return std::to_string(n);
}

// The silence between frames, "3.5 chars".
std::string frameSilence() {
    // %g leaves out trailing zeros, so 3.5 is printed as "3.5" and not "3.500000".
    char text[16];
    std::snprintf(text, sizeof text, "%g chars", modbus::kFrameSilenceCharacters);
    return text;
}

// clang-format off
const Option kOptions[] = {
    {"port", "P", setPort,
     "COM4 (port 4 by the tool's rule), a ports/ link name, a device\n"
     "such as /dev/ttyUSB0 (default: the port in comm.set), or a gateway:\n"
     "tcp://HOST[:PORT] (Modbus TCP, port " + number(transport::kModbusTcpPort) +
     " by default) or\n"
     "rtu+tcp://HOST:PORT (RTU frames carried unchanged)", "The line:"},
    {"dir", "DIR", setText<&Options::dir>, "folder holding comm.set and ports/ (default: see below)"},
    {"baud", "B", [](Options& o, std::string_view v) {
         // The field is optional: while it is empty the rate comes from comm.set or the default,
         // as the help says.
         o.baud = numtext::wholeNumberIn(v, 1, 4000000);
         return o.baud ? std::string() : need("a baud rate such as 9600");
     }, "line rate (default: the rate in comm.set, else " + number(transport::kDefaultRate) + ")"},
    {"parity", "P", setParity, "none, even or odd (default none; 8 data bits, 1 stop bit)"},
    {"rs485", "MODE", [](Options& o, std::string_view v) {
         // On an error the field gets a default Rs485, and the parser's own text goes back as the
         // message.
         const serial::ParsedRs485 parsed = serial::parseRs485(v);
         o.rs485 = parsed.rs485.value_or(serial::Rs485{});
         return parsed.error;
     }, "the kernel's RS-485 mode, for adapters whose driver turns the\n"
        "line with RTS: high or low (RTS while sending), then the delays\n"
        "before and after sending, e.g. high,0ms,1ms (default off)"},
    {"stations", "LIST", setStations<&Options::stations>,
     "stations to read, e.g. 1,2,5-9 (default " + number(kDefaults.stations.front()) + ")"},
    {"function", "F", [](Options& o, std::string_view v) {
         // Only 3 and 4 pass; the 0 stored for anything else goes no further than the error.
         const auto n = numtext::wholeNumberIn(v, 3, 4);
         o.function = n.value_or(0);
         return n ? std::string() : need("3 (holding registers) or 4 (input registers)");
     }, "3 holding or 4 input registers (default " + number(kDefaults.function) + ")"},
    {"start", "S", setNumber<&Options::start, 0, 65535>,
     "first register (default " + number(kDefaults.start) + ")"},
    {"count", "N", setNumber<&Options::count, 1, modbus::kMaxReadCount>,
     "registers to read, 1.." + number(modbus::kMaxReadCount) + " (default " +
     number(kDefaults.count) + ": t1,h1 .. t" + number(rx4480k::kChannels) + ",h" + number(rx4480k::kChannels) + ")"},
    {"interval", "T", [](Options& o, std::string_view v) {
         std::string error;
         // The value_or only fills the field after an error; an accepted interval is at least 1
         // ms.
         o.interval = duration(v, milliseconds(1), error, "1s or 500ms").value_or(milliseconds(0));
         return error;
     }, "from one sweep's start to the next (default " +
        cli::durationText(kDefaults.interval) + ")"},
    {"timeout", "T", [](Options& o, std::string_view v) {
         std::string error;
         // Stored without a fallback value, unlike the interval: an empty field means that no
         // timeout was given.
         o.timeout = duration(v, milliseconds(1), error, "200ms");
         return error;
     }, "wait for a reply's first byte (default " + frameSilence() + " + " +
        cli::durationText(acquisition::kReplyMargin) + ")"},
    {"retries", "N", setNumber<&Options::retries, 0, 100>,
     "repeats after a timeout or a bad reply (default " + number(kDefaults.retries) + ")"},
    {"gap", "T", [](Options& o, std::string_view v) {
         std::string error;
         // Zero is accepted here, unlike for the timeout; an empty field again means that none was
         // given.
         o.gap = duration(v, milliseconds(0), error, "5ms");
         return error;
     }, "silence before each request (default " + frameSilence() + ", the least)"},
    {"echo", "E", setEcho,
     "auto: bytes that come first and equal the request just sent\n"
     "are the adapter's echo and passed over (the default); on: the\n"
     "adapter always echoes; off: it never does"},
    {"connect-pause", "T", [](Options& o, std::string_view v) {
         std::string error;
         o.connectPause = duration(v, milliseconds(0), error, "500ms").value_or(milliseconds(0));
         return error;
     }, "a gateway: wait this long after connecting before the first\nrequest (default " +
        cli::durationText(kDefaults.connectPause) + ")"},
    {"sweeps", "N", [](Options& o, std::string_view v) {
         // The long long bounds make wholeNumberIn work in that type, so a count beyond the range
         // of an int is read as well.
         const auto n = numtext::wholeNumberIn(v, 0LL, std::numeric_limits<long long>::max());
         o.sweeps = n.value_or(0);
         return n ? std::string() : need("a number of sweeps, 0 for no end");
     }, "stop after N sweeps (default " + number(kDefaults.sweeps) + ": run until stopped)"},
    {"calibrate", "ROW", [](Options& o, std::string_view v) {
         std::string error;
         const auto row = parseCalibration(v, error);
         if (row) {
             // Rows add up instead of replacing one another, so the option may be repeated, and
             // rows from the config stay when the command line adds more. Each keeps where it came
             // from; for a config file applyEntry then overwrites that with the file and line
             // number.
             o.calibrations.push_back(*row);
             o.calibrations.back().where = "--calibrate " + std::string(v);
         }
         return error;
     }, "STATION CHANNEL t|h OFFSET [GAIN]: every output gets\n"
        "raw × GAIN + OFFSET; once per probe, e.g. 2 5 t -0.3"},
    {"csv", "FILE", [](Options& o, std::string_view v) {
         o.csv = std::string(v);
         // "-" is refused here, while --jsonl takes it for standard output.
         return v.empty() || v == "-" ? need("a file name") : std::string();
     }, "one row per station and sweep, appended",
     "Outputs (any combination; durations take ms, s, min or h):"},
    {"jsonl", "FILE", setText<&Options::jsonl>,
     "one JSON object a line, appended; - for standard output"},
    {"mqtt", "URL", [](Options& o, std::string_view v) {
         // The URL is kept as text and parsed here only for its error; outputConflicts parses it
         // again when it needs the parts.
         o.mqtt = std::string(v);
         return parseMqttUrl(v).error;
     }, "mqtt://[user@]host[:port][/prefix] (port " + number(kMqttPort) + ", prefix\n" +
        std::string(kDefaultTopicPrefix) + "), or mqtts:// for TLS (port " +
        number(kMqttsPort) + ")"},
    {"mqtt-password-file", "FILE", setText<&Options::mqttPasswordFile>,
     "the broker password, its first line (rather than in the\n"
     "URL, where the process list shows it; never printed);\n"
     "under systemd, the credential " + std::string(kMqttCredential) + " by default"},
    {"mqtt-ca-file", "FILE", setText<&Options::mqttCaFile>,
     "the CA that signed the broker's certificate (default: the\n"
     "system's); the host name is always checked"},
    {"mqtt-cert", "FILE", setText<&Options::mqttCert>, "a client certificate, for mqtts://"},
    {"mqtt-key", "FILE", setText<&Options::mqttKey>, "the client certificate's key"},
    {"mqtt-ha", "", setFlag<&Options::mqttHa>,
     "publish Home Assistant discovery configs, one a station"},
    {"ha-prefix", "P", [](Options& o, std::string_view v) {
         o.haPrefix = std::string(v);
         // Puts this option's own subject in place of the first 16 characters of the message. That
         // is the length of "the topic prefix", so topicPrefixError's texts must begin with a
         // subject just as long.
         std::string why = topicPrefixError(v);
         return why.empty() ? why : why.replace(0, 16, "the discovery prefix");
     }, "Home Assistant's discovery prefix (default " + kDefaults.haPrefix + ")"},
    {"name", "NAME", [](Options& o, std::string_view v) {
         o.name = std::string(v);
         // It goes into the discovery JSON as it is.
         return !v.empty() && v.size() <= 64 && plainUtf8(v)
                    ? std::string()
                    : need("a name of 1..64 characters, no control characters");
     }, "names this logger's devices: \"NAME station 2\" (default:\nthe topic prefix)"},
    {"mqtt-queue", "N", setQueue<&Options::mqttQueue, &kRecords>,
     "records kept while the broker is away (default " + number(kDefaults.mqttQueue) + ")"},
    {"influx", "URL", [](Options& o, std::string_view v) {
         o.influx = std::string(v);
         const std::string error = parseInfluxUrl(v).error;
         return error.empty() ? error : "the URL " + error;
     }, "InfluxDB's v1 write API: http[s]://[user@]host[:port]/DB\n"
        "(port " + number(kInfluxPort) + "); VictoriaMetrics takes it too"},
    {"influx-password-file", "FILE", setText<&Options::influxPasswordFile>,
     "the user's password, its first line (never printed); under\n"
     "systemd, the credential " + std::string(kInfluxCredential) + " by default"},
    {"influx-ca-file", "FILE", setText<&Options::influxCaFile>,
     "the CA that signed InfluxDB's certificate, for https://"},
    {"influx-queue", "N", setQueue<&Options::influxQueue, &kRecords>,
     "records kept while InfluxDB is away (default " + number(kDefaults.influxQueue) + ")"},
    {"output-queue", "N", setQueue<&Options::outputQueue, &kRows>,
     "rows kept for a file or standard output that does not\n"
     "keep up, each (default " + number(kDefaults.outputQueue) + "); more are dropped"},
    {"exit-wait", "T", [](Options& o, std::string_view v) {
         std::string error;
         // 0 is allowed and means no waiting at the end.
         o.exitWait = duration(v, milliseconds(0), error, "5s").value_or(milliseconds(0));
         return error;
     }, "at the end, the longest wait for the broker and the\n"
        "outputs to take what is still on its way (default " +
        cli::durationText(kDefaults.exitWait) + ")"},
    {"stats-every", "T", [](Options& o, std::string_view v) {
         std::string error;
         o.statsEvery = duration(v, milliseconds(0), error, "1h, 0s for none").value_or(milliseconds(0));
         return error;
     }, "statistics at this interval too (always on exit, SIGUSR1)"},
    {"http", "ADDR:PORT", [](Options& o, std::string_view v) {
         o.http = std::string(v);
         // The address is only checked here and stays stored as text.
         return http::parseListenAddress(v)
                    ? std::string()
                    : need("ADDR:PORT such as 127.0.0.1:9480, or :9480 for every interface");
     }, "serve /metrics for Prometheus and a live page, e.g.\n"
        "127.0.0.1:9480; :9480 listens on every interface"},
    {"http-history", "SPAN", setHistory,
     "how far back the page's charts reach (default " +
        number(std::chrono::floor<std::chrono::days>(kDefaults.httpHistorySpan).count()) + "d;\n"
        "12h, 90min, or a number of sweeps)"},
    {"scan", "LIST", setStations<&Options::scan>,
     "read one register of each station, print who answered", "Other jobs:"},
    {"query-address", "", setFlag<&Options::queryAddress>,
     "send the module's address query and print the answer"},
    {"config", "FILE", setText<&Options::config>,
     "INI file, keys as the long options; options override it;\n"
     "[line NAME] sections name several lines to read at once"},
    {"help", "", setFlag<&Options::help>, "this text"},
    {"version", "", setFlag<&Options::version>, "the version"},
};
// clang-format on

// Keys a config file may not set: it cannot name another, nor ask for help.
bool onlyOnCommandLine(std::string_view name) {
    // applyEntry reports these as unknown keys, in a section as well as outside.
    return name == "config" || name == "help" || name == "version";
}

// The text as an error may show it: a password never appears, whichever option it was given
// to (or none: a URL one word too far).
std::string shown(std::string_view, std::string_view value) {
    return maskedUrl(value);
}

// A value as INI files are often written, "in quotes" or 'so': the quotes are no part of it.
std::string_view unquoted(std::string_view value) {
    // Takes off one matching pair: 'a" stays as it is, and so does a lone quote, which the size
    // check keeps from being counted as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// The keys a [line NAME] section may hold: what one line is and how it is timed.
bool lineKey(std::string_view key) {
    // Decides what applyConfig accepts in a section and what commandLineConflicts refuses beside a
    // config with lines. A new option that belongs to one line must be listed here, or its key in
    // a section is refused as serving every line.
    for (std::string_view k :
         {"port", "baud", "parity", "stations", "start", "count", "function", "interval", "timeout",
          "retries", "gap", "echo", "connect-pause", "rs485", "calibrate"}) {
        if (key == k) {
            return true;
        }
    }
    return false;
}

// One key = value of the config. key and value point into the config's text, which must outlive
// the entry; where is a string of its own because it is put together for each line.
struct Entry {
    std::string where;
    std::string_view key;
    std::string_view value;
};

// One [line NAME] with its entries in the order of the file, so a key given twice ends with the
// later value.
struct Section {
    std::string name;
    std::string where;
    std::vector<Entry> entries;
};

// Runs a config entry through the same table and setters as the command line. It serves the shared
// keys while the file is read and the sections' keys later, on each line's own copy.
std::string applyEntry(Options& options, const Entry& entry) {
    const Option* option = cli::find<Options>(kOptions, entry.key);
    if (option == nullptr || onlyOnCommandLine(entry.key)) {
        return entry.where + ": unknown key " + cli::echoed(entry.key);
    }
    // A flag in a file says which way it goes.
    const std::string error = option->argument.empty() && entry.value.empty()
                                  ? need("true or false")
                                  : option->apply(options, entry.value);
    // The setter has just added the row with a "--calibrate" label; the file and line number tell
    // the operator more.
    if (error.empty() && entry.key == "calibrate") {
        options.calibrations.back().where = entry.where;
    }
    return error.empty() ? error
                         : entry.where + ": " + std::string(entry.key) + " " +
                               cli::echoed(shown(entry.key, entry.value)) + ": " + error;
}

// A section heading: [line NAME] opens a line, any other heading goes back to the shared keys.
std::string openSection(std::string_view heading, const std::string& where,
                        std::vector<Section>& lines, bool& inLine) {
    // "[line hall]" has 11 characters, so 9 are taken from the second on: "line hall". Without the
    // closing bracket nothing is taken, and the check below refuses the heading.
    const std::string_view inside =
        cli::trimmed(heading.substr(1, heading.ends_with(']') ? heading.size() - 2 : 0));
    const std::string_view word = inside.substr(0, inside.find_first_of(" \t"));
    const auto lower = [](char c) { return static_cast<char>(std::tolower(c)); };
    // Four letters in lower case are enough to recognise "Line", "lines" and "line:hall" as
    // attempts at a line.
    std::string first(word.substr(0, 4));
    std::transform(first.begin(), first.end(), first.begin(), lower);
    // [Line hall], [lines] or [line:hall] meant a line: taken for a heading, their keys would
    // land on the shared ones without a word.
    inLine = word == "line";
    if (!heading.ends_with(']') || (first == "line" && !inLine)) {
        return where + ": expected [line NAME] or another [section]";
    }
    if (!inLine) {
        return {};
    }
    // The word is exactly "line" here, so the name starts after four characters. "[line]" gives an
    // empty name, which lineNameOk refuses.
    const std::string name(cli::trimmed(inside.substr(4)));
    if (!lineNameOk(name)) {
        return where + ": a line's name must be 1..32 letters, digits, - or _, a letter first: "
                       "[line hall]";
    }
    // Ids and topic levels take - as _: two names that differ only there would clash.
    const auto id = [](std::string text) {
        std::replace(text.begin(), text.end(), '-', '_');
        return text;
    };
    // "hall-1" and "hall_1" both become "hall_1" and count as the same name; the error points to
    // where the first one stands.
    for (const Section& line : lines) {
        if (id(line.name) == id(name)) {
            return where + ": line " + name + " is named at " + line.where + " already";
        }
    }
    lines.push_back({name, where, {}});
    return {};
}

// The shared keys go into `options` at once; each line's wait in its section until the
// command line has had its say over the shared ones.
std::string applyConfig(Options& options, std::string_view text, std::string_view configName,
                        std::vector<Section>& lines) {
    // An editor's byte-order mark would make the first key unknown, invisibly.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    int lineNumber = 0;
    bool inLine = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = cli::trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank lines and comments are skipped, so that messages give the number an
        // editor shows.
        ++lineNumber;
        const std::string where = std::string(configName) + ":" + std::to_string(lineNumber);
        // A comment must have its line to itself: a # or ; after a value stays part of the value.
        if (line.empty() || line.front() == '#' || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            if (std::string error = openSection(line, where, lines, inLine); !error.empty()) {
                return error;
            }
            continue;
        }
        // The first equals sign divides, so a value may hold more of them.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return where + ": expected key = value";
        }
        const Entry entry{where, cli::trimmed(line.substr(0, equals)),
                          unquoted(cli::trimmed(line.substr(equals + 1)))};
        // Gives known shared keys a message of their own. Unknown keys, and those for the command
        // line alone, pass into the section's entries and are refused by applyEntry when
        // lineOptions gets to them.
        if (inLine && !lineKey(entry.key) && cli::find<Options>(kOptions, entry.key) != nullptr &&
            !onlyOnCommandLine(entry.key)) {
            return where + ": " + std::string(entry.key) +
                   " serves every line: give it outside the [line] sections";
        }
        // In a section only the key is looked at now; its value is checked when lineOptions
        // applies it.
        std::string error = inLine ? std::string() : applyEntry(options, entry);
        if (inLine) {
            lines.back().entries.push_back(entry);
        }
        if (!error.empty()) {
            return error;
        }
    }
    return {};
}

// The names of the options the arguments give, in order.
std::vector<std::string_view> optionsGiven(std::span<const std::string_view> args) {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!args[i].starts_with("--")) {
            continue;
        }
        const std::size_t equals = args[i].find('=');
        // "--baud=9600" has its equals sign at 6, so the 4 characters from index 2 are "baud".
        // Without one, the length is a huge number, and substr stops at the end of the text.
        const std::string_view name = args[i].substr(2, equals - 2);
        names.push_back(name);
        const Option* option = cli::find<Options>(kOptions, name);
        if (option != nullptr && !option->argument.empty() && equals == std::string_view::npos) {
            // Otherwise a value that begins with two dashes would be counted as an option.
            ++i; // its value, whatever it looks like
        }
    }
    return names;
}

// What the command line may not say: a second --port, or a line's key over a config's lines.
std::string commandLineConflicts(std::span<const std::string_view> args, bool lines) {
    // Works on the names alone, before any value is applied: once the options are filled, nothing
    // tells whether a value came from the config or the command line.
    const std::vector<std::string_view> names = optionsGiven(args);
    if (std::count(names.begin(), names.end(), "port") > 1) {
        return "--port is given more than once; one logger reads several lines from a config "
               "file, one [line NAME] section each (see --help)";
    }
    for (std::string_view name : names) {
        if (lines && lineKey(name)) {
            return "--" + std::string(name) +
                   " belongs to one line, and the config file names its lines: set it in their "
                   "[line] sections";
        }
        if (lines && (name == "scan" || name == "query-address")) {
            return "--" + std::string(name) +
                   " reads one line: give it with --port, without a config naming lines";
        }
    }
    return {};
}

// Each line's options: the shared ones with the section's keys over them.
std::string lineOptions(const Options& shared, const std::vector<Section>& sections,
                        std::vector<NamedLine>& lines) {
    // Since commandLineConflicts refuses --port beside sections, a port found here was a shared
    // key of the config.
    if (!sections.empty() && !shared.port.empty()) {
        return sections.front().where +
               ": port names a single line; with [line] sections each line gives its own";
    }
    for (const Section& section : sections) {
        // Each line starts as a full copy of the shared options, so a key missing from its section
        // keeps the shared value. Calibrations add up: a line has the shared rows followed by its
        // own.
        NamedLine line{section.name, shared};
        for (const Entry& entry : section.entries) {
            if (std::string error = applyEntry(line.options, entry); !error.empty()) {
                return error;
            }
        }
        if (line.options.port.empty()) {
            return section.where + ": line " + section.name + " needs a port";
        }
        // Checked for each line, since the same row may fit one line's stations and not another's.
        if (std::string error =
                calibrationConflicts(line.options.calibrations, line.options.stations);
            !error.empty()) {
            return "line " + section.name + ": " + error;
        }
        // Registers run from 0 to 65535: start 65530 with count 6 ends exactly at 65535 and passes
        // with a sum of 65536, while count 7 is refused.
        if (line.options.start + line.options.count > 65536) {
            return section.where + ": line " + section.name +
                   ": start and count reach past register 65535";
        }
        lines.push_back(std::move(line));
    }
    return {};
}

// Options that only make sense together.
std::string outputConflicts(const Options& options) {
    const auto url = parseMqttUrl(options.mqtt).url;
    const bool tls = url && url->tls;
    if (!tls &&
        !(options.mqttCaFile.empty() && options.mqttCert.empty() && options.mqttKey.empty())) {
        return "--mqtt-ca-file, --mqtt-cert and --mqtt-key need an mqtts:// URL";
    }
    // True when just one of the two is given.
    if (options.mqttCert.empty() != options.mqttKey.empty()) {
        return "--mqtt-cert and --mqtt-key go together";
    }
    if (!options.mqttPasswordFile.empty() && (!url || url->user.empty())) {
        return "--mqtt-password-file needs a user in the URL: mqtt://user@host";
    }
    // An empty URL parses to nothing, so a password file or CA file without --influx is refused by
    // the same two checks.
    const auto influx = parseInfluxUrl(options.influx).url;
    if (!options.influxPasswordFile.empty() && (!influx || influx->user.empty())) {
        return "--influx-password-file needs a user in the URL: http://user@host:" +
               number(kInfluxPort) + "/DB";
    }
    if (!options.influxCaFile.empty() && (!influx || !influx->tls)) {
        return "--influx-ca-file needs an https:// URL";
    }
    return {};
}

// Two outputs on one file would interleave their lines.
bool sameFile(const std::string& a, const std::string& b) {
    // Settles files that both exist, hard links included. If one is missing, equivalent fails
    // through error without throwing, and the paths are compared instead.
    std::error_code error;
    if (fs::equivalent(a, b, error)) {
        return true;
    }
    // Follows links by hand and takes a relative target from the link's own folder. The limit of
    // 40 hops ends a circle of links.
    const auto resolved = [&error](const std::string& path) {
        fs::path at = fs::absolute(path, error);
        // A link to a file not made yet: weakly_canonical stops at it.
        for (int hop = 0; hop < 40 && fs::is_symlink(at, error); ++hop) {
            const fs::path target = fs::read_symlink(at, error);
            at = target.is_absolute() ? target : at.parent_path() / target;
        }
        return fs::weakly_canonical(at, error).lexically_normal();
    };
    return resolved(a) == resolved(b);
}

} // namespace

// Looks for the config's name alone, because parseOptions wants the file's text already read. The
// last one given wins.
std::optional<std::string> configPath(std::span<const std::string_view> args) {
    std::optional<std::string> path;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--config" && i + 1 < args.size()) {
            path = std::string(args[++i]);
        } else if (args[i].starts_with("--config=")) {
            // 9 is the length of "--config=".
            path = std::string(args[i].substr(9));
        }
    }
    return path;
}

// These characters need no escaping as a tag in appendInfluxLines, which writes the name as it is.
// The test for empty comes first, so name[0] is read only when there is one.
bool lineNameOk(std::string_view name) {
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    };
    return !name.empty() && name.size() <= 32 && std::all_of(name.begin(), name.end(), plain) &&
           ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

ParsedOptions parseOptions(std::span<const std::string_view> args, std::string_view configText,
                           std::string_view configName) {
    Options options;
    std::vector<Section> sections;
    // configText must stay alive until lineOptions is done, since the sections' entries point into
    // it.
    if (std::string error = applyConfig(options, configText, configName, sections);
        !error.empty()) {
        return {std::nullopt, error, {}};
    }
    if (std::string error = commandLineConflicts(args, !sections.empty()); !error.empty()) {
        return {std::nullopt, error, {}};
    }
    // Runs after the config, so its values replace the shared ones, and before lineOptions, so
    // that the lines copy the final values.
    if (std::string error = cli::parseArguments<Options>(kOptions, args, options, shown);
        !error.empty()) {
        return {std::nullopt, error, {}};
    }
    std::vector<NamedLine> lines;
    if (std::string error = lineOptions(options, sections, lines); !error.empty()) {
        return {std::nullopt, error, {}};
    }
    // With named lines this is passed over: lineOptions has checked each line against its own
    // stations.
    if (std::string error = calibrationConflicts(options.calibrations, options.stations);
        lines.empty() && !error.empty()) {
        return {std::nullopt, error, {}};
    }
    if (options.start + options.count > 65536) {
        return {std::nullopt, "--start and --count reach past register 65535", {}};
    }
    if (options.queryAddress && !options.scan.empty()) {
        return {std::nullopt, "--scan and --query-address are two jobs: one at a time", {}};
    }
    if (!options.csv.empty() && !options.jsonl.empty() && sameFile(options.csv, options.jsonl)) {
        return {
            std::nullopt, "--csv and --jsonl name the same file " + cli::echoed(options.jsonl), {}};
    }
    if (std::string error = outputConflicts(options); !error.empty()) {
        return {std::nullopt, error, {}};
    }
    // lines is empty when the config names none; the options themselves then describe the single
    // line.
    return {options, {}, std::move(lines)};
}

// The options' part comes from kOptions, so a new row there shows up in the help without a change
// here.
std::string usage(std::string_view settingsFolder) {
    std::string text = "usage: rx4480k-log [options]\n"
                       "Reads RX4480K temperature/humidity modules on a Modbus RTU line, every "
                       "sweep.\n\n";
    text += cli::helpText<Options>(kOptions);
    text += "\nSettings folder (comm.set, ports/): ";
    text += settingsFolder;
    text += "\n";
    return text;
}

} // namespace logger
