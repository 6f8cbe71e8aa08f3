#include "logger/http/history.h"

#include "logger/rows.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace logger::http {

using namespace std::chrono;

void Summary::span(std::int64_t first, std::int64_t last) {
    firstMs = used ? std::min(firstMs, first) : first;
    lastMs = used ? std::max(lastMs, last) : last;
    used = true;
}

void Summary::take(std::size_t i, Extreme lowest, Extreme highest) {
    if (count[i] == 0 || lowest.value < low[i]) {
        low[i] = lowest.value;
        lowMs[i] = lowest.ms;
    }
    if (count[i] == 0 || highest.value > high[i]) {
        high[i] = highest.value;
        highMs[i] = highest.ms;
    }
}

void Summary::add(const Sample& s) {
    span(s.ms, s.ms);
    for (std::size_t i = 0; i < kReadings; ++i) {
        if (const auto v = rx4480k::readingHundredths(s.raw[i])) {
            take(i, {*v, s.ms}, {*v, s.ms});
            sum[i] += *v;
            ++count[i];
        }
    }
}

void Summary::add(const Bucket& b) {
    const std::int64_t last = b.ms + b.spanMs;
    span(b.ms, last);
    for (std::size_t i = 0; i < kReadings; ++i) {
        const auto lowest = rx4480k::readingHundredths(b.low[i]);
        const auto highest = rx4480k::readingHundredths(b.high[i]);
        const auto mean = rx4480k::readingHundredths(b.mean[i]);
        if (b.count == 0 || !lowest || !highest || !mean) {
            continue;
        }
        const bool lowFirst = (b.lowFirst >> i) & 1U;
        take(i, {*lowest, lowFirst ? b.ms : last}, {*highest, lowFirst ? last : b.ms});
        sum[i] += static_cast<std::int64_t>(*mean) * b.count;
        count[i] += b.count;
    }
}

std::optional<int> Summary::mean(int reading) const {
    const auto i = static_cast<std::size_t>(reading);
    if (count[i] == 0) {
        return std::nullopt;
    }
    return static_cast<int>(
        std::llround(static_cast<double>(sum[i]) / static_cast<double>(count[i])));
}

Bucket Summary::bucket() const {
    Bucket b;
    b.ms = firstMs;
    b.spanMs = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(lastMs - firstMs, 0, std::numeric_limits<std::uint32_t>::max()));
    for (std::size_t i = 0; i < kReadings; ++i) {
        const bool any = count[i] > 0;
        b.low[i] = any ? rx4480k::registerValue(low[i]) : rx4480k::kNoReading;
        b.high[i] = any ? rx4480k::registerValue(high[i]) : rx4480k::kNoReading;
        b.mean[i] = rawReading(mean(static_cast<int>(i)));
        b.lowFirst |= static_cast<std::uint32_t>(any && lowMs[i] <= highMs[i]) << i;
        // A reading missing from some of the records (a sensor that comes and goes) weighs as
        // the others: one weight a bucket keeps the bucket small.
        b.count = static_cast<std::uint32_t>(std::max<std::uint64_t>(
            b.count, std::min<std::uint64_t>(count[i], std::numeric_limits<std::uint32_t>::max())));
    }
    return b;
}

namespace {

// n / d, rounded down, so that times before 1970 fall into their own buckets too; d > 0.
std::int64_t floorDiv(std::int64_t n, std::int64_t d) {
    return n / d - (n % d < 0 ? 1 : 0);
}

// n / d, rounded up; d > 0.
std::int64_t ceilDiv(std::int64_t n, std::int64_t d) {
    return n / d + (n % d > 0 ? 1 : 0);
}

} // namespace

void Tier::add(const Sample& sample) {
    const std::int64_t index = floorDiv(sample.ms, widthMs);
    // A clock set back stays in the open bucket: the tier's buckets keep their order.
    if (open.used && index > openIndex) {
        ring.add(open.bucket());
        open = Summary();
    }
    if (!open.used) {
        openIndex = index;
    }
    open.add(sample);
}

