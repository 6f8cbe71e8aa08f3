#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

// A window under measurement, driven as an operator would drive it.
class Subject {
public:
    virtual ~Subject() = default;
    virtual QWidget* widget() = 0;
    virtual bool portOpen() const = 0;
    // "单次"
    virtual void request() = 0;
    // One tick of polling, driven by the caller's timer.
    virtual void tick() = 0;
    // "循环" at the interval and "停止", on the window's own timer.
    virtual void startPolling(int intervalMs) = 0;
    virtual void stopPolling() = 0;
    // The reply as the window shows it in hex.
    virtual QString replyText() const = 0;
    // Called once each reply has been decoded and shown.
    std::function<void()> onDecoded;
};

// "tool": the real window with the real serial backend, started as main() starts it, on port
// 4 of dir (comm.set and ports/com4 there); "trend": the same with its trend window open.
// "lean": the reference window on ports/com4.
std::unique_ptr<Subject> makeSubject(const QString& kind, const QString& dir);
