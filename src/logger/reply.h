#pragma once

#include "record.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace logger {

using Bytes = std::vector<std::uint8_t>;

// Station, function, start and count, high byte first, then the CRC.
Bytes readRequest(std::uint8_t station, std::uint8_t function, std::uint16_t start,
                  std::uint16_t count);

// FA 25 02 00 00 01 with its CRC, answered by FA 25 01 <station> <CRC>.
Bytes addressQuery();
constexpr std::size_t kAddressReplyLength = 6;

// When the bytes received so far make a whole reply: `length` bytes, or 5 when `function` is
// given and the second byte is that function with 0x80 set (an exception).
struct ReplyShape {
    std::size_t length = 0;
    std::optional<std::uint8_t> function;
};
bool replyComplete(const ReplyShape& shape, std::span<const std::uint8_t> bytes);

// Station, function, 2n, n registers, CRC.
ReplyShape readReplyShape(std::uint8_t function, std::uint16_t count);

struct ReadReply {
    Status status = Status::Timeout;
    std::vector<std::uint16_t> registers; // only for Ok
    std::uint8_t exceptionCode = 0;       // only for Exception
};

// The reply to a read of `count` registers, as the master cut it (at its length or at the
// silence after it); nothing received is a timeout.
ReadReply checkReadReply(std::span<const std::uint8_t> reply, std::uint8_t station,
                         std::uint8_t function, std::uint16_t count);

// The station named by an answer to the address query; none for anything else.
std::optional<int> checkAddressReply(std::span<const std::uint8_t> reply);

// The readings that registers read from `start` hold. The module's map: start 0 and 1 both
// begin at channel 1's temperature, start s at channel s's; registers past channel 12 drop.
std::array<std::optional<int>, kReadings> readingsOf(std::span<const std::uint16_t> registers,
                                                     std::uint16_t start);

} // namespace logger