Layout layoutFor(milliseconds interval, milliseconds span) {
    const std::int64_t step = std::max<milliseconds::rep>(interval.count(), 1);
    const std::int64_t spanMs = std::max<milliseconds::rep>(span.count(), 1);
    constexpr std::int64_t hourMs = 3'600'000;
    constexpr std::int64_t dayMs = 24 * hourMs;
    Layout layout;
    layout.recent = static_cast<std::size_t>(
        std::clamp<std::int64_t>(ceilDiv(std::min(spanMs, hourMs), step), 10, kRecent));
    // A divisor of an hour, so that the hours' boundaries are the middle tier's too.
    std::int64_t middleMinutes = 60;
    for (const std::int64_t m : {1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30}) {
        if (m * 60'000 >= 24 * step) {
            middleMinutes = m;
            break;
        }
    }
    layout.middleWidth = minutes(middleMinutes);
    // A multiple of the middle width, an hour at least.
    const std::int64_t middleMs = layout.middleWidth.count();
    const std::int64_t longMs =
        std::max<std::int64_t>(hourMs, ceilDiv(ceilDiv(spanMs, kLongBuckets), middleMs) * middleMs);
    layout.longWidth = milliseconds(longMs);
    layout.longest = static_cast<std::size_t>(std::max<std::int64_t>(1, ceilDiv(spanMs, longMs)));
    // A day and one long bucket more: an answer takes the long tier only from that bucket's
    // boundary, so the whole last day still comes from the middle tier.
    layout.middle = static_cast<std::size_t>(
        std::max<std::int64_t>(1, ceilDiv(std::min(spanMs, dayMs + longMs), middleMs)));
    return layout;
}

StationHistory::StationHistory(const Layout& layout)
    : recent_(layout.recent), middle_(layout.middleWidth, layout.middle),
      long_(layout.longWidth, layout.longest) {}

void StationHistory::add(const Record& record) {
    Sample sample;
    sample.ms = duration_cast<milliseconds>(record.time.time_since_epoch()).count();
    sample.status = record.status;
    for (std::size_t i = 0; i < sample.raw.size(); ++i) {
        sample.raw[i] = rawReading(record.readings[i]);
    }
    recent_.add(sample);
    middle_.add(sample);
    long_.add(sample);
}

std::size_t StationHistory::bytes() const {
    return sizeof(*this) + recent_.bytes() + middle_.ring.bytes() + long_.ring.bytes();
}

History::History(const std::vector<int>& stations, milliseconds interval, milliseconds span) {
    const Layout layout = layoutFor(interval, span);
    for (int station : stations) {
        stations_[station] = std::make_unique<StationHistory>(layout);
    }
}

void History::add(const Record& record) {
    if (const auto found = stations_.find(record.station); found != stations_.end()) {
        found->second->add(record);
    }
}

const StationHistory* History::station(int station) const {
    const auto found = stations_.find(station);
    return found == stations_.end() ? nullptr : found->second.get();
}

namespace {

using Values = std::array<std::optional<int>, kReadings>;

// The output: a time axis and a series a reading of the same length, and their means when
// asked for.
struct Series {
    bool withMeans = false;
    std::string time;
    std::array<std::string, kReadings> values;
    std::array<std::string, kReadings> means;

    void point(std::int64_t ms, const Values& v, const Values& mean) {
        time += (time.empty() ? "" : ",") + std::to_string(ms);
        for (std::size_t i = 0; i < kReadings; ++i) {
            values[i] += (values[i].empty() ? "" : ",") + jsonReading(v[i]);
            if (withMeans) {
                means[i] += (means[i].empty() ? "" : ",") + jsonReading(mean[i]);
            }
        }
    }
    void gap(std::int64_t ms) { point(ms, {}, {}); }

