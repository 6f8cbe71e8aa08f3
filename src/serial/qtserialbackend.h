#pragma once

#include "serialbackend.h"

#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTimer>

#ifndef _WIN32
#include <termios.h>
#endif

namespace serial {

// The real port, through QSerialPort.
class QtSerialBackend : public SerialBackend {
    Q_OBJECT
public:
    explicit QtSerialBackend(QObject* parent = nullptr);
    ~QtSerialBackend() override;

    // device is a full path on Unix (/dev/ttyUSB0), a name on Windows (COM4).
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

    QSerialPort port_;
    QString device_; // as given: Qt's portName() drops the /dev/ of a path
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
