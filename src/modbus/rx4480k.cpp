/*
 * Converts register values to signed hundredths and back, and builds and checks the six-byte reply
 * that tells a module's station.
 */
#include "modbus/rx4480k.h"

#include <algorithm>

namespace rx4480k {

namespace {

constexpr std::array<std::uint8_t, 3> kAddressReplyHead = {0xFA, 0x25, 0x01};

} // namespace

std::optional<int> readingHundredths(std::uint16_t value) {
    // This test comes before the sign rule, which would make 65535 a reading of -0.01.
    if (value == kNoReading) {
        return std::nullopt;
    }
    return value <= kLargestPositive ? int{value} : int{value} - 65536;
}

std::uint16_t registerValue(int hundredths) {
    return static_cast<std::uint16_t>(hundredths < 0 ? hundredths + 65536 : hundredths);
}

AddressReply addressReply(std::uint8_t station) {
    AddressReply reply = {kAddressReplyHead[0], kAddressReplyHead[1], kAddressReplyHead[2],
                          station};
    modbus::putCrc(reply);
    return reply;
}

std::optional<std::uint8_t> addressReplyStation(std::span<const std::uint8_t> reply) {
    // The length is checked first, so the comparison and reply[3] stay within the span.
    if (reply.size() != kAddressReplyLength || !modbus::hasValidCrc(reply) ||
        !std::equal(kAddressReplyHead.begin(), kAddressReplyHead.end(), reply.begin())) {
        return std::nullopt;
    }
    return reply[3];
}

} // namespace rx4480k
