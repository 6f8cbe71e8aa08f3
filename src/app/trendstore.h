#pragma once

#include "modbus/rx4480k.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The trend's readings: every reply's readings by the time since the first, and the
// decimation that lets a day of them redraw within a frame.
namespace trend {

constexpr int kSeries = rx4480k::kReadings;
using Readings = rx4480k::Readings; // hundredths; none is a gap

// One point of a drawn line: the time in ms since the first sample, the value in hundredths.
struct Point {
    double ms;
    int value;

    bool operator==(const Point&) const = default;
};
// A run of points without a gap between them, drawn as one line.
using Run = std::vector<Point>;

class Store {
public:
    // Holds at most `capacity` samples; beyond it the oldest quarter goes.
    explicit Store(std::size_t capacity = kDefaultCapacity);

    // Four days of 1 s polling.
    static constexpr std::size_t kDefaultCapacity = 4 * 86400;

    // A reply's readings at `ms` since any fixed origin; a time before the last one's is
    // taken as the last one's (a clock set back must not fold the line).
    void append(std::int64_t ms, const Readings& readings);
    // A request that got no reply: every line breaks there.
    void appendGap(std::int64_t ms);
    void clear();

    std::size_t size() const { return times_.size(); }
    // Since the first sample.
    double lastMs() const;
    // The newest reading of a series, none when its last sample is a gap.
    std::optional<int> latest(int series) const;
    // What the samples take in memory.
    std::size_t bytes() const;

    // The lines of one series between fromMs and toMs (since the first sample), decimated to
    // `columns` columns: per column its first, lowest, highest and last value in the order they
    // came, so that spikes survive and a line never crosses a gap. One sample on either side
    // is included, so that lines reach the edges.
    std::vector<Run> lines(int series, double fromMs, double toMs, int columns) const;

private:
    std::size_t firstAt(double ms) const;
    void dropOldest();

    std::size_t capacity_;
    std::int64_t origin_ = 0;
    std::vector<std::int64_t> times_; // since origin_
    // Series by series, so that one line's decimation reads one block of memory.
    std::array<std::vector<std::int32_t>, kSeries> values_;
};

// The lowest and highest value of some lines, none when they hold no point.
struct Span {
    int low;
    int high;
};
std::optional<Span> spanOf(const std::vector<Run>& lines, std::optional<Span> soFar = {});

} // namespace trend
