// Number parsing against strtod on the same text in the C locale's spelling, and the rounding
// rule against nearbyint in the default rounding mode (ties to even), in every rounding mode.
#include "text/number.h"
#include "input.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

const numtext::NumberFormat kFormats[] = {
    {".", "-"}, {",", "-"}, {",", "\xE2\x88\x92"}, {"\xD9\xAB", "\xE2\x88\x92"}};

bool isDigitChar(char c) {
    return c >= '0' && c <= '9';
}

// The text with the format's separators spelled as in C; nothing for any other character.
std::optional<std::string> cSpelling(std::string_view text, const numtext::NumberFormat& format) {
    std::string out;
    while (!text.empty()) {
        if (text.starts_with(format.decimal)) {
            out += '.';
            text.remove_prefix(format.decimal.size());
        } else if (text.starts_with(format.minus)) {
            out += '-';
            text.remove_prefix(format.minus.size());
        } else if (std::string_view("0123456789+-eE \t").find(text.front()) !=
                   std::string_view::npos) {
            out += text.front();
            text.remove_prefix(1);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// blanks, sign, digits with one optional point (a digit on either side), exponent, blanks
bool wellFormed(const std::string& s) {
    std::size_t i = 0;
    const auto blanks = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) {
            ++i;
        }
    };
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && isDigitChar(s[i])) {
            ++i;
        }
        return i - from;
    };
    blanks();
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    std::size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    blanks();
    return i == s.size();
}

std::optional<double> reference(std::string_view text, const numtext::NumberFormat& format) {
    const auto spelled = cSpelling(text, format);
    if (!spelled || !wellFormed(*spelled)) {
        return std::nullopt;
    }
    const double value = std::strtod(spelled->c_str(), nullptr);
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

bool same(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

void checkRounding(double value) {
    const double expected = std::nearbyint(value); // FE_TONEAREST: ties to even
    for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        const double rounded = numtext::roundHalfEven(value);
        std::fesetround(FE_TONEAREST);
        // The sign of a zero result is not part of the rule.
        if (!same(rounded, expected) && !(rounded == 0 && expected == 0)) {
            char what[128];
            std::snprintf(what, sizeof what, "roundHalfEven(%.17g) = %.17g in mode %d, not %.17g",
                          value, rounded, mode, expected);
            mismatch(what);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const numtext::NumberFormat& format = kFormats[in.byte() % std::size(kFormats)];
    const std::span<const std::uint8_t> bytes = in.rest();
    const std::string_view text = Input::text(bytes);

    const std::optional<double> parsed = numtext::parseNumber(text, format);
    const std::optional<double> expected = reference(text, format);
    if (parsed.has_value() != expected.has_value() || (parsed && !same(*parsed, *expected))) {
        char what[160];
        std::snprintf(what, sizeof what, "%.17g (%s) expected %.17g (%s)", parsed.value_or(0),
                      parsed ? "number" : "none", expected.value_or(0),
                      expected ? "number" : "none");
        mismatch(printable(text) + ": " + what);
    }
    if (parsed) {
        checkRounding(*parsed);
    }
    // Any double at all, from the raw bytes.
    if (bytes.size() >= sizeof(double)) {
        double raw = 0;
        std::memcpy(&raw, bytes.data(), sizeof raw);
        checkRounding(raw);
    }
    return 0;
}
