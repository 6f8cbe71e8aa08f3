#include "port.h"

#include <iostream>

namespace acquisition {

std::string reason(const serial::SerialBackend& backend, serial::CommError error) {
    const std::string what =
        serial::describe(backend.error() == serial::CommError::None ? error : backend.error());
    const std::string system = backend.errorString().toStdString();
    return system.empty() ? what : what + ": " + system;
}

Port::Port(serial::SerialBackend& backend, std::function<QString()> device,
           serial::LineSettings line, QObject* parent)
    : QObject(parent), backend_(backend), device_(std::move(device)), line_(line) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &Port::attempt);
    connect(&backend_, &serial::SerialBackend::deviceLost, this, &Port::onDeviceLost);
}

void Port::open() {
    attempt();
}

void Port::attempt() {
    const QString device = device_();
    const serial::CommError error = backend_.open(device, line_);
    if (error == serial::CommError::None) {
        if (troubleReported_) {
            std::cerr << "rx4480k-log: " << device.toStdString() << " is open again\n";
        }
        troubleReported_ = false;
        pause_ = kFirstPause;
        current_ = device;
        emit opened();
        return;
    }
    if (!troubleReported_) {
        troubleReported_ = true;
        std::cerr << "rx4480k-log: cannot open " << device.toStdString() << ": "
                  << reason(backend_, error) << "; trying again until it opens\n";
    }
    retry_.start(pause_);
    pause_ = std::min(pause_ * 2, kLongestPause);
}

void Port::onDeviceLost() {
    // No reason given: what the system says once the device has gone is left over from
    // elsewhere (Qt reads a hung-up pty as an ioctl error).
    std::cerr << "rx4480k-log: " << current_.toStdString()
              << " went away; trying to open it again until it is back\n";
    troubleReported_ = true;
    pause_ = kFirstPause;
    emit lost();
    retry_.start(pause_);
}

} // namespace acquisition
