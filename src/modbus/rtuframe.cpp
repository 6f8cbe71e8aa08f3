/*
 * Builds read requests and judges the replies to them. Both directions share crcBytes, which fixes
 * the byte order of the CRC: putCrc writes its result and hasValidCrc compares against it.
 * checkReadReply first gets the length to expect from replyLength, then lets each test rely on
 * those before it, and hands back a view of the register bytes only when all have passed.
 */
#include "modbus/rtuframe.h"

#include "modbus/crc16.h"

#include <algorithm>

namespace modbus {

namespace {

std::uint8_t high(std::uint16_t value) {
    return static_cast<std::uint8_t>(value >> 8);
}

std::uint8_t low(std::uint16_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

ReplyCheck judged(ReplyStatus status, std::uint8_t exceptionCode = 0,
                  std::span<const std::uint8_t> data = {}) {
    ReplyCheck check;
    check.status = status;
    check.exceptionCode = exceptionCode;
    check.data = data;
    return check;
}

} // namespace

std::array<std::uint8_t, kCrcLength> crcBytes(std::span<const std::uint8_t> bytes) {
    const std::uint16_t crc = crc16(bytes);
    return {low(crc), high(crc)};
}

std::vector<std::uint8_t> withCrc(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> frame(bytes.begin(), bytes.end());
    // The two bytes added here are placeholders that putCrc overwrites.
    frame.resize(bytes.size() + kCrcLength);
    putCrc(frame);
    return frame;
}

void putCrc(std::span<std::uint8_t> frame) {
    if (frame.size() < kCrcLength) {
        return;
    }
    const auto crc = crcBytes(frame.first(frame.size() - kCrcLength));
    std::copy(crc.begin(), crc.end(), frame.end() - kCrcLength);
}

bool hasValidCrc(std::span<const std::uint8_t> frame) {
    // Exactly two bytes are refused as well, since they would be a CRC over nothing.
    if (frame.size() <= kCrcLength) {
        return false;
    }
    const auto crc = crcBytes(frame.first(frame.size() - kCrcLength));
    return std::equal(crc.begin(), crc.end(), frame.end() - kCrcLength);
}

Frame requestFrame(const RegisterRead& read) {
    // The six fields leave the last two elements zero until putCrc fills them.
    Frame frame = {read.station,    read.function,    high(read.start),
                   low(read.start), high(read.count), low(read.count)};
    putCrc(frame);
    return frame;
}

std::optional<RegisterRead> parseRequest(std::span<const std::uint8_t> frame) {
    if (frame.size() != kRequestLength || !hasValidCrc(frame)) {
        return std::nullopt;
    }
    // The high byte comes first: 0x01 and 0x2C give 300. The shift works in int, hence the cast
    // back to 16 bits.
    return RegisterRead{frame[0], frame[1], static_cast<std::uint16_t>(frame[2] << 8 | frame[3]),
                        static_cast<std::uint16_t>(frame[4] << 8 | frame[5])};
}

bool isExceptionReply(const RegisterRead& request, std::span<const std::uint8_t> received) {
    return received.size() >= 2 && received[1] == (request.function | kExceptionBit);
}

std::size_t replyLength(const RegisterRead& request, std::span<const std::uint8_t> received) {
    // An exception to another function is still five bytes long.
    const bool exception = received.size() >= 2 && (received[1] & kExceptionBit) != 0;
    // A read of 10 registers expects 25 bytes, an exception 5. Before the second byte is in, the
    // read's length is assumed, so the result can shrink as bytes arrive.
    return exception ? kExceptionReplyLength : expectedReplyLength(request.count);
}

ReplyCheck checkReadReply(const RegisterRead& request, std::span<const std::uint8_t> reply) {
    const std::size_t length = replyLength(request, reply);
    // The expected length is at least five, so once this test has passed, the indexes 0 to 2 used
    // below exist.
    if (reply.size() < length) {
        return judged(ReplyStatus::Short);
    }
    if (reply.size() > length) {
        return judged(ReplyStatus::Long);
    }
    if (!hasValidCrc(reply)) {
        return judged(ReplyStatus::Crc);
    }
    if (reply[0] != request.station) {
        return judged(ReplyStatus::WrongStation);
    }
    if (isExceptionReply(request, reply)) {
        return judged(ReplyStatus::Exception, reply[2]);
    }
    // An exception to another function also ends here, because isExceptionReply matches only the
    // function asked for.
    if (reply[1] != request.function) {
        return judged(ReplyStatus::WrongFunction);
    }
    // The five others are station, function, byte count and the two CRC bytes: 25 bytes leave 20
    // of data.
    const std::size_t dataLength = length - 5;
    if (reply[2] != dataLength) {
        return judged(ReplyStatus::WrongByteCount);
    }
    // The view starts past the three header bytes and is valid only as long as the caller's reply
    // buffer.
    return judged(ReplyStatus::Ok, 0, reply.subspan(3, dataLength));
}

} // namespace modbus
