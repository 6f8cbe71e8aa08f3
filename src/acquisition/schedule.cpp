#include "acquisition/schedule.h"

namespace acquisition {

SweepSchedule::Next SweepSchedule::advance(Clock::time_point now) {
    // The last start at or before now.
    const auto elapsed = now - start_;
    const auto latest =
        elapsed.count() < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(elapsed / interval_);
    std::uint64_t skipped = 0;
    if (latest > index_) {
        // Those from index_ + 1 to latest passed while this sweep ran.
        skipped = latest - index_;
    }
    index_ += skipped + 1;
    return {start_ + interval_ * static_cast<std::int64_t>(index_), skipped};
}

} // namespace acquisition
