#pragma once

#include "serial/rs485.h"
#include "serial/serialbackend.h"

#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <string>

#include <termios.h>

struct serial_rs485;

namespace serial {

// The real port on Linux: the device's descriptor under termios, read when a QSocketNotifier
// of ours says so, its lock file taken and judged by us (every form other programs write), and
// held against other programs by the kernel's exclusive mode (TIOCEXCL) and flock. Windows has
// Win32SerialBackend.
class TermiosBackend : public SerialBackend {
    Q_OBJECT
public:
    explicit TermiosBackend(QObject* parent = nullptr, Rs485 rs485 = {});
    ~TermiosBackend() override;

    // device is a full path: /dev/ttyUSB0.
    transport::CommError open(const QString& device,
                              const transport::LineSettings& settings) override;
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }
    transport::CommError configure(const transport::LineSettings& settings) override;
    transport::CommError write(const QByteArray& bytes) override;
    void discardInput() override;
    void discardOutput() override;
    void setReadThreshold(std::size_t bytes) override;
    void collect() override;

private:
    transport::CommError refuse(transport::CommError error, const QString& reason,
                                std::optional<LockFile> lock = {});
    // Takes the device's lock file, or passes one nobody holds that may not be removed; false,
    // with the error set, when the port must stay closed.
    bool lock(const std::string& device);
    bool judged(const LockFile& lock);
    transport::CommError openDevice(const std::string& device);
    // The line settings on the descriptor, read back: a driver may keep what it cannot do.
    QString apply(const transport::LineSettings& settings);
    void turnAround();
    void readAvailable();
    void writePending();
    void lose(int error);
    void shut();
    void drop(QSocketNotifier*& notifier);
    void pauseWatch(std::size_t bytes);
    void noticeOnce(const QString& text);

    Rs485 rs485_;
    int fd_ = -1;
    bool exclusive_ = false; // TIOCEXCL is ours to end
    QString device_;
    std::string lockPath_; // the lock file we took, removed at close; empty when none
    termios original_{};   // put back at close, as found
    termios terminal_{};   // in force
    transport::LineSettings applied_;
    std::size_t threshold_ = 1;                   // VMIN
    std::unique_ptr<serial_rs485> originalRs485_; // set when we changed the mode
    QSocketNotifier* reader_ = nullptr;           // children of ours, made at each open
    QSocketNotifier* writer_ = nullptr;
    QByteArray pending_; // what the driver did not take at once
    QTimer watchAgain_;
    QStringList noticed_; // told once each
};

} // namespace serial
