#pragma once

#include "modbus/rtuframe.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The RX4480K module's facts: what its registers hold and how, and its address query. The
// window, the logger and the simulator all read the module through these and nothing else.
namespace rx4480k {

constexpr int kChannels = 12;
// One register per reading, channel by channel: t1, h1, t2, h2, ... t12, h12.
constexpr int kReadings = 2 * kChannels;
constexpr std::uint16_t kRegisters = kReadings;
// Reading i (0 is t1, 1 is h1, ...): its channel, 1 to 12, and whether it is a temperature.
constexpr int channelOf(int reading) {
    return reading / 2 + 1;
}
constexpr bool isTemperature(int reading) {
    return reading % 2 == 0;
}

// A register holding this has no reading (no sensor on the channel).
constexpr std::uint16_t kNoReading = 65535;
// Readings are hundredths of ℃ or %RH: up to this they are as they stand, above it they are
// negative, value - 65536 (65436 is -1.00).
constexpr std::uint16_t kLargestPositive = 20000;

// The reading in hundredths; nothing for no reading. 20001 gives -455.35, not 200.01.
std::optional<int> readingHundredths(std::uint16_t value);

// The register value of a reading in hundredths, as the module keeps it.
std::uint16_t registerValue(int hundredths);

// Which reading (0 is t1, 1 is h1, ...) the register at `start` holds: start s holds
// reading 2(s - 1), and start 0 the same as start 1. Beyond the map for other starts.
constexpr std::int64_t firstReading(std::int64_t start) {
    return start == 0 ? 0 : 2 * (start - 1);
}

// The address query: every module answers it whatever its station, with FA 25 01 <station>
// and the CRC.
constexpr modbus::Frame kAddressQuery = {0xFA, 0x25, 0x02, 0x00, 0x00, 0x01, 0x99, 0xFE};
constexpr std::size_t kAddressReplyLength = 6;
using AddressReply = std::array<std::uint8_t, kAddressReplyLength>;
AddressReply addressReply(std::uint8_t station);

// The station an address reply gives; none unless it is exactly one with a valid CRC.
std::optional<std::uint8_t> addressReplyStation(std::span<const std::uint8_t> reply);

} // namespace rx4480k
