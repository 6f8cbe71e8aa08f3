#pragma once

#include "serialbackend.h"

#include <QSerialPort>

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

private:
    void onReadyRead();
    void onErrorOccurred(QSerialPort::SerialPortError error);
    bool apply(const LineSettings& settings);

    QSerialPort port_;
    QString device_; // as given: Qt's portName() drops the /dev/ of a path
    LineSettings applied_;
    bool opening_ = false;
};

} // namespace serial
