#pragma once

#include "acquisition/record.h"
#include "modbus/rx4480k.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace logger::http {

using acquisition::kStatuses;
using acquisition::Record;
using acquisition::Status;
using acquisition::statusName;
using rx4480k::kChannels;
using rx4480k::kReadings;

// One record as the recent tier keeps it: 64 bytes. Readings are the module's register values
// (rx4480k::kNoReading for none), which hold every reading exactly in two bytes.
struct Sample {
    std::int64_t ms = 0; // Unix time in milliseconds
    std::array<std::uint16_t, kReadings> raw{};
    Status status = Status::Timeout;
};
// The README's figures are the twelve-channel module's.
static_assert(kReadings != 24 || sizeof(Sample) == 64, "the size docs/logger.md states");

// The records of one bucket's stretch of time as an older tier keeps them: 168 bytes. Readings as
// in Sample.
struct Bucket {
    std::int64_t ms = 0;        // the first record's time
    std::uint32_t spanMs = 0;   // from it to the last record's
    std::uint32_t lowFirst = 0; // bit i: reading i's lowest came no later than its highest
    std::uint32_t count = 0;    // records with readings, the weight of the means
    std::array<std::uint16_t, kReadings> low{};
    std::array<std::uint16_t, kReadings> high{};
    std::array<std::uint16_t, kReadings> mean{};
};
static_assert(kReadings != 24 || sizeof(Bucket) == 168, "the size docs/logger.md states");
static_assert(kReadings <= 32, "lowFirst has a bit for each reading");

inline std::uint16_t rawReading(const std::optional<int>& hundredths) {
    return hundredths ? rx4480k::registerValue(*hundredths) : rx4480k::kNoReading;
}

// Each reading's lowest, highest and mean over records or buckets, and when they came.
struct Summary {
    bool used = false;
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
    std::array<int, kReadings> low{};
    std::array<int, kReadings> high{};
    std::array<std::int64_t, kReadings> lowMs{};
    std::array<std::int64_t, kReadings> highMs{};
    std::array<std::int64_t, kReadings> sum{};
    std::array<std::uint64_t, kReadings> count{};

    void add(const Sample& sample);
    void add(const Bucket& bucket);
    std::optional<int> mean(int reading) const;
    Bucket bucket() const;

private:
    struct Extreme {
        int value;
        std::int64_t ms;
    };
    void take(std::size_t reading, Extreme lowest, Extreme highest);
    void span(std::int64_t first, std::int64_t last);
};

// At most `capacity` items, the newest. One thread adds, any number read: items sit in chunks
// of N that are never moved; a reader takes the list of chunks under a lock held only to copy
// it, then reads each chunk up to the count it saw.
template <typename T, std::size_t N> class Ring {
public:
    struct Piece {
        std::shared_ptr<const void> keep;
        const T* begin;
        const T* end;
    };
    struct View {
        std::vector<Piece> pieces; // oldest first
        bool whole = true;         // nothing added was dropped yet
    };

    explicit Ring(std::size_t capacity) : capacity_(capacity) {}
    void add(const T& item);
    View view() const;
    std::size_t capacity() const { return capacity_; }
    std::size_t bytes() const;

private:
    struct Chunk {
        std::array<T, N> items;
        std::atomic<std::size_t> count{0};
    };
    struct Chunks {
        std::vector<std::shared_ptr<Chunk>> list;
        bool dropped = false;
    };
    std::shared_ptr<const Chunks> chunks() const {
        const std::lock_guard lock(mutex_);
        return chunks_;
    }

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Chunks> chunks_ = std::make_shared<Chunks>();
};

inline constexpr std::size_t kBucketChunk = 16;
using Buckets = Ring<Bucket, kBucketChunk>;

// An older tier: a bucket for each `width` of Unix time that had records, the one still open
// kept aside until a record of a later one comes.
struct Tier {
    Tier(std::chrono::milliseconds width, std::size_t capacity)
        : widthMs(width.count()), ring(capacity) {}
    void add(const Sample& sample);

    const std::int64_t widthMs;
    Buckets ring;
    Summary open;
    std::int64_t openIndex = 0;
};

// How a station's history is cut: its latest `recent` records as they came, then `middle`
// buckets of `middleWidth` (at most a day's), then `longest` of `longWidth` (the span's). The
// long width is a multiple of the middle one, so that their stretches meet at a boundary.
struct Layout {
    std::size_t recent = 0;
    std::chrono::milliseconds middleWidth{0};
    std::size_t middle = 0;
    std::chrono::milliseconds longWidth{0};
    std::size_t longest = 0;
};

