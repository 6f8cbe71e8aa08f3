/*
 * Writes bytes as hex text, one digit from kDigits for each half byte, the high half first.
 */
#include "modbus/hex.h"

namespace modbus {

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";
}

std::string hexByte(std::uint8_t byte) {
    return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

std::string hexFollowedByBlanks(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Two digits and a blank make three characters a byte, so one allocation holds the whole text.
    text.reserve(bytes.size() * 3);
    for (std::uint8_t byte : bytes) {
        text += hexByte(byte);
        text += ' ';
    }
    return text;
}

std::string hexPrecededByBlanks(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::uint8_t byte : bytes) {
        text += ' ';
        text += hexByte(byte);
    }
    return text;
}

} // namespace modbus
