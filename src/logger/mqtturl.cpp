#include "mqtturl.h"

#include <charconv>

namespace logger {

namespace {

constexpr std::string_view kScheme = "mqtt://";

// The part between the scheme and the first '/' after it.
std::string_view authorityOf(std::string_view rest) {
    return rest.substr(0, rest.find('/'));
}

} // namespace

std::string maskedUrl(std::string_view text) {
    if (!text.starts_with(kScheme)) {
        return std::string(text);
    }
    const std::string_view rest = text.substr(kScheme.size());
    const std::string_view authority = authorityOf(rest);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) {
        return std::string(text);
    }
    const std::size_t colon = authority.substr(0, at).find(':');
    if (colon == std::string_view::npos) {
        return std::string(text);
    }
    return std::string(kScheme) + std::string(authority.substr(0, colon)) + ":***" +
           std::string(rest.substr(at));
}

ParsedMqttUrl parseMqttUrl(std::string_view text) {
    const auto fail = [&](std::string why) {
        return ParsedMqttUrl{std::nullopt, "bad MQTT URL " + maskedUrl(text) + ": " + why};
    };
    if (!text.starts_with(kScheme)) {
        return fail("it must begin with mqtt://");
    }
    MqttUrl url;
    const std::string_view rest = text.substr(kScheme.size());
    std::string_view authority = authorityOf(rest);
    if (authority.size() < rest.size()) {
        std::string_view prefix = rest.substr(authority.size() + 1);
        while (prefix.ends_with('/')) {
            prefix.remove_suffix(1);
        }
        if (!prefix.empty()) {
            url.prefix = std::string(prefix);
        }
    }
    if (url.prefix.find_first_of("+#") != std::string::npos) {
        return fail("the topic prefix may not hold + or #");
    }
    if (url.prefix.starts_with('/') || url.prefix.find("//") != std::string::npos) {
        return fail("the topic prefix has an empty level");
    }
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view credentials = authority.substr(0, at);
        authority = authority.substr(at + 1);
        const std::size_t colon = credentials.find(':');
        url.user = std::string(credentials.substr(0, colon));
        if (colon != std::string_view::npos) {
            url.password = std::string(credentials.substr(colon + 1));
        }
        if (url.user.empty()) {
            return fail("the user name is empty");
        }
    }
    std::string_view host = authority;
    std::string_view port;
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) {
            return fail("an IPv6 address lacks its ]");
        }
        port = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!port.empty() && !port.starts_with(':')) {
            return fail("text after the IPv6 address");
        }
        if (!port.empty()) {
            port.remove_prefix(1);
        }
    } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (host.empty()) {
        return fail("no host");
    }
    url.host = std::string(host);
    if (!port.empty() || authority.ends_with(':')) {
        int value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc{} || end != port.data() + port.size() || value < 1 || value > 65535) {
            return fail("the port must be 1..65535");
        }
        url.port = value;
    }
    return {url, {}};
}

} // namespace logger
