#include "acquisition/port.h"

#include "acquisition/deviceaccess.h"
#include "transport/endpoint.h"

namespace acquisition {

namespace {

bool isGateway(const QString& device) {
    return transport::isGatewayUrl(device.toStdString());
}

// The backend's own error where it has one: it knows more than the call's result.
transport::CommError told(const transport::ByteTransport& backend, transport::CommError error) {
    return backend.error() == transport::CommError::None ? error : backend.error();
}

} // namespace

std::string reason(const transport::ByteTransport& backend, transport::CommError error) {
    const std::string what = transport::describe(told(backend, error));
    const std::string system = backend.errorString().toStdString();
    return system.empty() ? what : what + ": " + system;
}

std::string trouble(const transport::ByteTransport& backend, const QString& device,
                    transport::CommError error) {
    if (isGateway(device) && !backend.errorString().isEmpty()) {
        return backend.errorString().toStdString();
    }
    if (told(backend, error) == transport::CommError::PermissionDenied && !isGateway(device)) {
        if (const auto access = deviceAccess(device.toStdString())) {
            return reason(backend, error) + "; " + permissionAdvice(device.toStdString(), *access);
        }
    }
    return reason(backend, error);
}

Port::Port(transport::ByteTransport& backend, std::function<QString()> device,
           transport::LineSettings line, QObject* parent)
    : QObject(parent), backend_(backend), device_(std::move(device)), line_(line),
      clock_([this] { attempt(); }) {
    connectUp();
}

Port::Port(transport::ByteTransport& backend, std::function<QString()> device,
           transport::LineSettings line, LineClock& clock, QObject* parent)
    : QObject(parent), backend_(backend), device_(std::move(device)), line_(line),
      clock_(clock, [this] { attempt(); }) {
    connectUp();
}

void Port::connectUp() {
    connect(&backend_, &transport::ByteTransport::deviceLost, this, &Port::onDeviceLost);
    connect(&backend_, &transport::ByteTransport::ready, this, &Port::onReady);
}

void Port::open() {
    attempt();
}

void Port::attempt() {
    const QString device = device_();
    const transport::CommError error = backend_.open(device, line_);
    if (error != transport::CommError::None) {
        failed(device, error);
        return;
    }
    current_ = device;
    connecting_ = true;
    if (backend_.isReady()) {
        onReady();
    } // else ready() or deviceLost() follows
}

void Port::retryLater() {
    clock_->set(clock_->now() + pause_);
    pause_ = std::min(pause_ * 2, kLongestPause);
}

void Port::onReady() {
    if (!connecting_) {
        return;
    }
    connecting_ = false;
    proven_ = false;
    upSince_ = clock_->now();
    if (troubleReported_ && !flapping_) {
        sayOpen();
    }
    everOpen_ = true;
    emit opened();
}

void Port::answered() {
    if (proven_) {
        return;
    }
    proven_ = true;
    pause_ = kFirstPause;
    if (flapping_) {
        flapping_ = false;
        sayOpen();
    }
}

// The trouble told is over.
void Port::sayOpen() {
    troubleReported_ = false;
    say(current_.toStdString() + (everOpen_ ? " is open again" : " is open"));
}

void Port::failed(const QString& device, transport::CommError error) {
    const bool news = !troubleReported_;
    if (news) {
        troubleReported_ = true;
        say("cannot open " + device.toStdString() + ": " + trouble(backend_, device, error) +
            "; trying again until it opens");
    }
    retryLater();
    if (news) {
        emit unavailable();
    }
}

void Port::onDeviceLost() {
    if (connecting_) {
        // The gateway refused the connection, or it timed out: an open that failed.
        connecting_ = false;
        failed(current_, backend_.error());
        return;
    }
    // A link that carried a reply, or stayed a while, was back; one that goes at once was not.
    const bool held = proven_ || clock_->now() - upSince_ >= kLongestPause;
    proven_ = false;
    // For a serial device no reason is given: what the system says once it has gone is left
    // over from elsewhere (Qt reads a hung-up pty as an ioctl error).
    const std::string why = isGateway(current_)
                                ? " (" + trouble(backend_, current_, backend_.error()) + ")"
                                : std::string();
    if (held) {
        flapping_ = false;
        pause_ = kFirstPause;
        say(current_.toStdString() + " went away" + why +
            "; trying to open it again until it is back");
    } else if (!flapping_) {
        flapping_ = true;
        say(current_.toStdString() + " went away before any reply" + why +
            "; trying again with growing pauses, said once it answers");
    }
    troubleReported_ = true;
    emit lost();
    retryLater();
}

void Port::say(const std::string& text) {
    emit notice(QString::fromStdString(text));
}

} // namespace acquisition
