/*
 * Runs the line's alarm on a Qt timer and ties a callback to a clock for as long as its lease
 * lives.
 */
#include "acquisition/lineclock.h"

namespace acquisition {

using namespace std::chrono;

SteadyClock::SteadyClock() {
    since_.start();
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { ring(); });
}

// A time already past gives 0 ms and still rings from the event loop; 1.2 ms ahead becomes 2.
void SteadyClock::set(Time at) {
    timer_.start(ceil<milliseconds>(std::max(at - now(), Time(0))));
}

LeasedClock::LeasedClock(std::function<void()> ring)
    : own_(std::make_unique<SteadyClock>()), clock_(own_.get()) {
    clock_->onRing(std::move(ring));
}

LeasedClock::LeasedClock(LineClock& clock, std::function<void()> ring) : clock_(&clock) {
    clock_->onRing(std::move(ring));
}

// A caller's clock outlives the lease, so both alarm and callback are cleared.
LeasedClock::~LeasedClock() {
    clock_->cancel();
    clock_->onRing({});
}

} // namespace acquisition
