#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// RTU frames as values: built, checked and measured here, sent and received elsewhere.
namespace modbus {

constexpr std::size_t kCrcLength = 2;

// The CRC of the bytes as it goes on the line: the low-order byte first.
std::array<std::uint8_t, kCrcLength> crcBytes(std::span<const std::uint8_t> bytes);

// The bytes followed by their CRC.
std::vector<std::uint8_t> withCrc(std::span<const std::uint8_t> bytes);

// Writes the CRC of all but the last two bytes into the last two; a frame shorter than two
// bytes is left alone.
void putCrc(std::span<std::uint8_t> frame);

// True when at least one byte precedes the last two and those are the CRC of the others.
bool hasValidCrc(std::span<const std::uint8_t> frame);

constexpr std::uint8_t kReadHoldingRegisters = 3;
constexpr std::uint8_t kReadInputRegisters = 4;
// Most registers one read may ask for, so that the reply fits in 256 bytes.
constexpr std::uint16_t kMaxReadCount = 125;

// A request: station, function, start and count (high byte first), CRC.
constexpr std::size_t kRequestLength = 8;
using Frame = std::array<std::uint8_t, kRequestLength>;

struct RegisterRead {
    std::uint8_t station = 0;
    std::uint8_t function = kReadHoldingRegisters;
    std::uint16_t start = 0;
    std::uint16_t count = 0;

    bool operator==(const RegisterRead&) const = default;
};

// The request with its CRC.
Frame requestFrame(const RegisterRead& read);

// The fields of an eight-byte request whose CRC holds; whatever its function.
std::optional<RegisterRead> parseRequest(std::span<const std::uint8_t> frame);

// Station, function, byte count, two bytes per register, CRC.
constexpr std::size_t expectedReplyLength(std::size_t count) {
    return count * 2 + 5;
}

// Station, function with its high bit set, exception code, CRC.
constexpr std::uint8_t kExceptionBit = 0x80;
constexpr std::size_t kExceptionReplyLength = 5;

// Exception codes the tool tells apart: the server is busy with a long command, and a
// gateway's own answers, that it has no path to the unit or that the unit did not answer.
constexpr std::uint8_t kServerBusy = 0x06;
constexpr std::uint8_t kGatewayPathUnavailable = 0x0A;
constexpr std::uint8_t kGatewayTargetNoAnswer = 0x0B;

// True once the second byte received is the request's function with the exception bit.
bool isExceptionReply(const RegisterRead& request, std::span<const std::uint8_t> received);

// The length the reply to `request` will have, judged from what has arrived of it: an
// exception's once its second byte has the exception bit, else the read's.
std::size_t replyLength(const RegisterRead& request, std::span<const std::uint8_t> received);

enum class ReplyStatus {
    Ok,
    Short,     // fewer bytes than the reply needs
    Long,      // more bytes than the reply has
    Crc,       // the CRC does not match
    Exception, // a valid exception reply; its code is in ReplyCheck::exceptionCode
    WrongStation,
    WrongFunction,
    WrongByteCount,
};

struct ReplyCheck {
    ReplyStatus status = ReplyStatus::Short;
    std::uint8_t exceptionCode = 0;     // with Exception
    std::span<const std::uint8_t> data; // with Ok: the register bytes, two per register
};

// Judges a complete reply to `request`, in this order: length, CRC, station, exception,
// function, byte count. `data` views `reply`.
ReplyCheck checkReadReply(const RegisterRead& request, std::span<const std::uint8_t> reply);

} // namespace modbus
