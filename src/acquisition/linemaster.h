#pragma once

#include "acquisition/lineclock.h"
#include "acquisition/linetiming.h"
#include "acquisition/reply.h"
#include "modbus/replystart.h"
#include "modbus/rtutiming.h"
#include "transport/bytetransport.h"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace acquisition {

// Timing of the line, fixed for a run; by default that of 9600 8N1.
struct LineTimes {
    std::chrono::milliseconds gap{4};                         // silence before each request
    std::chrono::milliseconds timeout{gap + kReplyMargin};    // wait for a reply's first byte
    std::chrono::milliseconds silence{modbus::kBurstSilence}; // a short reply has ended
    std::chrono::microseconds requestTime{};                  // a request's own time on the line
    std::chrono::microseconds character{}; // one character's; none for a link without a rate
};

// How one exchange went: the bytes of the reply as cut (empty: nothing came), the time from
// writing the request to the reply's last byte, and for a read (sendRead) the master's verdict
// on the reply, the one its retries follow.
struct Exchange {
    Bytes reply;
    std::chrono::microseconds responseTime{};
    ReadReply verdict; // a read's reply judged (readOutcome); a timeout's for any other request
    bool writeFailed = false;
    bool again = false; // a read worth retrying, with retries left: the next attempt follows
    bool echo = false;  // the request's echo came back first and was passed over
    Bytes passedOver;   // bytes before the reply that could not start it, as they came
};

// A Modbus RTU master on one line: one request at a time, each after a gap of silence; the
// reply is complete at the length it must have, or ends at a silence. It asks the transport
// to wake it only once a whole frame can be in: at the shortest reply's length, then at the
// length the reply's first bytes give, so that a reply costs two wakes, not one a byte.
class LineMaster : public QObject {
    Q_OBJECT
public:
    LineMaster(transport::ByteTransport& backend, LineTimes times, QObject* parent = nullptr);
    // On a clock of the caller's, which outlives the master.
    LineMaster(transport::ByteTransport& backend, LineTimes times, LineClock& clock,
               QObject* parent = nullptr);

    // Sends the request once the gap after the last exchange has passed; finished() follows
    // from the event loop, once per call. With a station, sound frames of other stations (late
    // replies to earlier requests) are passed over while the reply is still awaited.
    void send(Bytes request, ReplyLength replyLength,
              std::optional<std::uint8_t> station = std::nullopt);
    // The read request with its CRC, awaiting its reply; sent again up to `retries` times
    // while the reply is worth retrying (a timeout, a bad or short frame), each attempt's
    // finished() saying whether another follows.
    void sendRead(const modbus::RegisterRead& read, int retries = 0);
    // Drops the exchange under way, without finished(): the port has gone. True when its
    // request had gone out.
    bool abort();
    // Whether the adapter echoes what is sent; found out by default.
    void setEcho(modbus::Echo echo) { echo_ = echo; }
    bool busy() const { return state_ != State::Idle; }

signals:
    void finished(const acquisition::Exchange& exchange);

private:
    enum class State { Idle, Gap, Receiving };
    using Time = LineClock::Time;

    void connectUp();
    void waitForGap();
    void transmit();
    void onReceived(const QByteArray& bytes);
    void onAlarm();
    void awaitFirstByte();
    void awaitRest(std::size_t rest);
    // Takes the echo and what cannot start the reply off the front; false while what came
    // may still be the echo.
    bool takeLead();
    // At its full length the front is no sound frame: a later one, or wait for its bytes.
    enum class Resync { None, Found, Pending };
    Resync resync();
    std::size_t wholeFrame() const;
    void complete();
    void again();
    bool isForeign(std::span<const std::uint8_t> frame) const;

    transport::ByteTransport& backend_;
    LineTimes times_;
    LeasedClock clock_;
    State state_ = State::Idle;
    Bytes request_;
    ReplyLength replyLength_;
    std::optional<std::uint8_t> station_;
    std::optional<modbus::RegisterRead> read_; // the read under way, for its retries
    modbus::Echo echo_ = modbus::Echo::Auto;
    bool leadTaken_ = false; // the echo, if any, is behind us
    bool echoSeen_ = false;
    Bytes passedOver_;
    int retriesLeft_ = 0;
    Bytes reply_;
    Time sentAt_{};
    Time lastByte_{};                // when the last piece of the reply came, from the write
    std::optional<Time> quietSince_; // when the line last fell silent
    unsigned long long pieces_ = 0;  // pieces received, to tell whether a collect brought any
};

} // namespace acquisition
