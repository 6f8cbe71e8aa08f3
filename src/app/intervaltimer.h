#pragma once

#include <QObject>
#include <QTimer>

// A millisecond timer that ticks only while enabled with an interval above 0. A QTimer with
// interval 0 would fire on every pass of the event loop instead.
class IntervalTimer : public QObject {
    Q_OBJECT
public:
    explicit IntervalTimer(QObject* parent = nullptr);

    int interval() const { return interval_; }
    bool enabled() const { return enabled_; }
    bool active() const { return timer_.isActive(); }

    // Setting the interval of an enabled timer starts its count anew.
    void setInterval(int ms);
    void setEnabled(bool enabled);

signals:
    void Timer();

private:
    void apply();

    QTimer timer_;
    int interval_ = 0;
    bool enabled_ = true;
};
