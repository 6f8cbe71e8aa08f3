/*
 * Turns the reply to a register read into texts for numbered boxes. The typed start gives the
 * index of the first register, which may lie below box 0; decoding counts up from there, and
 * registers outside the boxes yield no text but still count when they hold no reading.
 */
#include "decode.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace acquisition {

namespace {

constexpr int kBoxes = 24;

// Far enough below 0 to drop every register of any reply, yet safe to count up from.
constexpr std::int64_t kFarBelow = std::numeric_limits<std::int64_t>::min() / 4;

} // namespace

// Values up to 20000 stand as they are and larger ones are negative in two's complement: 65486
// becomes -50, shown as -0.50. The no-reading value must be tested first, or it would pass for a
// number.
std::optional<int> readingHundredths(std::uint16_t value) {
    if (value == kNoReading) {
        return std::nullopt;
    }
    return value <= 20000 ? int{value} : int{value} - 65536;
}

std::string formatReading(std::uint16_t value, const modbus::NumberFormat& format) {
    const std::optional<int> reading = readingHundredths(value);
    return reading ? formatHundredths(*reading, format) : "0";
}

std::string formatHundredths(int hundredths, const modbus::NumberFormat& format) {
    // Whole hundredths, so the text is exact.
    const int magnitude = std::abs(hundredths);
    const int fraction = magnitude % 100;
    std::string text;
    // The sign is written separately because the whole part can be 0: -5 gives a minus, then 0,
    // the decimal sign and 05.
    if (hundredths < 0) {
        text += format.minus;
    }
    text += std::to_string(magnitude / 100);
    text += format.decimal;
    text += static_cast<char>('0' + fraction / 10);
    text += static_cast<char>('0' + fraction % 10);
    return text;
}

// Two boxes per whole step, counted from 1: 3 gives 4, 12.7 gives 22, and -1 gives -4. Text that
// is no number gives 0.
std::int64_t firstBoxIndex(std::string_view startText, const modbus::NumberFormat& format) {
    const auto start = modbus::parseNumber(startText, format);
    if (!start) {
        return 0;
    }
    const double whole = std::floor(*start);
    // From 13 on the first box would be 24 or beyond.
    if (whole == 0.0 || whole >= 13.0) {
        return 0;
    }
    // Casting a double beyond the range of int64 is undefined, so huge negatives stop here.
    if (whole < -1e15) {
        return kFarBelow;
    }
    return (static_cast<std::int64_t>(whole) - 1) * 2;
}

DecodedReply decodeReadReply(std::span<const std::uint8_t> reply, int expectedLength,
                             std::int64_t firstIndex, const modbus::NumberFormat& format) {
    DecodedReply decoded;
    // Data starts at byte 3 and ends before the two CRC bytes: length 9 gives 6, so registers
    // start at bytes 3 and 5. A shorter reply ends the loop at its last whole register.
    const std::int64_t lastByte = std::int64_t{expectedLength} - 3;
    const auto received = static_cast<std::int64_t>(reply.size());
    // Clamped so that counting up one per register cannot overflow.
    std::int64_t index = firstIndex < kFarBelow ? kFarBelow : firstIndex;
    for (std::int64_t i = 3; i <= lastByte && i + 1 < received; i += 2) {
        const auto value = static_cast<std::uint16_t>(reply[i] * 256 + reply[i + 1]);
        if (value == kNoReading) {
            ++decoded.noReadings;
        }
        if (index >= 0 && index < kBoxes) {
            decoded.boxes.push_back({static_cast<int>(index), formatReading(value, format)});
        }
        if (index < kBoxes) {
            ++index;
        }
    }
    return decoded;
}

} // namespace acquisition
