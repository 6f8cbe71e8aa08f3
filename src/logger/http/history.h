#pragma once

#include "record.h"
#include "rx4480k.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace logger::http {

using acquisition::kStatuses;
using acquisition::Record;
using acquisition::Status;
using acquisition::statusName;
using rx4480k::kChannels;
using rx4480k::kReadings;

// One record as the ring keeps it: 64 bytes. Readings are the module's register values
// (rx4480k::kNoReading for none), which hold every reading exactly in two bytes.
struct Sample {
    std::int64_t ms = 0; // Unix time in milliseconds
    std::array<std::uint16_t, kReadings> raw{};
    Status status = Status::Timeout;
};
static_assert(sizeof(Sample) == 64, "the size the help text and the README state");

inline std::uint16_t rawReading(const std::optional<int>& hundredths) {
    return hundredths ? rx4480k::registerValue(*hundredths) : rx4480k::kNoReading;
}

// The recent records of one station, at most `capacity`. One thread adds, any number read:
// samples sit in chunks that are never moved; a reader takes the list of chunks under a lock
// held only to copy it, then reads each chunk up to the count it saw.
class StationHistory {
public:
    static constexpr std::size_t kChunk = 1024;

    explicit StationHistory(std::size_t capacity) : capacity_(capacity) {}
    void add(const Record& record);

    // The kept samples, oldest first, in pieces.
    struct Piece {
        std::shared_ptr<const void> keep;
        const Sample* begin;
        const Sample* end;
    };
    std::vector<Piece> pieces() const;
    std::size_t capacity() const { return capacity_; }

private:
    struct Chunk {
        std::array<Sample, kChunk> samples;
        std::atomic<std::size_t> count{0};
    };
    using Chunks = std::vector<std::shared_ptr<Chunk>>;

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Chunks> chunks_ = std::make_shared<Chunks>();
};

// A ring per station, the stations fixed at the start.
class History {
public:
    History(const std::vector<int>& stations, std::size_t capacity);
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
};

// The samples within from..to as JSON, at most `points` points a series, the nulls of gaps
// counted: where there are more, the range is cut into points / 2 columns and each gives its
// smallest and largest value in the order they came. null where a column had no reading, and
// where records are missing for longer than three intervals (the logger was not sweeping).
// {"station":1,"from":…,"to":…,"time":[ms,…],"t":[[…12 series]],"h":[[…]]}
std::string historyJson(int station, const StationHistory& history, const HistoryQuery& query);

} // namespace logger::http