// The layout for sweeps every `interval` over `span`: the last hour as it came (at most
// kRecent records), a day and a long bucket in buckets of 24 sweeps (a minute at least, a
// divisor of an hour: a day's chart of 600 points still gets a point in every column), the
// span in at most kLongBuckets (an hour each at least). A station's history is so bounded
// whatever the interval and the span: 30 days at 10 s take about 150 kB.
inline constexpr std::size_t kRecent = 3600;
inline constexpr std::int64_t kLongBuckets = 300;
Layout layoutFor(std::chrono::milliseconds interval, std::chrono::milliseconds span);

// One station's history in three tiers, as `layout` cuts it.
class StationHistory {
public:
    static constexpr std::size_t kChunk = 64;

    explicit StationHistory(const Layout& layout);
    void add(const Record& record);

    using Recent = Ring<Sample, kChunk>;
    // The recent records, oldest first, in pieces.
    std::vector<Recent::Piece> pieces() const { return recent_.view().pieces; }
    const Recent& recent() const { return recent_; }
    const Tier& middle() const { return middle_; }
    const Tier& longest() const { return long_; }
    // What its tiers hold in memory now.
    std::size_t bytes() const;

private:
    Recent recent_;
    Tier middle_;
    Tier long_;
};

// A history per station, the stations fixed at the start, each as layoutFor cuts it.
class History {
public:
    History(const std::vector<int>& stations, std::chrono::milliseconds interval,
            std::chrono::milliseconds span);
    void add(const Record& record);
    const StationHistory* station(int station) const;

private:
    std::map<int, std::unique_ptr<StationHistory>> stations_;
};

struct HistoryQuery {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    int points = 600;               // the chart's width in pixels, about
    std::int64_t intervalMs = 1000; // the sweep interval: a longer pause is a gap
    bool means = false;             // each point's column mean too
};

// The history within from..to as JSON, each stretch from the finest tier that still holds it,
// at most `points` points a series, the nulls of gaps counted: where there are more, the range
// is cut into points / 2 columns and each gives its lowest and highest value in the order they
// came (a minute's or hour's bucket counts as a column of its own). null where a column had no
// reading, and where records are missing for longer than three intervals (the logger was not
// sweeping). "mean", when asked for, gives each point its column's mean.
// {"station":1,"from":…,"to":…,"time":[ms,…],"t":[[…a series a channel]],"h":[[…]],
//  "mean":{"t":[[…]],"h":[[…]]}}
std::string historyJson(int station, const StationHistory& history, const HistoryQuery& query);

template <typename T, std::size_t N> void Ring<T, N>::add(const T& item) {
    // Only this thread changes the list, so it may read it without the lock.
    std::shared_ptr<Chunk> tail = chunks_->list.empty() ? nullptr : chunks_->list.back();
    if (!tail || tail->count.load(std::memory_order_relaxed) == N) {
        auto grown = std::make_shared<Chunks>(*chunks_);
        tail = std::make_shared<Chunk>();
        grown->list.push_back(tail);
        // One chunk more than the capacity needs, so that the oldest can go whole.
        const std::size_t keep = (capacity_ + N - 1) / N + 1;
        if (grown->list.size() > keep) {
            grown->list.erase(grown->list.begin(),
                              grown->list.end() - static_cast<std::ptrdiff_t>(keep));
            grown->dropped = true;
        }
        const std::lock_guard lock(mutex_);
        chunks_ = std::move(grown);
    }
    const std::size_t n = tail->count.load(std::memory_order_relaxed);
    tail->items[n] = item;
    tail->count.store(n + 1, std::memory_order_release);
}

template <typename T, std::size_t N> typename Ring<T, N>::View Ring<T, N>::view() const {
    const std::shared_ptr<const Chunks> chunks = this->chunks();
    View view;
    view.whole = !chunks->dropped;
    std::size_t total = 0;
    for (const auto& chunk : chunks->list) {
        const std::size_t n = chunk->count.load(std::memory_order_acquire);
        view.pieces.push_back({chunk, chunk->items.data(), chunk->items.data() + n});
        total += n;
    }
    // The oldest beyond the capacity are no longer kept.
    std::size_t drop = total > capacity_ ? total - capacity_ : 0;
    view.whole = view.whole && drop == 0;
    for (Piece& piece : view.pieces) {
        const auto cut = static_cast<std::ptrdiff_t>(
            std::min(drop, static_cast<std::size_t>(piece.end - piece.begin)));
        piece.begin += cut;
        drop -= static_cast<std::size_t>(cut);
    }
    return view;
}

template <typename T, std::size_t N> std::size_t Ring<T, N>::bytes() const {
    return chunks()->list.size() * sizeof(Chunk);
}

} // namespace logger::http
