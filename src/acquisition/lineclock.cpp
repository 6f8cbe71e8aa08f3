#include "lineclock.h"

namespace acquisition {

using namespace std::chrono;

SteadyClock::SteadyClock() {
    since_.start();
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { ring(); });
}

void SteadyClock::set(Time at) {
    timer_.start(ceil<milliseconds>(std::max(at - now(), Time(0))));
}

} // namespace acquisition
