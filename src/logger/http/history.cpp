#include "history.h"

#include "rows.h"

#include <algorithm>
#include <limits>

namespace logger::http {

void StationHistory::add(const Record& record) {
    Sample sample;
    sample.ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(record.time.time_since_epoch())
            .count();
    sample.status = record.status;
    for (std::size_t i = 0; i < sample.raw.size(); ++i) {
        sample.raw[i] = rawReading(record.readings[i]);
    }
    // Only this thread changes the list, so it may read it without the lock.
    std::shared_ptr<Chunk> tail = chunks_->empty() ? nullptr : chunks_->back();
    if (!tail || tail->count.load(std::memory_order_relaxed) == kChunk) {
        auto grown = std::make_shared<Chunks>(*chunks_);
        tail = std::make_shared<Chunk>();
        grown->push_back(tail);
        // One chunk more than the capacity needs, so that the oldest can go whole.
        const std::size_t keep = (capacity_ + kChunk - 1) / kChunk + 1;
        if (grown->size() > keep) {
            grown->erase(grown->begin(), grown->end() - static_cast<std::ptrdiff_t>(keep));
        }
        const std::lock_guard lock(mutex_);
        chunks_ = std::move(grown);
    }
    const std::size_t n = tail->count.load(std::memory_order_relaxed);
    tail->samples[n] = sample;
    tail->count.store(n + 1, std::memory_order_release);
}

std::vector<StationHistory::Piece> StationHistory::pieces() const {
    std::shared_ptr<const Chunks> chunks;
    {
        const std::lock_guard lock(mutex_);
        chunks = chunks_;
    }
    std::vector<Piece> pieces;
    std::size_t total = 0;
    for (const auto& chunk : *chunks) {
        const std::size_t n = chunk->count.load(std::memory_order_acquire);
        pieces.push_back({chunk, chunk->samples.data(), chunk->samples.data() + n});
        total += n;
    }
    // The oldest beyond the capacity are no longer kept.
    std::size_t drop = total > capacity_ ? total - capacity_ : 0;
    for (Piece& piece : pieces) {
        const auto cut = static_cast<std::ptrdiff_t>(
            std::min(drop, static_cast<std::size_t>(piece.end - piece.begin)));
        piece.begin += cut;
        drop -= static_cast<std::size_t>(cut);
    }
    return pieces;
}

History::History(const std::vector<int>& stations, std::size_t capacity) {
    for (int station : stations) {
        stations_[station] = std::make_unique<StationHistory>(capacity);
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

// One column of the chart: per series the smallest and largest value and when they came.
struct Column {
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
    bool used = false;
    std::array<int, kReadings> low;
    std::array<int, kReadings> high;
    std::array<std::int64_t, kReadings> lowMs;
    std::array<std::int64_t, kReadings> highMs;
    std::array<bool, kReadings> any{};

    void add(const Sample& s) {
        if (!used) {
            used = true;
            firstMs = s.ms;
        }
        lastMs = std::max(lastMs, s.ms);
        for (int i = 0; i < kReadings; ++i) {
            const auto v = rx4480k::readingHundredths(s.raw[i]);
            if (!v) {
                continue;
            }
            if (!any[i] || *v < low[i]) {
                low[i] = *v;
                lowMs[i] = s.ms;
            }
            if (!any[i] || *v > high[i]) {
                high[i] = *v;
                highMs[i] = s.ms;
            }
            any[i] = true;
        }
    }
};

// The output: a time axis and 24 series of the same length.
struct Series {
    std::string time;
    std::array<std::string, kReadings> values;

    void point(std::int64_t ms, const std::array<std::optional<int>, kReadings>& v) {
        time += (time.empty() ? "" : ",") + std::to_string(ms);
        for (int i = 0; i < kReadings; ++i) {
            values[i] += (values[i].empty() ? "" : ",") + jsonReading(v[i]);
        }
    }
    void gap(std::int64_t ms) { point(ms, {}); }

    std::string json(int station, const HistoryQuery& q) const {
        std::string text = "{\"station\":" + std::to_string(station) +
                           ",\"from\":" + std::to_string(q.fromMs) +
                           ",\"to\":" + std::to_string(q.toMs) + ",\"time\":[" + time + "]";
        for (int kind = 0; kind < 2; ++kind) {
            text += kind == 0 ? ",\"t\":[" : "],\"h\":[";
            for (int c = 0; c < kChannels; ++c) {
                text += (c == 0 ? "[" : ",[") + values[2 * c + kind] + "]";
            }
        }
        return text + "]}";
    }
};

// The pauses longer than gapMs: each takes a point of its own.
std::size_t gaps(const std::vector<const Sample*>& samples, std::int64_t gapMs) {
    std::size_t n = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        n += samples[i]->ms - samples[i - 1]->ms > gapMs;
    }
    return n;
}

void emitRaw(const std::vector<const Sample*>& samples, std::int64_t gapMs, Series& out) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Sample* s = samples[i];
        if (i > 0 && s->ms - samples[i - 1]->ms > gapMs) {
            out.gap(samples[i - 1]->ms + 1);
        }
        std::array<std::optional<int>, kReadings> v;
        for (int r = 0; r < kReadings; ++r) {
            v[r] = rx4480k::readingHundredths(s->raw[r]);
        }
        out.point(s->ms, v);
    }
}

