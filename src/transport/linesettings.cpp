#include "transport/linesettings.h"

#include "text/number.h"

#include <limits>
#include <vector>

namespace transport {

namespace {

std::vector<std::string_view> splitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto comma = text.find(',');
        fields.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) {
            return fields;
        }
        text.remove_prefix(comma + 1);
    }
}

std::optional<Parity> parseParity(std::string_view text) {
    if (text.size() != 1) {
        return std::nullopt;
    }
    switch (text.front()) {
    case 'N':
    case 'n':
        return Parity::None;
    case 'E':
    case 'e':
        return Parity::Even;
    case 'O':
    case 'o':
        return Parity::Odd;
    case 'M':
    case 'm':
        return Parity::Mark;
    case 'S':
    case 's':
        return Parity::Space;
    default:
        return std::nullopt;
    }
}

std::optional<StopBits> parseStopBits(std::string_view text) {
    if (text == "1") {
        return StopBits::One;
    }
    if (text == "1.5") {
        return StopBits::OneAndHalf;
    }
    if (text == "2") {
        return StopBits::Two;
    }
    return std::nullopt;
}

char parityLetter(Parity parity) {
    switch (parity) {
    case Parity::None:
        return 'N';
    case Parity::Even:
        return 'E';
    case Parity::Odd:
        return 'O';
    case Parity::Mark:
        return 'M';
    case Parity::Space:
        return 'S';
    }
    return 'N';
}

const char* stopBitsText(StopBits stopBits) {
    switch (stopBits) {
    case StopBits::One:
        return "1";
    case StopBits::OneAndHalf:
        return "1.5";
    case StopBits::Two:
        return "2";
    }
    return "1";
}

} // namespace

std::optional<std::int32_t> parseBaudRate(std::string_view text) {
    return numtext::wholeNumberIn<std::int32_t>(text, 1, std::numeric_limits<std::int32_t>::max());
}

std::optional<LineSettings> parseLineSettings(std::string_view text) {
    const auto fields = splitFields(text);
    if (fields.size() != 4) {
        return std::nullopt;
    }
    const auto baud = parseBaudRate(fields[0]);
    const auto parity = parseParity(fields[1]);
    const auto stopBits = parseStopBits(fields[3]);
    const auto& bits = fields[2];
    if (!baud || !parity || !stopBits || bits.size() != 1 || bits[0] < '5' || bits[0] > '8') {
        return std::nullopt;
    }
    return LineSettings{*baud, *parity, bits[0] - '0', *stopBits};
}

std::string formatLineSettings(const LineSettings& settings) {
    std::string text = std::to_string(settings.baud);
    text += ',';
    text += parityLetter(settings.parity);
    text += ',';
    text += std::to_string(settings.dataBits);
    text += ',';
    text += stopBitsText(settings.stopBits);
    return text;
}

std::string settingsForRate(std::int32_t rate) {
    return std::to_string(rate) + ",N,8,1";
}

} // namespace transport
