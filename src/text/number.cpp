#include "number.h"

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

} // namespace

std::optional<double> parseNumber(std::string_view text, const NumberFormat& format) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }

    std::string_view rest = text;
    const bool negative = consumeSign(rest, format);
    const std::string_view whole = takeDigits(rest);
    std::string_view fraction;
    if (consume(rest, format.decimal)) {
        fraction = takeDigits(rest);
    }
    if (whole.empty() && fraction.empty()) {
        return std::nullopt;
    }

    bool exponentNegative = false;
    std::string_view exponent;
    if (!rest.empty() && (rest.front() == 'e' || rest.front() == 'E')) {
        rest.remove_prefix(1);
        exponentNegative = consumeSign(rest, format);
        exponent = takeDigits(rest);
        if (exponent.empty()) {
            return std::nullopt;
        }
    }
    if (!rest.empty()) {
        return std::nullopt;
    }

    // The C locale's spelling, which from_chars reads whatever locale is in force.
    std::string normalised;
    normalised.reserve(whole.size() + fraction.size() + exponent.size() + 4);
    if (negative) {
        normalised += '-';
    }
    normalised += whole.empty() ? std::string_view("0") : whole;
    if (!fraction.empty()) {
        normalised += '.';
        normalised += fraction;
    }
    if (!exponent.empty()) {
        normalised += 'e';
        if (exponentNegative) {
            normalised += '-';
        }
        normalised += exponent;
    }

    double value = 0.0;
    const char* const first = normalised.data();
    const char* const last = first + normalised.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range) {
        // Out of range with a nonzero digit: decide overflow or underflow from the decimal
        // position of the first significant digit.
        std::int64_t exp10 = 0;
        for (char c : exponent) {
            exp10 = exp10 < 1'000'000'000 ? exp10 * 10 + (c - '0') : exp10;
        }
        if (exponentNegative) {
            exp10 = -exp10;
        }
        const std::size_t wholeStart = whole.find_first_not_of('0');
        std::int64_t lead = 0;
        if (wholeStart != std::string_view::npos) {
            lead = static_cast<std::int64_t>(whole.size() - wholeStart) - 1;
        } else if (const std::size_t fractionStart = fraction.find_first_not_of('0');
                   fractionStart != std::string_view::npos) {
            lead = -static_cast<std::int64_t>(fractionStart) - 1;
        }
        if (lead + exp10 > 0) {
            return std::nullopt;
        }
        return negative ? -0.0 : 0.0;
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

std::string formatHundredths(int hundredths, const numtext::NumberFormat& format) {
    // Whole hundredths, so the text is exact.
    const int magnitude = std::abs(hundredths);
    const int fraction = magnitude % 100;
    std::string text;
    if (hundredths < 0) {
        text += format.minus;
    }
    text += std::to_string(magnitude / 100);
    text += format.decimal;
    text += static_cast<char>('0' + fraction / 10);
    text += static_cast<char>('0' + fraction % 10);
    return text;
}

} // namespace numtext
