#pragma once

#include "linesettings.h"
#include "serialbackend.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>

namespace acquisition {

// What went wrong with the port, in the control's words and the system's: "no such serial
// device: No such file or directory".
std::string reason(const serial::SerialBackend& backend, serial::CommError error);

// Keeps the line open: a device that cannot be opened or goes away (a USB adapter pulled, a
// gateway that refuses or drops the connection) is reported once and tried again with growing
// pauses until it is back. A gateway counts as open once its connection is made.
class Port : public QObject {
    Q_OBJECT
public:
    // `device` names the device afresh at each attempt: a ports/ link may point elsewhere by
    // the time the device is back.
    Port(serial::SerialBackend& backend, std::function<QString()> device, serial::LineSettings line,
         QObject* parent = nullptr);

    // The first attempt; on failure the next ones follow by themselves.
    void open();
    bool isOpen() const { return backend_.isReady(); }
    // The device last opened.
    const QString& device() const { return current_; }

signals:
    void opened();
    // An attempt failed and the trouble is new (told once, as on stderr).
    void unavailable();
    void lost();

private:
    void attempt();
    void failed(const QString& device, serial::CommError error);
    void onReady();
    void onDeviceLost();

    static constexpr std::chrono::milliseconds kFirstPause{250};
    static constexpr std::chrono::milliseconds kLongestPause{5000};

    serial::SerialBackend& backend_;
    std::function<QString()> device_;
    serial::LineSettings line_;
    QTimer retry_;
    QString current_; // the device last opened
    std::chrono::milliseconds pause_ = kFirstPause;
    bool troubleReported_ = false;
    bool connecting_ = false; // opened, not yet ready
};

} // namespace acquisition
