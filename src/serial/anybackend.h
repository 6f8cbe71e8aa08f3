#pragma once

#include "serial/rs485.h"
#include "serial/serialbackend.h"
#include "transport/bytetransport.h"

#include <QString>

#include <chrono>
#include <memory>

namespace serial {

// What the programs open their ports with: at each open the backend that the device's name
// calls for (a TcpBackend for a gateway URL, tcp:// or rtu+tcp://, the serial port for anything
// else, in the kernel's RS-485 mode when asked), so that a port number or a ports/ link may lead
// to a serial device one time and to a gateway the next.
class AnyBackend : public SerialBackend {
    Q_OBJECT
public:
    explicit AnyBackend(QObject* parent = nullptr, Rs485 rs485 = {});
    ~AnyBackend() override;

    transport::CommError open(const QString& device,
                              const transport::LineSettings& settings) override;
    void close() override;
    bool isOpen() const override;
    bool isReady() const override;
    transport::CommError configure(const transport::LineSettings& settings) override;
    transport::CommError write(const QByteArray& bytes) override;
    void discardInput() override;
    void discardOutput() override;
    void setReadThreshold(std::size_t bytes) override;
    void collect() override;

    // For gateways: the quiet after each connection before requests go out.
    void setConnectPause(std::chrono::milliseconds pause) { connectPause_ = pause; }

private:
    // error() and errorString() as the backend in use tells them.
    transport::CommError taken(transport::CommError error);
    void use(std::unique_ptr<transport::ByteTransport> backend);

    std::unique_ptr<transport::ByteTransport> backend_;
    std::chrono::milliseconds connectPause_{0};
    Rs485 rs485_; // for a serial port; a gateway sets its own line
};

} // namespace serial
