#include "acquisition/linemaster.h"

namespace acquisition {

using namespace std::chrono;

LineMaster::LineMaster(transport::ByteTransport& backend, LineTimes times, QObject* parent)
    : QObject(parent), backend_(backend), times_(times), clock_([this] { onAlarm(); }) {
    connectUp();
}

LineMaster::LineMaster(transport::ByteTransport& backend, LineTimes times, LineClock& clock,
                       QObject* parent)
    : QObject(parent), backend_(backend), times_(times), clock_(clock, [this] { onAlarm(); }) {
    connectUp();
}

void LineMaster::connectUp() {
    connect(&backend_, &transport::ByteTransport::received, this, &LineMaster::onReceived);
}

void LineMaster::send(Bytes request, ReplyLength replyLength, std::optional<std::uint8_t> station) {
    request_ = std::move(request);
    replyLength_ = std::move(replyLength);
    station_ = station;
    read_.reset();
    waitForGap();
}

void LineMaster::waitForGap() {
    reply_.clear();
    state_ = State::Gap;
    // Through the event loop even when the gap has passed, so that finished() never comes
    // inside send().
    const Time now = clock_->now();
    clock_->set(quietSince_ ? std::max(*quietSince_ + times_.gap, now) : now);
}

void LineMaster::sendRead(const modbus::RegisterRead& read, int retries) {
    const modbus::Frame frame = modbus::requestFrame(read);
    const auto length = [read](std::span<const std::uint8_t> received) {
        return modbus::replyLength(read, received);
    };
    send(Bytes(frame.begin(), frame.end()), length, read.station);
    read_ = read;
    retriesLeft_ = retries;
}

bool LineMaster::abort() {
    const bool sent = state_ == State::Receiving;
    clock_->cancel();
    read_.reset();
    state_ = State::Idle;
    quietSince_ = clock_->now();
    return sent;
}

void LineMaster::transmit() {
    // Whatever came late for an earlier request is not this one's reply.
    backend_.discardInput();
    backend_.setReadThreshold(wholeFrame());
    // Receiving already: a quick reply may be read while the write is still being flushed.
    state_ = State::Receiving;
    leadTaken_ = false;
    echoSeen_ = false;
    passedOver_.clear();
    sentAt_ = clock_->now();
    const QByteArray bytes(reinterpret_cast<const char*>(request_.data()),
                           static_cast<qsizetype>(request_.size()));
    if (backend_.write(bytes) != transport::CommError::None) {
        Exchange exchange;
        exchange.writeFailed = true;
        state_ = State::Idle;
        quietSince_ = clock_->now();
        emit finished(exchange);
        return;
    }
    if (state_ == State::Receiving && reply_.empty()) {
        awaitFirstByte();
    }
}

void LineMaster::onReceived(const QByteArray& bytes) {
    if (state_ != State::Receiving) {
        return; // nobody asked: noise or a reply given up on
    }
    ++pieces_;
    lastByte_ = clock_->now() - sentAt_;
    reply_.insert(reply_.end(), bytes.begin(), bytes.end());
    if (!takeLead()) {
        awaitRest(request_.size() - reply_.size());
        return;
    }
    for (;;) {
        const std::size_t length = replyLength_(reply_);
        if (reply_.size() < length) {
            break;
        }
        if (!isForeign(std::span<const std::uint8_t>(reply_).first(length))) {
            const Resync found = resync();
            if (found == Resync::Found) {
                continue;
            }
            if (found == Resync::None) {
                complete();
                return;
            }
            break;
        }
        // A sound frame of another station: a reply that came too late for the request
        // before. Ours may still come.
        reply_.erase(reply_.begin(), reply_.begin() + static_cast<std::ptrdiff_t>(length));
        takeLead();
    }
    if (reply_.empty()) {
        awaitFirstByte();
    } else {
        awaitRest(wholeFrame() > reply_.size() ? wholeFrame() - reply_.size() : 1);
    }
}

bool LineMaster::takeLead() {
    const std::uint8_t function = request_.size() > 1 ? request_[1] : 0;
    const modbus::ReplyStart start = modbus::findReplyStart(
        request_, reply_, leadTaken_ ? modbus::Echo::Off : echo_, station_, function);
    if (start.waiting) {
        return false;
    }
    leadTaken_ = true;
    echoSeen_ = echoSeen_ || start.echo > 0;
    const auto lead = reply_.begin() + static_cast<std::ptrdiff_t>(start.echo);
    passedOver_.insert(passedOver_.end(), lead, lead + static_cast<std::ptrdiff_t>(start.skipped));
    reply_.erase(reply_.begin(), lead + static_cast<std::ptrdiff_t>(start.skipped));
    return true;
}

// A front of full length that is no sound frame may be bytes of no frame before ours, which
// its CRC finds; without such a later frame, the front is the reply (and judged bad).
LineMaster::Resync LineMaster::resync() {
    const std::size_t length = replyLength_(reply_);
    if (!read_ || modbus::hasValidCrc(std::span<const std::uint8_t>(reply_).first(length))) {
        return Resync::None;
    }
    const modbus::FrameSearch search = modbus::findLaterReply(*read_, reply_);
    if (search.at) {
        const auto at = reply_.begin() + static_cast<std::ptrdiff_t>(*search.at);
        passedOver_.insert(passedOver_.end(), reply_.begin(), at);
        reply_.erase(reply_.begin(), at);
        return Resync::Found;
    }
    return search.pendingAt ? Resync::Pending : Resync::None;
}

// The shortest the frame that has begun can be: a reply is never shorter than an exception's
// five bytes, and only its second byte tells whether it is one.
std::size_t LineMaster::wholeFrame() const {
    const std::size_t length = replyLength_(reply_);
    return reply_.size() < 2 ? std::min(length, modbus::kExceptionReplyLength) : length;
}

// Until the first byte's deadline, a look at every silence: a frame too short to reach the
// threshold is not left waiting for the deadline.
void LineMaster::awaitFirstByte() {
    const Time now = clock_->now();
    const Time deadline = sentAt_ + times_.timeout + times_.requestTime;
    if (now >= deadline) {
        complete(); // nothing of ours came
        return;
    }
    backend_.setReadThreshold(wholeFrame());
    const Time look = std::max(now, sentAt_ + Time(times_.requestTime)) + times_.silence;
    clock_->set(std::min(deadline, look));
}

// Woken once the rest is in; else, by when it could have come, at a line rate, and the line
// has been quiet for the silence too, the frame has ended short.
void LineMaster::awaitRest(std::size_t rest) {
    backend_.setReadThreshold(rest);
    // 3.5 characters of slack, rounded up: the frame gap a sender may leave before its reply.
    const Time restTime = times_.character * static_cast<long long>(rest + 4);
    clock_->set(sentAt_ + lastByte_ + std::max<Time>(times_.silence, restTime));
}

void LineMaster::onAlarm() {
    if (state_ == State::Gap) {
        transmit();
        return;
    }
    if (state_ != State::Receiving) {
        return;
    }
    // Bytes held below the threshold count as having come now, which never ends a frame
    // before its silence.
    const unsigned long long before = pieces_;
    backend_.collect();
    if (pieces_ != before) {
        return; // taken up by onReceived(), which may have finished the exchange
    }
    if (reply_.empty()) {
        awaitFirstByte();
        return;
    }
    const Time quietUntil = sentAt_ + lastByte_ + times_.silence;
    if (clock_->now() < quietUntil) {
        clock_->set(quietUntil);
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
    clock_->cancel();
    state_ = State::Idle;
    quietSince_ = clock_->now();
    Exchange exchange;
    if (const std::size_t length = replyLength_(reply_); reply_.size() > length) {
        reply_.resize(length); // the rest belongs to no request
    }
    exchange.reply = std::move(reply_);
    reply_.clear();
    exchange.echo = echoSeen_;
    exchange.passedOver = std::move(passedOver_);
    passedOver_.clear();
    exchange.responseTime =
        exchange.reply.empty() ? microseconds(0) : duration_cast<microseconds>(lastByte_);
    if (read_) {
        exchange.verdict = readOutcome(*read_, exchange.reply);
        exchange.again = retriesLeft_ > 0 && worthRetrying(exchange.verdict);
    }
    emit finished(exchange);
    if (exchange.again) {
        again();
    }
}

// The same request once more, after the gap; unless the caller has dropped or replaced the
// read meanwhile.
void LineMaster::again() {
    if (state_ != State::Idle || !read_) {
        return;
    }
    --retriesLeft_;
    waitForGap();
}

} // namespace acquisition
