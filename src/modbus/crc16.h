#pragma once

#include <cstdint>
#include <span>

namespace modbus {

// CRC-16/MODBUS over the given bytes: polynomial 0x8005 processed reflected (0xA001),
// initial value 0xFFFF, no final xor. The low-order byte goes first on the line.
std::uint16_t crc16(std::span<const std::uint8_t> bytes);

} // namespace modbus
