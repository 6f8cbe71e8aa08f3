#include "serial/rs485.h"

#include "text/optiontable.h"

#include <vector>

namespace serial {

namespace {

std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> result;
    for (;;) {
        const auto comma = text.find(',');
        result.push_back(cli::trimmed(text.substr(0, comma)));
        if (comma == std::string_view::npos) {
            return result;
        }
        text.remove_prefix(comma + 1);
    }
}

std::optional<std::chrono::milliseconds> delayIn(std::string_view text) {
    const auto delay = cli::parseDuration(text);
    return delay && *delay <= kMaxRs485Delay ? delay : std::nullopt;
}

} // namespace

ParsedRs485 parseRs485(std::string_view text) {
    const std::vector<std::string_view> parts = fields(text);
    if (parts.size() == 1 && parts[0] == "off") {
        return {Rs485{}, {}};
    }
    Rs485 rs485;
    rs485.enabled = true;
    if (parts[0] != "high" && parts[0] != "low") {
        return {std::nullopt, "expected off, or high or low (the level of RTS while sending), "
                              "then up to two delays: high,1ms,1ms"};
    }
    rs485.rtsHighOnSend = parts[0] == "high";
    if (parts.size() > 3) {
        return {std::nullopt, "at most two delays: before and after sending"};
    }
    std::chrono::milliseconds* delays[] = {&rs485.before, &rs485.after};
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const auto delay = delayIn(parts[i]);
        if (!delay) {
            return {std::nullopt, "'" + std::string(parts[i]) +
                                      "' is no delay from 0ms to 100ms, the most the kernel waits"};
        }
        *delays[i - 1] = *delay;
    }
    return {rs485, {}};
}

std::string formatRs485(const Rs485& rs485) {
    if (!rs485.enabled) {
        return "off";
    }
    std::string text = rs485.rtsHighOnSend ? "high" : "low";
    if (rs485.before.count() != 0 || rs485.after.count() != 0) {
        text += "," + std::to_string(rs485.before.count()) + "ms," +
                std::to_string(rs485.after.count()) + "ms";
    }
    return text;
}

} // namespace serial
