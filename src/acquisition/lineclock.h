#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace acquisition {

// The line master's time: a steady clock and one alarm. The program runs on SteadyClock;
// tests hand in a clock they move by hand, so that what they check does not hang on the load
// of the machine.
class LineClock {
public:
    using Time = std::chrono::nanoseconds; // since the clock's own start

    virtual ~LineClock() = default;
    virtual Time now() const = 0;
    // `ring` is called once `at` has come, from the event loop, never within this call; a
    // later set() or cancel() replaces the alarm.
    virtual void set(Time at) = 0;
    virtual void cancel() = 0;
    void onRing(std::function<void()> ring) { ring_ = std::move(ring); }

protected:
    void ring() const {
        if (ring_) {
            ring_();
        }
    }

private:
    std::function<void()> ring_;
};

// The steady clock, and a precise timer in whole milliseconds rounded up, so that an alarm
// never rings early.
class SteadyClock : public LineClock {
public:
    SteadyClock();
    Time now() const override { return Time(since_.nsecsElapsed()); }
    void set(Time at) override;
    void cancel() override { timer_.stop(); }

private:
    QElapsedTimer since_;
    QTimer timer_;
};

// The clock a part of the line runs on: a steady one of its own, or the caller's. Its alarm
// calls `ring` until this goes; a caller's clock may ring on after its user has gone.
class LeasedClock {
public:
    explicit LeasedClock(std::function<void()> ring);
    LeasedClock(LineClock& clock, std::function<void()> ring);
    ~LeasedClock();
    LeasedClock(const LeasedClock&) = delete;
    LeasedClock& operator=(const LeasedClock&) = delete;

    LineClock* operator->() const { return clock_; }

private:
    std::unique_ptr<LineClock> own_; // none when the caller's
    LineClock* clock_;
};

} // namespace acquisition
