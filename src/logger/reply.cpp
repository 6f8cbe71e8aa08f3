#include "reply.h"

#include "crc16.h"
#include "decode.h"

namespace logger {

namespace {

void appendCrc(Bytes& frame) {
    const std::uint16_t crc = modbus::crc16(frame);
    // The low-order byte of the CRC goes first.
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

bool crcMatches(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3) {
        return false;
    }
    const std::uint16_t crc = modbus::crc16(frame.first(frame.size() - 2));
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

constexpr std::size_t kExceptionLength = 5;
constexpr std::uint8_t kExceptionBit = 0x80;

} // namespace

Bytes readRequest(std::uint8_t station, std::uint8_t function, std::uint16_t start,
                  std::uint16_t count) {
    Bytes frame = {station,
                   function,
                   static_cast<std::uint8_t>(start >> 8),
                   static_cast<std::uint8_t>(start & 0xFF),
                   static_cast<std::uint8_t>(count >> 8),
                   static_cast<std::uint8_t>(count & 0xFF)};
    appendCrc(frame);
    return frame;
}

Bytes addressQuery() {
    Bytes frame = {0xFA, 0x25, 0x02, 0x00, 0x00, 0x01};
    appendCrc(frame);
    return frame;
}

ReplyShape readReplyShape(std::uint8_t function, std::uint16_t count) {
    return {std::size_t{count} * 2 + 5, function};
}

bool replyComplete(const ReplyShape& shape, std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= shape.length) {
        return true;
    }
    return shape.function && bytes.size() >= kExceptionLength &&
           bytes[1] == (*shape.function | kExceptionBit);
}

ReadReply checkReadReply(std::span<const std::uint8_t> reply, std::uint8_t station,
                         std::uint8_t function, std::uint16_t count) {
    ReadReply result;
    if (reply.empty()) {
        return result;
    }
    const std::size_t length = readReplyShape(function, count).length;
    if (reply.size() == kExceptionLength && reply[1] == (function | kExceptionBit)) {
        if (!crcMatches(reply)) {
            result.status = Status::Crc;
        } else if (reply[0] != station) {
            result.status = Status::Invalid;
        } else {
            result.status = Status::Exception;
            result.exceptionCode = reply[2];
        }
        return result;
    }
    if (reply.size() < length) {
        result.status = Status::Short;
        return result;
    }
    if (reply.size() > length || !crcMatches(reply)) {
        result.status = Status::Crc;
        return result;
    }
    if (reply[0] != station || reply[1] != function || reply[2] != count * 2) {
        result.status = Status::Invalid;
        return result;
    }
    result.status = Status::Ok;
    for (std::size_t i = 3; i + 3 < length; i += 2) {
        result.registers.push_back(static_cast<std::uint16_t>(reply[i] << 8 | reply[i + 1]));
    }
    return result;
}

std::optional<int> checkAddressReply(std::span<const std::uint8_t> reply) {
    if (reply.size() != kAddressReplyLength || reply[0] != 0xFA || reply[1] != 0x25 ||
        reply[2] != 0x01 || !crcMatches(reply)) {
        return std::nullopt;
    }
    return reply[3];
}

std::array<std::optional<int>, kReadings> readingsOf(std::span<const std::uint16_t> registers,
                                                     std::uint16_t start) {
    std::array<std::optional<int>, kReadings> readings{};
    const std::size_t first = 2 * (std::size_t{start == 0 ? std::uint16_t{1} : start} - 1);
    for (std::size_t r = 0; r < registers.size() && first + r < readings.size(); ++r) {
        readings[first + r] = acquisition::readingHundredths(registers[r]);
    }
    return readings;
}

} // namespace logger
