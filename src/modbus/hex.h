#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace modbus {

// Two upper-case hex digits: 0x0A gives "0A".
std::string hexByte(std::uint8_t byte);

// "01 03 " : each byte followed by one blank, as the command box shows a frame sent.
std::string hexFollowedByBlanks(std::span<const std::uint8_t> bytes);

// " 01 03" : each byte preceded by one blank, as the reply box shows bytes received.
std::string hexPrecededByBlanks(std::span<const std::uint8_t> bytes);

} // namespace modbus
