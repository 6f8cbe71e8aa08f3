#pragma once

#include "acquisition/lineclock.h"
#include "transport/bytetransport.h"
#include "transport/linesettings.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <string>

namespace acquisition {

// What went wrong with the port, in the control's words and the system's: "no such serial
// device: No such file or directory".
std::string reason(const transport::ByteTransport& backend, transport::CommError error);

// The same, but a gateway's trouble in the system's words alone: "Connection refused", not a
// serial failure; a device this user may not open with what to do about its group.
std::string trouble(const transport::ByteTransport& backend, const QString& device,
                    transport::CommError error);

// Keeps the line open: a device that cannot be opened or goes away (a USB adapter pulled, a
// gateway that refuses or drops the connection) is reported once (notice()) and tried again with
// growing pauses until it is back. A gateway counts as open once its connection is made. A link
// that goes again before it has carried a reply (a gateway that accepts and hangs up at once) is
// not back: the pauses go on growing and nothing more is said until a reply comes.
class Port : public QObject {
    Q_OBJECT
public:
    // `device` names the device afresh at each attempt: a ports/ link may point elsewhere by
    // the time the device is back.
    Port(transport::ByteTransport& backend, std::function<QString()> device,
         transport::LineSettings line, QObject* parent = nullptr);
    // On a clock of the caller's, which outlives the port.
    Port(transport::ByteTransport& backend, std::function<QString()> device,
         transport::LineSettings line, LineClock& clock, QObject* parent = nullptr);

    // The first attempt; on failure the next ones follow by themselves.
    void open();
    bool isOpen() const { return backend_.isReady(); }
    // The device last opened.
    const QString& device() const { return current_; }
    // A reply came over the link: it works.
    void answered();

    static constexpr std::chrono::milliseconds kFirstPause{250};
    static constexpr std::chrono::milliseconds kLongestPause{5000};

signals:
    void opened();
    // An attempt failed and the trouble is new (told once, through notice()).
    void unavailable();
    void lost();
    // What there is to tell of the device (its trouble, the trouble's end), a line without
    // the program's name: the program says it in its own place.
    void notice(const QString& text);

private:
    void connectUp();
    void attempt();
    void retryLater();
    void failed(const QString& device, transport::CommError error);
    void onReady();
    void onDeviceLost();
    void sayOpen();
    void say(const std::string& text);

    transport::ByteTransport& backend_;
    std::function<QString()> device_;
    transport::LineSettings line_;
    LeasedClock clock_;
    QString current_; // the device last opened
    std::chrono::milliseconds pause_ = kFirstPause;
    LineClock::Time upSince_{}; // when the link last came up
    bool troubleReported_ = false;
    bool connecting_ = false; // opened, not yet ready
    bool proven_ = false;     // a reply came since the last open
    bool flapping_ = false;   // lost before a reply, and said so
    bool everOpen_ = false;
};

} // namespace acquisition
