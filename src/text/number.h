#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace numtext {

// The blanks and digits of typed and stored numbers: ASCII only, whatever the C locale says.
constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A whole decimal number that is the whole text and lies within low..high, as options and
// lists take it: no blanks, no '+'; a '-' only for a signed T.
template <typename T> std::optional<T> wholeNumberIn(std::string_view text, T low, T high) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// The separators of the user's locale, as UTF-8 text.
struct NumberFormat {
    std::string decimal = ".";
    std::string minus = "-";
};

// A number as the operator types it into a box: optional blanks, an optional sign, digits with
// at most one decimal separator, an optional exponent, optional blanks. Anything else, an empty
// text and a value beyond the range of a double give no number.
std::optional<double> parseNumber(std::string_view text, const NumberFormat& format = {});

// The nearest whole number, a half going to the even neighbour (2.5 gives 2, 3.5 gives 4),
// whatever the floating-point rounding mode in force.
double roundHalfEven(double value);

// A reading in hundredths as "#0.00" with the format's separators: -100 gives "-1.00".
std::string formatHundredths(int hundredths, const NumberFormat& format = {});

// The same with a point and a hyphen, whatever the locale, appended to `out`: the form of
// files and messages, made without a text of its own.
void appendHundredths(std::string& out, int hundredths);

} // namespace numtext