    static void kinds(std::string& text, const std::array<std::string, kReadings>& series) {
        for (int q = 0; q < rx4480k::kQuantities; ++q) {
            text.append(q == 0 ? "\"" : "],\"");
            text.append(rx4480k::quantity(q).key).append("\":[");
            for (int c = 0; c < kChannels; ++c) {
                text += (c == 0 ? "[" : ",[") + series[rx4480k::readingAt(c, q)] + "]";
            }
        }
        text += "]";
    }

    std::string json(int station, const HistoryQuery& q) const {
        std::string text = "{\"station\":" + std::to_string(station) +
                           ",\"from\":" + std::to_string(q.fromMs) +
                           ",\"to\":" + std::to_string(q.toMs) + ",\"time\":[" + time + "],";
        kinds(text, values);
        if (withMeans) {
            text += ",\"mean\":{";
            kinds(text, means);
            text += "}";
        }
        return text + "}";
    }
};

// A record of the recent tier or a bucket of an older one, in the range asked for.
struct Entry {
    std::int64_t firstMs;
    std::int64_t lastMs;
    const Sample* sample;
    const Bucket* bucket;

    std::size_t points() const { return sample != nullptr || firstMs == lastMs ? 1 : 2; }
    void addTo(Summary& summary) const {
        sample != nullptr ? summary.add(*sample) : summary.add(*bucket);
    }
};

// The first multiple of width at or after ms; the largest time stays as it is.
std::int64_t ceilTo(std::int64_t ms, std::int64_t width) {
    const std::int64_t down = floorDiv(ms, width) * width;
    return down == ms || down > std::numeric_limits<std::int64_t>::max() - width ? ms
                                                                                 : down + width;
}

constexpr std::int64_t kEver = std::numeric_limits<std::int64_t>::min();

// The oldest time from which `view` holds everything: forever while it has dropped nothing.
template <typename View> std::int64_t heldFrom(const View& view) {
    if (view.whole) {
        return kEver;
    }
    for (const auto& piece : view.pieces) {
        if (piece.begin != piece.end) {
            return piece.begin->ms;
        }
    }
    return std::numeric_limits<std::int64_t>::max();
}

void bucketsIn(const Buckets::View& view, std::int64_t fromMs, std::int64_t beforeMs,
               std::int64_t widthMs, const HistoryQuery& q, std::vector<Entry>& out) {
    for (const auto& piece : view.pieces) {
        for (const Bucket* b = piece.begin; b != piece.end; ++b) {
            const std::int64_t start = floorDiv(b->ms, widthMs) * widthMs;
            if (start >= fromMs && start < beforeMs && b->ms >= q.fromMs && b->ms <= q.toMs) {
                out.push_back({b->ms, b->ms + b->spanMs, nullptr, b});
            }
        }
    }
}

// Each stretch of the range from the finest tier that holds it whole: the long tier's buckets
// before the middle tier begins, the middle tier's before the recent tier begins, then the
// records. The pieces' owners come along, so that what the entries point at stays.
std::vector<Entry> entries(const StationHistory& history, const HistoryQuery& q,
                           std::vector<std::shared_ptr<const void>>& keep) {
    const auto recent = history.recent().view();
    const auto middle = history.middle().ring.view();
    const auto longest = history.longest().ring.view();
    for (const auto* pieces : {&middle.pieces, &longest.pieces}) {
        for (const auto& piece : *pieces) {
            keep.push_back(piece.keep);
        }
    }
    for (const auto& piece : recent.pieces) {
        keep.push_back(piece.keep);
    }
    const std::int64_t middleMs = history.middle().widthMs;
    const std::int64_t longMs = history.longest().widthMs;
    const std::int64_t recentFrom = heldFrom(recent);
    const std::int64_t middleTo = recentFrom == kEver ? kEver : ceilTo(recentFrom, middleMs);
    const std::int64_t middleFrom = heldFrom(middle);
    const std::int64_t longTo =
        std::min(middleTo, middleFrom == kEver ? kEver : ceilTo(middleFrom, longMs));
    std::vector<Entry> out;
    bucketsIn(longest, kEver, longTo, longMs, q, out);
    bucketsIn(middle, longTo, middleTo, middleMs, q, out);
    for (const auto& piece : recent.pieces) {
        for (const Sample* s = piece.begin; s != piece.end; ++s) {
            if (s->ms >= middleTo && s->ms >= q.fromMs && s->ms <= q.toMs) {
                out.push_back({s->ms, s->ms, s, nullptr});
            }
        }
    }
    return out;
}

// The points an answer without columns takes, a gap's null included.
std::size_t pointsOf(const std::vector<Entry>& entries, std::int64_t gapMs) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        n += entries[i].points();
        n += i > 0 && entries[i].firstMs - entries[i - 1].lastMs > gapMs;
    }
    return n;
}

