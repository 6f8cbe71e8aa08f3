#pragma once

#include <chrono>
#include <cstdint>

namespace acquisition {

// Sweeps start at start + k × interval. A sweep that runs past one or more later starts makes
// them overruns: they are skipped, and the next sweep keeps to the grid.
class SweepSchedule {
public:
    using Clock = std::chrono::steady_clock;

    SweepSchedule(Clock::time_point start, std::chrono::nanoseconds interval)
        : start_(start), interval_(interval) {}

    struct Next {
        Clock::time_point at;
        std::uint64_t skipped = 0;
    };
    // The sweep begun at start number `index()` has ended at `now`: when the next begins.
    Next advance(Clock::time_point now);
    std::uint64_t index() const { return index_; }

private:
    Clock::time_point start_;
    std::chrono::nanoseconds interval_;
    std::uint64_t index_ = 0;
};

} // namespace acquisition
