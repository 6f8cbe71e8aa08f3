#include "linemaster.h"

namespace acquisition {

using namespace std::chrono;

LineMaster::LineMaster(serial::SerialBackend& backend, LineTimes times, QObject* parent)
    : QObject(parent), backend_(backend), times_(times) {
    for (QTimer* timer : {&gapTimer_, &responseTimer_, &silenceTimer_}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&gapTimer_, &QTimer::timeout, this, &LineMaster::transmit);
    connect(&responseTimer_, &QTimer::timeout, this, &LineMaster::complete);
    connect(&silenceTimer_, &QTimer::timeout, this, &LineMaster::onSilence);
    connect(&backend_, &serial::SerialBackend::received, this, &LineMaster::onReceived);
}

void LineMaster::send(Bytes request, ReplyLength replyLength, std::optional<std::uint8_t> station) {
    request_ = std::move(request);
    replyLength_ = std::move(replyLength);
    station_ = station;
    reply_.clear();
    state_ = State::Waiting;
    const auto quiet = quietSince_.isValid() ? nanoseconds(quietSince_.nsecsElapsed()) : times_.gap;
    if (quiet >= times_.gap) {
        // Through the event loop even then, so that finished() never comes inside send().
        gapTimer_.start(0);
    } else {
        gapTimer_.start(ceil<milliseconds>(times_.gap - quiet));
    }
}

void LineMaster::sendRead(const modbus::RegisterRead& read) {
    const modbus::Frame frame = modbus::requestFrame(read);
    const auto length = [read](std::span<const std::uint8_t> received) {
        return modbus::replyLength(read, received);
    };
    send(Bytes(frame.begin(), frame.end()), length, read.station);
}

void LineMaster::abort() {
    gapTimer_.stop();
    responseTimer_.stop();
    silenceTimer_.stop();
    state_ = State::Idle;
    quietSince_.start();
}

void LineMaster::transmit() {
    // Whatever came late for an earlier request is not this one's reply.
    backend_.discardInput();
    // Receiving already: a quick reply may be read while the write is still being flushed.
    state_ = State::Receiving;
    sentAt_.start();
    const QByteArray bytes(reinterpret_cast<const char*>(request_.data()),
                           static_cast<qsizetype>(request_.size()));
    if (backend_.write(bytes) != serial::CommError::None) {
        Exchange exchange;
        exchange.writeFailed = true;
        state_ = State::Idle;
        quietSince_.start();
        emit finished(exchange);
        return;
    }
    if (state_ == State::Receiving && reply_.empty()) {
        responseTimer_.start(ceil<milliseconds>(times_.timeout + times_.requestTime));
    }
}

void LineMaster::onReceived(const QByteArray& bytes) {
    if (state_ != State::Receiving) {
        return; // nobody asked: noise or a reply given up on
    }
    const auto now = nanoseconds(sentAt_.nsecsElapsed());
    lastByte_ = duration_cast<microseconds>(now);
    reply_.insert(reply_.end(), bytes.begin(), bytes.end());
    responseTimer_.stop();
    for (;;) {
        const std::size_t length = replyLength_(reply_);
        if (reply_.size() < length) {
            break;
        }
        if (!isForeign(std::span<const std::uint8_t>(reply_).first(length))) {
            complete();
            return;
        }
        // A sound frame of another station: a reply that came too late for the request
        // before. Ours may still come.
        reply_.erase(reply_.begin(), reply_.begin() + static_cast<std::ptrdiff_t>(length));
    }
    if (reply_.empty()) {
        const auto left = times_.timeout + times_.requestTime - now;
        if (left <= nanoseconds(0)) {
            complete();
            return;
        }
        responseTimer_.start(ceil<milliseconds>(left));
        return;
    }
    // Armed once, not at every byte: at 9600 baud bytes may come a millisecond apart.
    if (!silenceTimer_.isActive()) {
        silenceTimer_.start(times_.silence);
    }
}

void LineMaster::onSilence() {
    const auto quiet = nanoseconds(sentAt_.nsecsElapsed()) - lastByte_;
    if (quiet < times_.silence) {
        silenceTimer_.start(ceil<milliseconds>(times_.silence - quiet));
        return;
    }
    complete();
}

bool LineMaster::isForeign(std::span<const std::uint8_t> frame) const {
    return station_ && frame.size() > modbus::kCrcLength && frame[0] != *station_ &&
           modbus::hasValidCrc(frame);
}

void LineMaster::complete() {
    if (state_ != State::Receiving) {
        return;
    }
    responseTimer_.stop();
    silenceTimer_.stop();
    state_ = State::Idle;
    quietSince_.start();
    Exchange exchange;
    if (const std::size_t length = replyLength_(reply_); reply_.size() > length) {
        reply_.resize(length); // the rest belongs to no request
    }
    exchange.reply = std::move(reply_);
    reply_.clear();
    exchange.responseTime = exchange.reply.empty() ? microseconds(0) : lastByte_;
    emit finished(exchange);
}

} // namespace acquisition