// A column's lowest and highest of each series in the order they came, each with the mean.
void emitSummary(const Summary& c, Series& out) {
    Values first, second, mean;
    for (std::size_t i = 0; i < kReadings; ++i) {
        if (c.count[i] > 0) {
            const bool lowFirst = c.lowMs[i] <= c.highMs[i];
            first[i] = lowFirst ? c.low[i] : c.high[i];
            second[i] = lowFirst ? c.high[i] : c.low[i];
            mean[i] = c.mean(static_cast<int>(i));
        }
    }
    out.point(c.firstMs, first, mean);
    if (c.lastMs != c.firstMs) {
        out.point(c.lastMs, second, mean);
    }
}

void emitEntries(const std::vector<Entry>& entries, std::int64_t gapMs, Series& out) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (i > 0 && e.firstMs - entries[i - 1].lastMs > gapMs) {
            out.gap(entries[i - 1].lastMs + 1);
        }
        if (e.sample != nullptr) {
            Values v;
            for (std::size_t r = 0; r < kReadings; ++r) {
                v[r] = rx4480k::readingHundredths(e.sample->raw[r]);
            }
            out.point(e.firstMs, v, v);
        } else {
            Summary one;
            one.add(*e.bucket);
            emitSummary(one, out);
        }
    }
}

// A gap is marked only across an empty column, so that it takes that column's place: with at
// most two points a column, the answer keeps within 2 × columns points.
void emitColumns(const std::vector<Summary>& columns, std::int64_t gapMs, Series& out) {
    std::int64_t last = kEver;
    std::size_t lastIndex = 0;
    for (std::size_t index = 0; index < columns.size(); ++index) {
        const Summary& c = columns[index];
        if (!c.used) {
            continue;
        }
        if (last != kEver && index - lastIndex > 1 && c.firstMs - last > gapMs) {
            out.gap(last + 1);
        }
        emitSummary(c, out);
        last = c.lastMs;
        lastIndex = index;
    }
}

} // namespace

std::string historyJson(int station, const StationHistory& history, const HistoryQuery& q) {
    std::vector<std::shared_ptr<const void>> keep;
    const std::vector<Entry> inRange = entries(history, q, keep);
    const std::int64_t gapMs = 3 * q.intervalMs;
    Series out;
    out.withMeans = q.means;
    const auto points = static_cast<std::size_t>(std::max(q.points, 2));
    if (pointsOf(inRange, gapMs) <= points) {
        emitEntries(inRange, gapMs, out);
        return out.json(station, q);
    }
    std::vector<Summary> columns(points / 2);
    const double span = static_cast<double>(std::max<std::int64_t>(q.toMs - q.fromMs, 1)) + 1.0;
    for (const Entry& e : inRange) {
        const auto index = static_cast<std::size_t>(static_cast<double>(e.firstMs - q.fromMs) /
                                                    span * static_cast<double>(columns.size()));
        e.addTo(columns[std::min(index, columns.size() - 1)]);
    }
    const auto width = static_cast<std::int64_t>(span) / static_cast<std::int64_t>(columns.size());
    emitColumns(columns, std::max(gapMs, 2 * width), out);
    return out.json(station, q);
}

} // namespace logger::http
