/*
 * Stands in for either a gateway connection or a serial port by forwarding calls to one inner
 * backend. open() picks the kind from the device name and keeps the inner backend between opens
 * while the kind stays the same. use() passes the inner backend's signals on as this object's own,
 * and taken() copies its error state here after open, configure and write.
 */
#include "serial/anybackend.h"

#include "transport/endpoint.h"
#include "transport/tcpbackend.h"

#ifdef _WIN32
#include "serial/win32serialbackend.h"
#else
#include "serial/termiosbackend.h"
#endif

namespace serial {

using transport::CommError;

namespace {

bool isGateway(const QString& device) {
    return transport::isGatewayUrl(device.toStdString());
}

std::unique_ptr<transport::ByteTransport> makeBackend(const QString& device,
                                                      [[maybe_unused]] const Rs485& rs485) {
    if (isGateway(device)) {
        return std::make_unique<transport::TcpBackend>();
    }
#ifdef _WIN32
    return std::make_unique<Win32SerialBackend>(); // no RS-485 mode there
#else
    // No parent is given, as the unique_ptr alone owns the backend.
    return std::make_unique<TermiosBackend>(nullptr, rs485);
#endif
}

} // namespace

AnyBackend::AnyBackend(QObject* parent, Rs485 rs485) : SerialBackend(parent), rs485_(rs485) {}

AnyBackend::~AnyBackend() {
    if (backend_) {
        // backend_ is destroyed after this body, when a signal from it would reach a
        // half-destroyed object.
        backend_->disconnect(this);
    }
}

void AnyBackend::use(std::unique_ptr<transport::ByteTransport> backend) {
    if (backend_) {
        // Disconnected before close(), so that nothing the old backend emits while closing is
        // passed on.
        backend_->disconnect(this);
        backend_->close();
    }
    backend_ = std::move(backend);
    using transport::ByteTransport;
    connect(backend_.get(), &ByteTransport::received, this, &ByteTransport::received);
    connect(backend_.get(), &ByteTransport::ready, this, &ByteTransport::ready);
    connect(backend_.get(), &ByteTransport::notice, this, &ByteTransport::notice);
    connect(backend_.get(), &ByteTransport::deviceLost, this, [this] {
        // The error is copied before the signal goes out, so that a slot calling error() finds the
        // backend's state.
        static_cast<void>(taken(CommError::None));
        emit deviceLost();
    });
}

CommError AnyBackend::taken(CommError error) {
    // Only the stored state follows the backend; the argument is returned unchanged.
    if (backend_->error() == CommError::None) {
        clearError();
    } else {
        // Only a serial port has a lock file to tell of.
        const auto* port = qobject_cast<const SerialBackend*>(backend_.get());
        setError(backend_->error(), backend_->errorString(),
                 port ? port->lockFile() : std::optional<LockFile>{});
    }
    return error;
}

CommError AnyBackend::open(const QString& device, const transport::LineSettings& settings) {
    if (isOpen()) {
        return CommError::PortAlreadyOpen;
    }
    auto* tcp = qobject_cast<transport::TcpBackend*>(backend_.get());
    // A missing backend also gives a null tcp and would pass for a serial one, so it needs its own
    // test.
    if (!backend_ || isGateway(device) != (tcp != nullptr)) {
        use(makeBackend(device, rs485_));
        tcp = qobject_cast<transport::TcpBackend*>(backend_.get());
    }
    if (tcp) {
        // Handed over at each open, so a pause set between opens counts from the next one.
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

CommError AnyBackend::configure(const transport::LineSettings& settings) {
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

} // namespace serial
