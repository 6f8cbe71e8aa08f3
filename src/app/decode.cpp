#include "app/decode.h"

#include "modbus/rx4480k.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace app {

namespace {

constexpr int kBoxes = rx4480k::kReadings;

// Far enough below 0 to drop every register of any reply, yet safe to count up from.
constexpr std::int64_t kFarBelow = std::numeric_limits<std::int64_t>::min() / 4;

} // namespace

std::string formatReading(std::uint16_t value, const numtext::NumberFormat& format) {
    const std::optional<int> reading = rx4480k::readingHundredths(value);
    return reading ? numtext::formatHundredths(*reading, format) : "0";
}

std::int64_t firstBoxIndex(std::string_view startText, const numtext::NumberFormat& format) {
    const auto start = numtext::parseNumber(startText, format);
    if (!start) {
        return 0;
    }
    const double whole = std::floor(*start);
    // Past the last channel the first box would be past the last: the window starts at 0.
    if (whole > rx4480k::kChannels) {
        return 0;
    }
    if (whole < -1e15) {
        return kFarBelow;
    }
    return rx4480k::firstReading(static_cast<std::int64_t>(whole));
}

DecodedReply decodeReadReply(std::span<const std::uint8_t> reply, int expectedLength,
                             std::int64_t firstIndex, const numtext::NumberFormat& format) {
    DecodedReply decoded;
    const std::int64_t lastByte = std::int64_t{expectedLength} - 3;
    const auto received = static_cast<std::int64_t>(reply.size());
    // Clamped so that counting up one per register cannot overflow.
    std::int64_t index = firstIndex < kFarBelow ? kFarBelow : firstIndex;
    for (std::int64_t i = 3; i <= lastByte && i + 1 < received; i += 2) {
        // i < received: it fits size_t on a 32-bit target too.
        const auto at = static_cast<std::size_t>(i);
        const auto value = static_cast<std::uint16_t>(reply[at] * 256 + reply[at + 1]);
        if (value == rx4480k::kNoReading) {
            ++decoded.noReadings;
        }
        if (index >= 0 && index < kBoxes) {
            decoded.boxes.push_back({static_cast<int>(index), formatReading(value, format)});
            decoded.readings[static_cast<std::size_t>(index)] = rx4480k::readingHundredths(value);
        }
        if (index < kBoxes) {
            ++index;
        }
    }
    return decoded;
}

} // namespace app
