#include "text/number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace numtext {

namespace {

bool consume(std::string_view& rest, std::string_view token) {
    if (token.empty() || !rest.starts_with(token)) {
        return false;
    }
    rest.remove_prefix(token.size());
    return true;
}

// Returns true for a minus; leaves rest untouched when there is no sign.
bool consumeSign(std::string_view& rest, const NumberFormat& format) {
    if (consume(rest, "+")) {
        return false;
    }
    if (consume(rest, "-")) {
        return true;
    }
    return format.minus != "-" && consume(rest, format.minus);
}

std::string_view takeDigits(std::string_view& rest) {
    std::size_t n = 0;
    while (n < rest.size() && isDigit(rest[n])) {
        ++n;
    }
    const std::string_view digits = rest.substr(0, n);
    rest.remove_prefix(n);
    return digits;
}

// A number's parts as typed: the digits around the separator, the exponent's digits, signs.
struct Parts {
    bool negative = false;
    std::string_view whole, fraction;
    bool exponentNegative = false;
    std::string_view exponent;
};

std::optional<Parts> split(std::string_view text, const NumberFormat& format) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    Parts parts;
    parts.negative = consumeSign(text, format);
    parts.whole = takeDigits(text);
    if (consume(text, format.decimal)) {
        parts.fraction = takeDigits(text);
    }
    if (parts.whole.empty() && parts.fraction.empty()) {
        return std::nullopt;
    }
    if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
        text.remove_prefix(1);
        parts.exponentNegative = consumeSign(text, format);
        parts.exponent = takeDigits(text);
        if (parts.exponent.empty()) {
            return std::nullopt;
        }
    }
    if (!text.empty()) {
        return std::nullopt;
    }
    return parts;
}

// The C locale's spelling, which from_chars reads whatever locale is in force.
std::string normalised(const Parts& parts) {
    std::string text;
    text.reserve(parts.whole.size() + parts.fraction.size() + parts.exponent.size() + 4);
    if (parts.negative) {
        text += '-';
    }
    text += parts.whole.empty() ? std::string_view("0") : parts.whole;
    if (!parts.fraction.empty()) {
        text += '.';
        text += parts.fraction;
    }
    if (!parts.exponent.empty()) {
        text += 'e';
        if (parts.exponentNegative) {
            text += '-';
        }
        text += parts.exponent;
    }
    return text;
}

// Out of range with a nonzero digit: overflow (none) or underflow (a signed zero), decided by
// the decimal position of the first significant digit.
std::optional<double> outOfRange(const Parts& parts) {
    std::int64_t exp10 = 0;
    for (char c : parts.exponent) {
        exp10 = exp10 < 1'000'000'000 ? exp10 * 10 + (c - '0') : exp10;
    }
    if (parts.exponentNegative) {
        exp10 = -exp10;
    }
    const std::size_t wholeStart = parts.whole.find_first_not_of('0');
    std::int64_t lead = 0;
    if (wholeStart != std::string_view::npos) {
        lead = static_cast<std::int64_t>(parts.whole.size() - wholeStart) - 1;
    } else if (const std::size_t fractionStart = parts.fraction.find_first_not_of('0');
               fractionStart != std::string_view::npos) {
        lead = -static_cast<std::int64_t>(fractionStart) - 1;
    }
    if (lead + exp10 > 0) {
        return std::nullopt;
    }
    return parts.negative ? -0.0 : 0.0;
}

} // namespace

std::optional<double> parseNumber(std::string_view text, const NumberFormat& format) {
    const std::optional<Parts> parts = split(text, format);
    if (!parts) {
        return std::nullopt;
    }
    const std::string spelled = normalised(*parts);
    double value = 0.0;
    const char* const first = spelled.data();
    const char* const last = first + spelled.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range) {
        return outOfRange(*parts);
    }
    if (error != std::errc() || end != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

double roundHalfEven(double value) {
    const double below = std::floor(value);
    const double diff = value - below; // exact: both lie within one unit of each other
    if (diff > 0.5) {
        return below + 1.0;
    }
    if (diff < 0.5) {
        return below;
    }
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

namespace {

// Whole hundredths, so the text is exact.
void appendMagnitude(std::string& out, int magnitude, std::string_view decimal) {
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, magnitude / 100).ptr;
    out.append(digits, end);
    out += decimal;
    out += static_cast<char>('0' + magnitude % 100 / 10);
    out += static_cast<char>('0' + magnitude % 10);
}

} // namespace

std::string formatHundredths(int hundredths, const numtext::NumberFormat& format) {
    std::string text;
    if (hundredths < 0) {
        text += format.minus;
    }
    appendMagnitude(text, std::abs(hundredths), format.decimal);
    return text;
}

void appendHundredths(std::string& out, int hundredths) {
    if (hundredths < 0) {
        out += '-';
    }
    appendMagnitude(out, std::abs(hundredths), ".");
}

} // namespace numtext
