/*
 * Plays a serial port in memory: calls from the control are checked against the open flag and
 * recorded, while tests push input the other way through signals. Input passes from deliver()
 * either straight out or into held_, which handOver() empties once the threshold is reached or
 * collect() asks. Queued work runs only when an event loop does, so a test has to spin one after
 * deliverLater() or after lowering the threshold.
 */
#include "support/fakeserialbackend.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace serial {

using transport::CommError;
using transport::describe;
using transport::LineSettings;

FakeSerialBackend::FakeSerialBackend(QObject* parent) : SerialBackend(parent) {}

CommError FakeSerialBackend::open(const QString& device, const LineSettings& settings) {
    openAttempts_.append(device);
    if (open_) {
        // Returned without setError(), so the stored error and the running open stay as they were.
        return CommError::PortAlreadyOpen;
    }
    const auto scripted = openErrors_.constFind(device);
    if (scripted != openErrors_.cend()) {
        setError(scripted->error, scripted->reason, scripted->lockFile);
        return scripted->error;
    }
    clearError();
    open_ = true;
    // close() leaves the threshold and the held bytes alone, so they are reset here to keep an
    // earlier open out of this one.
    threshold_ = 1;
    held_.clear();
    openedDevices_.append(device);
    appliedSettings_.append(settings);
    current_ = settings;
    return CommError::None;
}

void FakeSerialBackend::close() {
    if (open_) {
        open_ = false;
        ++closeCount_;
    }
}

CommError FakeSerialBackend::configure(const LineSettings& settings) {
    if (!open_) {
        return CommError::PortNotOpen;
    }
    appliedSettings_.append(settings);
    current_ = settings;
    return CommError::None;
}

CommError FakeSerialBackend::write(const QByteArray& bytes) {
    if (!open_) {
        return CommError::PortNotOpen;
    }
    if (refuseWrites_) {
        setError(CommError::IoFailure, QStringLiteral("Input/output error"));
        return CommError::IoFailure;
    }
    writes_.append(bytes);
    // The bytes are recorded first, so a handler that looks at writes() finds the entry it is
    // answering.
    if (writeHandler_) {
        writeHandler_(bytes);
    }
    return CommError::None;
}

void FakeSerialBackend::setAbsent(const QString& device, bool absent) {
    setOpenError(device, absent ? CommError::NoSuchDevice : CommError::None);
}

void FakeSerialBackend::setBusy(const QString& device, bool busy) {
    setOpenError(device, busy ? CommError::PortInUse : CommError::None);
}

void FakeSerialBackend::setOpenError(const QString& device, CommError error, const QString& reason,
                                     std::optional<LockFile> lockFile) {
    // There is one entry per device, so the last call wins: setBusy(device, false) also removes an
    // error that setAbsent() put there.
    if (error == CommError::None) {
        openErrors_.remove(device);
    } else {
        openErrors_.insert(device,
                           {error, reason.isEmpty() ? QString::fromUtf8(describe(error)) : reason,
                            std::move(lockFile)});
    }
}

void FakeSerialBackend::deliver(const QByteArray& bytes) {
    // Bytes still held keep their place in front: with 3 held and the threshold just lowered to 1,
    // a new piece of 2 joins them and all 5 go out together.
    if (threshold_ <= 1 && held_.isEmpty()) {
        ++handOvers_;
        emit received(bytes); // as it comes, empty pieces too
        return;
    }
    held_ += bytes;
    if (static_cast<std::size_t>(held_.size()) >= threshold_) {
        handOver();
    }
}

void FakeSerialBackend::deliverLater(const QByteArray& bytes) {
    // With this as context, the queued call is dropped if the fake is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, bytes] { deliver(bytes); }, Qt::QueuedConnection);
}

void FakeSerialBackend::discardInput() {
    ++discardInputCount_;
    held_.clear();
}

void FakeSerialBackend::setReadThreshold(std::size_t bytes) {
    threshold_ = std::clamp<std::size_t>(bytes, 1, 255);
    if (!held_.isEmpty() && static_cast<std::size_t>(held_.size()) >= threshold_) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Tested again when the call runs, as collect(), discardInput() or another
                // deliver() may have emptied held_ by then, or the threshold may have risen.
                if (!held_.isEmpty() && static_cast<std::size_t>(held_.size()) >= threshold_) {
                    handOver();
                }
            },
            Qt::QueuedConnection);
    }
}

void FakeSerialBackend::collect() {
    if (!held_.isEmpty()) {
        handOver();
    }
}

void FakeSerialBackend::handOver() {
    // Emptied before the signal, so a slot that calls back into the fake does not get the same
    // bytes twice.
    const QByteArray bytes = std::exchange(held_, QByteArray());
    ++handOvers_;
    emit received(bytes);
}

void FakeSerialBackend::loseDevice(const QString& reason) {
    setError(CommError::NoSuchDevice, reason);
    open_ = false; // not a close the control asked for
    emit deviceLost();
}

QByteArray FakeSerialBackend::written() const {
    QByteArray all;
    for (const QByteArray& piece : writes_) {
        all += piece;
    }
    return all;
}

} // namespace serial
