#pragma once

#include "modbus/rtuframe.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The RX4480K module's facts: what its registers hold and how, and its address query. The
// window, the logger and the simulator all read the module through these and nothing else.
namespace rx4480k {

// One of the quantities each channel measures, with the names the outputs give it.
struct Quantity {
    std::string_view name;  // "temperature": topics, Home Assistant's device class, fields
    std::string_view key;   // "t": CSV columns t1.., the rows' and the page's JSON, calibration
    std::string_view unit;  // "℃", as the window and the page show it
    std::string_view plain; // "°C", as Home Assistant wants it
};

// The module as a whole, one value: every count and rule below is derived from it.
struct Module {
    int channels;
    // One register per quantity, channel by channel in this order: t1, h1, t2, h2, ...
    std::array<Quantity, 2> quantities;
    // Readings are whole 1/perUnit of their unit: hundredths of ℃ or %RH.
    int perUnit;
    // A register holding this has no reading (no sensor on the channel).
    std::uint16_t noReading;
    // Up to this a register is its reading; above it the reading is negative, value - 65536
    // (65436 is -1.00).
    std::uint16_t largestPositive;
};

inline constexpr Module kModule = {
    .channels = 12,
    .quantities = {{{"temperature", "t", "℃", "°C"}, {"humidity", "h", "%RH", "%"}}},
    .perUnit = 100,
    .noReading = 65535,
    .largestPositive = 20000,
};

constexpr int kChannels = kModule.channels;
constexpr int kQuantities = static_cast<int>(kModule.quantities.size());
// Indices into kModule.quantities, for what tells the two apart.
constexpr int kTemperature = 0;
constexpr int kHumidity = 1;
static_assert(kModule.quantities[kTemperature].key == "t" &&
              kModule.quantities[kHumidity].key == "h");
constexpr const Quantity& quantity(int q) {
    return kModule.quantities[static_cast<std::size_t>(q)];
}
constexpr int kReadings = kQuantities * kChannels;
constexpr std::uint16_t kRegisters = kReadings;
constexpr int kPerUnit = kModule.perUnit;
constexpr std::uint16_t kNoReading = kModule.noReading;
constexpr std::uint16_t kLargestPositive = kModule.largestPositive;

// A reading of every register, in register order, in hundredths; none for no reading.
using Readings = std::array<std::optional<int>, kReadings>;

// Reading i (0 is t1, 1 is h1, ...): its channel from 1, its quantity, and whether it is a
// temperature.
constexpr int channelOf(int reading) {
    return reading / kQuantities + 1;
}
constexpr int quantityOf(int reading) {
    return reading % kQuantities;
}
constexpr bool isTemperature(int reading) {
    return quantityOf(reading) == kTemperature;
}
// The reading of quantity q of channel c (0 is channel 1), as an index into Readings.
constexpr std::size_t readingAt(int channel, int quantity) {
    return static_cast<std::size_t>(channel * kQuantities + quantity);
}

// The reading in hundredths; nothing for no reading. 20001 gives -455.35, not 200.01.
std::optional<int> readingHundredths(std::uint16_t value);

// The register value of a reading in hundredths, as the module keeps it.
std::uint16_t registerValue(int hundredths);

// Which reading (0 is t1, 1 is h1, ...) the register at `start` holds: start s holds
// channel s's first reading, and start 0 the same as start 1. Beyond the map for other starts.
constexpr std::int64_t firstReading(std::int64_t start) {
    return start == 0 ? 0 : kQuantities * (start - 1);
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
