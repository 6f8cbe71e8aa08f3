#include "optiontable.h"

#include <charconv>
#include <cmath>

namespace cli {

namespace {

constexpr std::size_t kHelpColumn = 19;

} // namespace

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
