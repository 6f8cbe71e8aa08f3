#include "transport/anybackend.h"

#include "transport/endpoint.h"
#include "transport/tcpbackend.h"

#ifdef _WIN32
#include "serial/win32serialbackend.h"
#else
#include "serial/termiosbackend.h"
#endif

namespace transport {

using serial::CommError;

namespace {

bool isGateway(const QString& device) {
    return isGatewayUrl(device.toStdString());
}

} // namespace

std::unique_ptr<serial::SerialBackend> makeBackend(const QString& device, QObject* parent,
                                                   [[maybe_unused]] const serial::Rs485& rs485) {
    if (isGateway(device)) {
        return std::make_unique<TcpBackend>(parent);
    }
#ifdef _WIN32
    return std::make_unique<serial::Win32SerialBackend>(parent); // no RS-485 mode there
#else
    return std::make_unique<serial::TermiosBackend>(parent, rs485);
#endif
}

AnyBackend::AnyBackend(QObject* parent, serial::Rs485 rs485)
    : SerialBackend(parent), rs485_(rs485) {}

AnyBackend::~AnyBackend() {
    if (backend_) {
        backend_->disconnect(this);
    }
}

void AnyBackend::use(std::unique_ptr<serial::SerialBackend> backend) {
    if (backend_) {
        backend_->disconnect(this);
        backend_->close();
    }
    backend_ = std::move(backend);
    connect(backend_.get(), &SerialBackend::received, this, &SerialBackend::received);
    connect(backend_.get(), &SerialBackend::ready, this, &SerialBackend::ready);
    connect(backend_.get(), &SerialBackend::notice, this, &SerialBackend::notice);
    connect(backend_.get(), &SerialBackend::deviceLost, this, [this] {
        static_cast<void>(taken(CommError::None));
        emit deviceLost();
    });
}

CommError AnyBackend::taken(CommError error) {
    if (backend_->error() == CommError::None) {
        clearError();
    } else {
        setError(backend_->error(), backend_->errorString(), backend_->lockFile());
    }
    return error;
}

CommError AnyBackend::open(const QString& device, const serial::LineSettings& settings) {
    if (isOpen()) {
        return CommError::PortAlreadyOpen;
    }
    if (!backend_ || isGateway(device) != gateway_) {
        gateway_ = isGateway(device);
        use(makeBackend(device, nullptr, rs485_));
    }
    if (auto* tcp = qobject_cast<TcpBackend*>(backend_.get())) {
        tcp->setConnectPause(connectPause_);
    }
    return taken(backend_->open(device, settings));
}

void AnyBackend::close() {
    if (backend_) {
        backend_->close();
    }
}

bool AnyBackend::isOpen() const {
    return backend_ && backend_->isOpen();
}

bool AnyBackend::isReady() const {
    return backend_ && backend_->isReady();
}

CommError AnyBackend::configure(const serial::LineSettings& settings) {
    return backend_ ? taken(backend_->configure(settings)) : CommError::PortNotOpen;
}

CommError AnyBackend::write(const QByteArray& bytes) {
    return backend_ ? taken(backend_->write(bytes)) : CommError::PortNotOpen;
}

void AnyBackend::discardInput() {
    if (backend_) {
        backend_->discardInput();
    }
}

void AnyBackend::discardOutput() {
    if (backend_) {
        backend_->discardOutput();
    }
}

void AnyBackend::setReadThreshold(std::size_t bytes) {
    if (backend_) {
        backend_->setReadThreshold(bytes);
    }
}

void AnyBackend::collect() {
    if (backend_) {
        backend_->collect();
    }
}

} // namespace transport