// A gap is marked only across an empty column, so that it takes that column's place: with at
// most two points a column, the answer keeps within 2 × columns points.
void emitColumns(const std::vector<Column>& columns, std::int64_t gapMs, Series& out) {
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    std::size_t lastIndex = 0;
    for (std::size_t index = 0; index < columns.size(); ++index) {
        const Column& c = columns[index];
        if (!c.used) {
            continue;
        }
        if (last != std::numeric_limits<std::int64_t>::min() && index - lastIndex > 1 &&
            c.firstMs - last > gapMs) {
            out.gap(last + 1);
        }
        std::array<std::optional<int>, kReadings> first, second;
        for (int i = 0; i < kReadings; ++i) {
            if (c.any[i]) {
                const bool lowFirst = c.lowMs[i] <= c.highMs[i];
                first[i] = lowFirst ? c.low[i] : c.high[i];
                second[i] = lowFirst ? c.high[i] : c.low[i];
            }
        }
        out.point(c.firstMs, first);
        if (c.lastMs != c.firstMs) {
            out.point(c.lastMs, second);
        }
        last = c.lastMs;
        lastIndex = index;
    }
}

} // namespace

std::string historyJson(int station, const StationHistory& history, const HistoryQuery& q) {
    std::vector<const Sample*> inRange;
    const auto pieces = history.pieces();
    for (const auto& piece : pieces) {
        for (const Sample* s = piece.begin; s != piece.end; ++s) {
            if (s->ms >= q.fromMs && s->ms <= q.toMs) {
                inRange.push_back(s);
            }
        }
    }
    const std::int64_t gapMs = 3 * q.intervalMs;
    Series out;
    const auto points = static_cast<std::size_t>(std::max(q.points, 2));
    // A gap's null is a point too.
    if (inRange.size() + gaps(inRange, gapMs) <= points) {
        emitRaw(inRange, gapMs, out);
        return out.json(station, q);
    }
    std::vector<Column> columns(points / 2);
    const double span = static_cast<double>(std::max<std::int64_t>(q.toMs - q.fromMs, 1)) + 1.0;
    for (const Sample* s : inRange) {
        const auto index = static_cast<std::size_t>(static_cast<double>(s->ms - q.fromMs) / span *
                                                    static_cast<double>(columns.size()));
        columns[std::min(index, columns.size() - 1)].add(*s);
    }
    const auto width = static_cast<std::int64_t>(span) / static_cast<std::int64_t>(columns.size());
    emitColumns(columns, std::max(gapMs, 2 * width), out);
    return out.json(station, q);
}

} // namespace logger::http
