#pragma once

#include "serialbackend.h"

#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#ifndef _WIN32
#include <termios.h>
#endif

namespace serial {

// The real port on Linux, through QSerialPort (Windows has Win32SerialBackend).
class QtSerialBackend : public SerialBackend {
    Q_OBJECT
public:
    explicit QtSerialBackend(QObject* parent = nullptr);
    ~QtSerialBackend() override;

    // device is a full path: /dev/ttyUSB0.
    CommError open(const QString& device, const LineSettings& settings) override;
    void close() override;
    bool isOpen() const override;
    CommError configure(const LineSettings& settings) override;
    CommError write(const QByteArray& bytes) override;
    void discardInput() override;
    void discardOutput() override;
    void setReadThreshold(std::size_t bytes) override;
    void collect() override;

private:
    void onReadyRead();
    void onErrorOccurred(QSerialPort::SerialPortError error);
    bool apply(const LineSettings& settings);
    void pauseWatch(std::size_t bytes);

    // The name to open the device by: the device itself, or a link of ours to it when a lock
    // file that nobody holds and we may not remove stands in Qt's way. Empty, with the error
    // set, when the open is refused.
    QString openName(const QString& device);
    QString pastLock(const QString& device, const LockFile& lock);
    QString aliasFor(const QString& device);
    void noticeOnce(const QString& text);

    QSerialPort port_;
    QString device_;      // as given: Qt's portName() drops the /dev/ of a path
    QString aliasFolder_; // ours alone, for the links
    QStringList noticed_; // told once each
    LineSettings applied_;
    bool opening_ = false;
    // The driver's minimum read in force; 0 when Qt's own setting (none) is back.
    std::size_t threshold_ = 0;
#ifndef _WIN32
    termios terminal_{}; // the port's settings while a threshold is in force
#endif
    QPointer<QSocketNotifier> readNotifier_; // Qt's, made at each open
    QTimer watchAgain_;
};

} // namespace serial
