#pragma once

#include "reply.h"
#include "serialbackend.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace acquisition {

// Timing of the line, fixed for a run.
struct LineTimes {
    std::chrono::milliseconds gap{4};        // silence before each request
    std::chrono::milliseconds timeout{104};  // wait for the first byte of a reply
    std::chrono::milliseconds silence{50};   // a short reply has ended after this quiet
    std::chrono::microseconds requestTime{}; // a request's own time on the line
};

// How one exchange went: the bytes of the reply as cut (empty: nothing came), and the time
// from writing the request to the reply's last byte.
struct Exchange {
    Bytes reply;
    std::chrono::microseconds responseTime{};
    bool writeFailed = false;
};

// A Modbus RTU master on one line: one request at a time, each after a gap of silence; the
// reply is complete at the length it must have, or ends at a silence.
class LineMaster : public QObject {
    Q_OBJECT
public:
    LineMaster(serial::SerialBackend& backend, LineTimes times, QObject* parent = nullptr);

    // Sends the request once the gap after the last exchange has passed; finished() follows
    // from the event loop, once per call. With a station, sound frames of other stations (late
    // replies to earlier requests) are passed over while the reply is still awaited.
    void send(Bytes request, ReplyLength replyLength,
              std::optional<std::uint8_t> station = std::nullopt);
    // The read request with its CRC, awaiting its reply.
    void sendRead(const modbus::RegisterRead& read);
    // Drops the exchange under way, without finished(): the port has gone.
    void abort();
    bool busy() const { return state_ != State::Idle; }

signals:
    void finished(const acquisition::Exchange& exchange);

private:
    enum class State { Idle, Waiting, Receiving };

    void transmit();
    void onReceived(const QByteArray& bytes);
    void complete();
    void onSilence();
    bool isForeign(std::span<const std::uint8_t> frame) const;

    serial::SerialBackend& backend_;
    LineTimes times_;
    State state_ = State::Idle;
    Bytes request_;
    ReplyLength replyLength_;
    std::optional<std::uint8_t> station_;
    Bytes reply_;
    QTimer gapTimer_;
    QTimer responseTimer_;
    QTimer silenceTimer_;
    QElapsedTimer sentAt_;
    QElapsedTimer quietSince_; // when the line last fell silent
    std::chrono::microseconds lastByte_{};
};

} // namespace acquisition
