#pragma once

#include "transport/bytetransport.h"
#include "transport/endpoint.h"
#include "transport/mbap.h"

#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <optional>

namespace transport {

// A gateway on a TCP socket, in the place of a serial port: RTU frames go through unchanged
// (rtu+tcp://) or as Modbus TCP (tcp://). open() only starts the connection, name lookup
// included, and returns at once; bytes written meanwhile wait for it. A connection that is
// refused, times out, drops, or breaks the Modbus TCP framing is the loss of the device.
class TcpBackend : public ByteTransport {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{5000};
    // Unacknowledged bytes older than this end the connection (Linux: TCP_USER_TIMEOUT), so
    // that a gateway switched off is noticed within seconds, not the kernel's quarter hour.
    static constexpr std::chrono::milliseconds kStallTimeout{10000};

    explicit TcpBackend(QObject* parent = nullptr);
    ~TcpBackend() override;

    // device: a gateway URL; one that parseEndpoint refuses fails with NoSuchDevice.
    CommError open(const QString& device, const LineSettings& settings) override;
    void close() override;
    bool isOpen() const override { return open_; }
    bool isReady() const override;
    // The line rate is the gateway's own setting: nothing to apply here.
    CommError configure(const LineSettings& settings) override;
    // Modbus TCP takes whole RTU frames with a valid CRC only (InvalidValue otherwise).
    CommError write(const QByteArray& bytes) override;
    void discardInput() override;
    void discardOutput() override;
    // RTU over TCP: the socket's low-water mark (SO_RCVLOWAT), so that a reply the gateway
    // passes on in pieces still wakes the master once it is whole. Modbus TCP hands up whole
    // frames anyway.
    void setReadThreshold(std::size_t bytes) override;
    void collect() override;

    void setConnectTimeout(std::chrono::milliseconds timeout) { connectTimeout_ = timeout; }
    // Bytes of a Modbus TCP frame received and not yet complete.
    std::size_t unfinished() const { return reader_.pending(); }
    // Some gateways take requests only a while after accepting the connection.
    void setConnectPause(std::chrono::milliseconds pause) { connectPause_ = pause; }

private:
    void onConnected();
    void startTalking();
    void reconnect();
    void onReadyRead();
    void onSocketError();
    void lose(CommError error, const QString& reason);
    void send(const QByteArray& bytes);
    void applyThreshold();

    static constexpr qsizetype kReadChunk = 4096;

    QTcpSocket socket_;
    QTimer connectTimer_;
    QTimer pauseTimer_;
    std::chrono::milliseconds connectTimeout_ = kConnectTimeout;
    std::chrono::milliseconds connectPause_{0};
    bool talking_ = false; // connected, and the pause after it over
    Endpoint endpoint_;
    bool open_ = false;
    unsigned connection_ = 0; // told apart, so that a late error cannot end a newer one
    QByteArray waiting_;      // written before the connection was made
    MbapReader reader_;
    std::uint16_t transaction_ = 0;
    std::size_t threshold_ = 1; // asked for
    std::size_t applied_ = 1;   // in force on the connection
};

} // namespace transport
