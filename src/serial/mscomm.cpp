/*
 * Puts a port number, line settings and a receive buffer in front of a SerialBackend, and answers
 * bad values and failed operations with a CommError. Opening turns the number into a device path
 * and hands it to the backend with the stored settings; received bytes then gather in inBuffer_
 * until Input takes them. PortOpen asks the backend each time, so no second copy of the open state
 * can disagree with it.
 */
#include "serial/mscomm.h"

#include "serial/portname.h"
#include "serial/seriallog.h"

#include <QFile>

#include <algorithm>

namespace serial {

using transport::CommError;
using transport::formatLineSettings;
using transport::parseLineSettings;

MSComm::MSComm(std::unique_ptr<SerialBackend> backend, std::filesystem::path exeDir,
               QObject* parent)
    : QObject(parent), backend_(std::move(backend)), exeDir_(std::move(exeDir)) {
    // A null backend is allowed: the port then reads as closed, and trying to open it gives
    // IoFailure.
    if (backend_) {
        connect(backend_.get(), &SerialBackend::received, this, &MSComm::onReceived);
        connect(backend_.get(), &SerialBackend::deviceLost, this, &MSComm::onDeviceLost);
        connect(backend_.get(), &SerialBackend::notice, this,
                [](const QString& text) { qCWarning(lcSerial, "%s", qUtf8Printable(text)); });
    }
}

MSComm::~MSComm() {
    if (backend_) {
        // Disconnecting first keeps a signal emitted during close from reaching this
        // half-destroyed object.
        backend_->disconnect(this);
        backend_->close();
    }
}

CommError MSComm::setCommPort(int port) {
    if (PortOpen()) {
        return CommError::PortAlreadyOpen;
    }
    if (port < kMinPort || port > kMaxPort) {
        return CommError::InvalidPortNumber;
    }
    port_ = port;
    return CommError::None;
}

CommError MSComm::setSettings(std::string_view settings) {
    const auto parsed = parseLineSettings(settings);
    if (!parsed) {
        return CommError::InvalidSettings;
    }
    if (PortOpen()) {
        // An open port must accept the settings before they are stored, so that settings_ keeps
        // describing what is in force when configure fails.
        const CommError error = backend_->configure(*parsed);
        if (error != CommError::None) {
            return error;
        }
    }
    settings_ = *parsed;
    return CommError::None;
}

std::string MSComm::Settings() const {
    return formatLineSettings(settings_);
}

bool MSComm::PortOpen() const {
    return backend_ && backend_->isOpen();
}

CommError MSComm::setPortOpen(bool open) {
    if (!backend_) {
        return open ? CommError::IoFailure : CommError::None;
    }
    if (!open) {
        backend_->close();
        problem_ = {};
        return CommError::None;
    }
    if (backend_->isOpen()) {
        return CommError::PortAlreadyOpen;
    }
    device_ = portDevice(port_, exeDir_);
    // Bytes left from an earlier session go before the backend can deliver new ones.
    inBuffer_.clear();
    const CommError error =
        backend_->open(QFile::decodeName(QByteArray::fromStdString(device_)), settings_);
    problem_ = {};
    if (error != CommError::None) {
        problem_ = {port_, device_, error, backend_->errorString().toStdString()};
        problem_.lock = backend_->lockFile();
    }
    return error;
}

CommError MSComm::setInputMode(int mode) {
    if (mode != 0 && mode != 1) {
        return CommError::InvalidValue;
    }
    inputMode_ = mode;
    return CommError::None;
}

CommError MSComm::setInputLen(int length) {
    if (length < 0) {
        return CommError::InvalidValue;
    }
    inputLen_ = length;
    return CommError::None;
}

CommError MSComm::setInBufferCount(int count) {
    if (count != 0) {
        return CommError::InvalidValue;
    }
    // Input can wait in two places, here and in the backend, so both are emptied.
    inBuffer_.clear();
    if (backend_) {
        backend_->discardInput();
    }
    return CommError::None;
}

int MSComm::InBufferCount() const {
    return static_cast<int>(inBuffer_.size());
}

CommError MSComm::setOutBufferCount(int count) {
    if (count != 0) {
        return CommError::InvalidValue;
    }
    if (backend_) {
        backend_->discardOutput();
    }
    return CommError::None;
}

CommError MSComm::setSThreshold(int threshold) {
    if (threshold < 0) {
        return CommError::InvalidValue;
    }
    sThreshold_ = threshold;
    return CommError::None;
}

CommError MSComm::setRThreshold(int threshold) {
    if (threshold < 0) {
        return CommError::InvalidValue;
    }
    rThreshold_ = threshold;
    return CommError::None;
}

CommError MSComm::Output(std::span<const std::uint8_t> bytes) {
    if (!PortOpen()) {
        return CommError::PortNotOpen;
    }
    return backend_->write(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<qsizetype>(bytes.size())));
}

CommError MSComm::Input(std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (!PortOpen()) {
        return CommError::PortNotOpen;
    }
    // With inputLen_ 4 and 10 bytes buffered, 4 are taken and 6 stay for the next call; with 3
    // buffered all 3 come back, since a short buffer is no error.
    const qsizetype count =
        inputLen_ == 0 ? inBuffer_.size() : std::min<qsizetype>(inputLen_, inBuffer_.size());
    bytes.assign(inBuffer_.begin(), inBuffer_.begin() + count);
    inBuffer_.remove(0, count);
    return CommError::None;
}

void MSComm::onReceived(const QByteArray& bytes) {
    if (!PortOpen()) {
        return; // nothing can arrive on a closed port
    }
    inBuffer_.append(bytes);
    // The whole buffer counts, not this delivery: with rThreshold_ 5, two chunks of 3 raise OnComm
    // once, at 6 bytes. Until the count falls below 5 again, each further chunk raises it anew.
    // commEvent_ is set first so that a handler can read it.
    if (rThreshold_ > 0 && inBuffer_.size() >= rThreshold_) {
        commEvent_ = kEvReceive;
        emit OnComm();
    }
}

void MSComm::onDeviceLost() {
    // The error and its text are copied before close is called, so the record does not depend on
    // what close does to them.
    problem_ = {port_, device_, backend_->error(), backend_->errorString().toStdString(), true};
    // The backend has closed already; make sure it stays so.
    backend_->close();
}

} // namespace serial
