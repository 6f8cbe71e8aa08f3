#include "text/optiontable.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

namespace cli {

namespace {

constexpr std::size_t kHelpColumn = 19;

// The length of the UTF-8 sequence at the start of `text` and its code point; 0 when it is
// no sound one (cut short, overlong, a surrogate, beyond U+10FFFF).
std::size_t utf8At(std::string_view text, char32_t& point) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    if (length == 0 || length > text.size()) {
        return 0;
    }
    point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        point = (point << 6) | (byte(i) & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool sound =
        point >= least[length] && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF);
    return sound ? length : 0;
}

// C0 and C1 controls, DEL, and the marks that reorder or hide text on a terminal.
bool escapedPoint(char32_t point) {
    return point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x200E || point == 0x200F ||
           (point >= 0x2028 && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

std::string hex(std::uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        text += kDigits[(value >> shift) & 0xF];
    }
    return text;
}

} // namespace

std::string echoed(std::string_view text) {
    std::string out;
    std::size_t shown = 0;
    std::size_t at = 0;
    for (; at < text.size() && shown < kEchoed; ++shown) {
        char32_t point = 0;
        const std::size_t length = utf8At(text.substr(at), point);
        if (length == 0) {
            out += "\\x" + hex(static_cast<unsigned char>(text[at]), 2);
            ++at;
            continue;
        }
        if (point == '\n' || point == '\r' || point == '\t') {
            out += point == '\n' ? "\\n" : point == '\r' ? "\\r" : "\\t";
        } else if (escapedPoint(point)) {
            out += point < 0x100 ? "\\x" + hex(point, 2) : "\\u" + hex(point, 4);
        } else {
            out += text.substr(at, length);
        }
        at += length;
    }
    if (at < text.size()) {
        out += "… (" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

std::string durationText(std::chrono::milliseconds duration) {
    const long long ms = duration.count();
    if (ms == 0) {
        return "0";
    }
    for (const auto& [unit, per] : {std::pair{"h", 3600000LL}, {"min", 60000LL}, {"s", 1000LL}}) {
        if (ms % per == 0) {
            return std::to_string(ms / per) + unit;
        }
    }
    return std::to_string(ms) + "ms";
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string helpText(std::span<const HelpRow> rows) {
    std::string text;
    for (const HelpRow& row : rows) {
        if (!row.heading.empty()) {
            text += (text.empty() ? "" : "\n") + std::string(row.heading) + "\n";
        }
        std::string head = "  --" + std::string(row.name);
        if (!row.argument.empty()) {
            head += " " + std::string(row.argument);
        }
        // A head too long for the column gets its help on the next line.
        if (head.size() >= kHelpColumn) {
            head += "\n";
            head.append(kHelpColumn, ' ');
        } else {
            head.resize(kHelpColumn, ' ');
        }
        std::string help(row.help);
        for (std::size_t at = help.find('\n'); at != std::string::npos;
             at = help.find('\n', at + 1)) {
            help.insert(at + 1, kHelpColumn, ' ');
        }
        text += head + help + "\n";
    }
    return text;
}

std::optional<std::chrono::milliseconds> parseDuration(std::string_view text) {
    text = trimmed(text);
    struct Unit {
        std::string_view suffix;
        double ms;
    };
    // Longer suffixes first, so that "ms" is not read as "s".
    static constexpr Unit kUnits[] = {{"ms", 1.0}, {"min", 60000.0}, {"s", 1000.0}, {"h", 3.6e6}};
    for (const Unit& unit : kUnits) {
        if (!text.ends_with(unit.suffix)) {
            continue;
        }
        const std::string_view number = text.substr(0, text.size() - unit.suffix.size());
        if (number.empty() || number.find_first_not_of("0123456789.") != std::string_view::npos) {
            return std::nullopt;
        }
        double value = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (ec != std::errc{} || end != number.data() + number.size()) {
            return std::nullopt;
        }
        const double ms = std::round(value * unit.ms);
        if (ms > static_cast<double>(kLongestDuration.count())) {
            return std::nullopt;
        }
        return std::chrono::milliseconds(static_cast<long long>(ms));
    }
    return std::nullopt;
}

} // namespace cli
