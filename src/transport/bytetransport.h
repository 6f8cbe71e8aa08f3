#pragma once

#include "transport/commerror.h"
#include "transport/linesettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstddef>

namespace transport {

// A byte link to the line's devices: a serial port, a gateway's TCP connection, or a scripted
// fake. The line master and the port keeper speak only this; the serial control a
// `serial::SerialBackend`, which adds what a port has besides.
class ByteTransport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual CommError open(const QString& device, const LineSettings& settings) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Whether written bytes go out now. A gateway's backend is open at once and ready once its
    // connection is made, which ready() tells; a serial port is ready when open.
    virtual bool isReady() const { return isOpen(); }
    // Applies new line settings to the open port.
    virtual CommError configure(const LineSettings& settings) = 0;
    virtual CommError write(const QByteArray& bytes) = 0;
    virtual void discardInput() = 0;
    virtual void discardOutput() = 0;
    // Holds received() back until at least `bytes` have arrived (1: each piece as it comes), so
    // that a reader that knows how long a frame is wakes once for it, not once a byte. A
    // backend that cannot hands pieces over as they come.
    virtual void setReadThreshold(std::size_t bytes) { static_cast<void>(bytes); }
    // Hands whatever has arrived over at once, below the threshold too: received() comes from
    // within this call, or not at all when nothing is there.
    virtual void collect() {}

    // The last failure of open, configure or write, or the loss of the device, and the system's
    // words for it (an errno text); cleared by an open that succeeds.
    CommError error() const { return error_; }
    const QString& errorString() const { return errorString_; }

signals:
    // Bytes that arrived, in order; the control buffers them.
    void received(const QByteArray& bytes);
    // The device went away (a USB adapter unplugged, a gateway's connection refused or
    // dropped); the backend has closed it.
    void deviceLost();
    // Something the operator should know once that did not keep the port from opening, such
    // as a stale lock file it could not remove.
    void notice(const QString& text);
    // An open backend that was not ready is now.
    void ready();

protected:
    // What error() and errorString() tell until the next failure or successful open.
    void setError(CommError error, const QString& text) {
        error_ = error;
        errorString_ = text;
    }
    void clearError() {
        error_ = CommError::None;
        errorString_.clear();
    }

private:
    CommError error_ = CommError::None;
    QString errorString_;
};

} // namespace transport
