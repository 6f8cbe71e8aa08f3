#include "fakeserialbackend.h"

#include <QMetaObject>

namespace serial {

FakeSerialBackend::FakeSerialBackend(QObject* parent) : SerialBackend(parent) {}

CommError FakeSerialBackend::open(const QString& device, const LineSettings& settings) {
    openAttempts_.append(device);
    if (open_) {
        return CommError::PortAlreadyOpen;
    }
    const auto scripted = openErrors_.constFind(device);
    if (scripted != openErrors_.cend()) {
        setError(scripted->error, scripted->reason, scripted->lockFile);
        return scripted->error;
    }
    clearError();
    open_ = true;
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
    if (error == CommError::None) {
        openErrors_.remove(device);
    } else {
        openErrors_.insert(device,
                           {error, reason.isEmpty() ? QString::fromUtf8(describe(error)) : reason,
                            std::move(lockFile)});
    }
}

void FakeSerialBackend::deliver(const QByteArray& bytes) {
    emit received(bytes);
}

void FakeSerialBackend::deliverLater(const QByteArray& bytes) {
    QMetaObject::invokeMethod(
        this, [this, bytes] { emit received(bytes); }, Qt::QueuedConnection);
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
