#pragma once

#include "modbus/rx4480k.h"
#include "text/number.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace app {

// A register's reading as "#0.00"; "0" for no reading.
std::string formatReading(std::uint16_t value, const numtext::NumberFormat& format);

// Index of the box that the first register of a reply goes to, from the start address text
// as it stands when the reply arrives. May be negative: those registers are dropped.
std::int64_t firstBoxIndex(std::string_view startText, const numtext::NumberFormat& format);

struct BoxUpdate {
    int index; // 0..rx4480k::kReadings - 1
    std::string text;

    bool operator==(const BoxUpdate&) const = default;
};

struct DecodedReply {
    std::vector<BoxUpdate> boxes; // in register order
    int noReadings = 0;           // registers holding no reading, dropped ones included
    // The boxes' readings in hundredths, for the trend: none for a box the reply did not
    // reach or a register holding no reading.
    rx4480k::Readings readings{};
};

// Registers by position: register k at bytes 3 + 2k and 4 + 2k, as many as expectedLength
// (2n + 5) gives, but never beyond the bytes received.
DecodedReply decodeReadReply(std::span<const std::uint8_t> reply, int expectedLength,
                             std::int64_t firstIndex, const numtext::NumberFormat& format);

} // namespace app
