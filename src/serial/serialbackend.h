#pragma once

#include "commerror.h"
#include "linesettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace serial {

// The operating system's side of the serial control: a real port or a scripted fake.
class SerialBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual CommError open(const QString& device, const LineSettings& settings) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Applies new line settings to the open port.
    virtual CommError configure(const LineSettings& settings) = 0;
    virtual CommError write(const QByteArray& bytes) = 0;
    virtual void discardInput() = 0;
    virtual void discardOutput() = 0;

signals:
    // Bytes that arrived, in order; the control buffers them.
    void received(const QByteArray& bytes);
    // The device went away (a USB adapter unplugged); the backend has closed it.
    void deviceLost();
};

} // namespace serial
