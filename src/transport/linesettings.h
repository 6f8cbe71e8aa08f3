#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace transport {

enum class Parity { None, Even, Odd, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

// The rate a line runs at when nothing says otherwise.
constexpr std::int32_t kDefaultRate = 9600;

struct LineSettings {
    std::int32_t baud = kDefaultRate;
    Parity parity = Parity::None;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;
    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// "19200,N,8,1": baud rate, parity (N, E, O, M, S), data bits (5..8), stop bits (1, 1.5, 2).
// No value for a malformed string or a rate that cannot work (0, negative).
std::optional<LineSettings> parseLineSettings(std::string_view text);

// A baud rate in plain decimal digits, above 0; no value for anything else.
std::optional<std::int32_t> parseBaudRate(std::string_view text);

// The inverse of parseLineSettings, parity as a capital letter: "19200,N,8,1".
std::string formatLineSettings(const LineSettings& settings);

// The string the tool applies for a rate: the decimal digits followed by ",N,8,1".
std::string settingsForRate(std::int32_t rate);

} // namespace transport
