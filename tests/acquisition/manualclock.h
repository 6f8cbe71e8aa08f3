#pragma once

#include "acquisition/lineclock.h"

#include <QObject>
#include <QTimer>

// A line clock that moves only when told: what a test checks of silences, gaps and timeouts
// cannot hang on the load of the machine.
class ManualClock : public acquisition::LineClock {
public:
    Time now() const override { return now_; }
    void set(Time at) override {
        at_ = at;
        armed_ = true;
        const unsigned long long alarm = ++alarms_;
        if (at <= now_) {
            // Due already: from the event loop, as the real clock does.
            QTimer::singleShot(0, &context_, [this, alarm] {
                if (armed_ && alarms_ == alarm) {
                    armed_ = false;
                    ring();
                }
            });
        }
    }
    void cancel() override { armed_ = false; }

    // Moves time on by `by`, ringing from within this call an alarm that falls due.
    void advance(Time by) {
        now_ += by;
        if (armed_ && at_ <= now_) {
            armed_ = false;
            ring();
        }
    }

private:
    Time now_{};
    Time at_{};
    bool armed_ = false;
    unsigned long long alarms_ = 0;
    QObject context_; // alarms due at once die with the clock
};
