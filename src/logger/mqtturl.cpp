/*
 * Takes a broker URL apart into TLS choice, host, port, credentials and topic prefix, or gives a
 * reason why it cannot. parseMqttUrl cuts at the first slash, checks the prefix through
 * topicPrefixError, then takes the credentials off the authority and leaves the rest to
 * splitHostPort. The helpers report by a reason string that is empty on success; the first reason
 * found ends the parse and is joined to the URL as maskedUrl shows it.
 */
#include "logger/mqtturl.h"

#include "text/number.h"
#include "text/optiontable.h"

#include <cstdint>

namespace logger {

namespace {

constexpr std::string_view kPlain = "mqtt://";
constexpr std::string_view kTls = "mqtts://";

// The part between the scheme and the first '/' after it.
std::string_view authorityOf(std::string_view rest) {
    // Without a slash find() gives npos, and substr then takes the whole rest.
    return rest.substr(0, rest.find('/'));
}

// host[:port] or [IPv6 address][:port] into the host and the port's text (empty when none is
// given); why not, when it cannot be.
std::string splitHostPort(std::string_view authority, std::string_view& host,
                          std::string_view& port) {
    host = authority;
    port = {};
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) {
            return "an IPv6 address lacks its ]";
        }
        // The port is cut before host is narrowed, because close counts from the opening bracket:
        // "[::1]:1884" gives ":1884", then "::1".
        port = host.substr(close + 1);
        host = host.substr(1, close - 1);
        if (!port.empty() && !port.starts_with(':')) {
            return "text after the IPv6 address";
        }
        if (!port.empty()) {
            port.remove_prefix(1);
        }
    } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    return {};
}

} // namespace

bool plainUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
        // Bytes 0x80 to 0xc1 get length 0: they are continuation bytes, or leads that could only
        // start an overlong form.
        const std::size_t length = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
        if (length == 0 || c > 0xf4 || i + length > text.size()) {
            return false;
        }
        // The mask keeps the lead byte's payload bits: 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4.
        // For e2 82 ac the code grows from 0x2 to 0x82 to 0x20ac.
        std::uint32_t code = length == 1 ? c : c & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3f);
        }
        // Indexed by length, the smallest code that needs so many bytes; e0 80 80 decodes to 0,
        // below 0x800, and is refused as overlong.
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string maskedUrl(std::string_view text) {
    const std::size_t scheme = text.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t at = text.rfind('@');
    if (at == std::string_view::npos || at < start) {
        return std::string(text);
    }
    const std::size_t colon = text.substr(start, at - start).find(':');
    if (colon == std::string_view::npos) {
        return std::string(text);
    }
    return std::string(text.substr(0, start + colon)) + ":***" + std::string(text.substr(at));
}

std::string topicPrefixError(std::string_view prefix) {
    // Tested on its own, since plainUtf8 accepts empty text.
    if (prefix.empty()) {
        return "the topic prefix is empty";
    }
    if (prefix.size() > kMaxTopicPrefix) {
        return "the topic prefix is longer than " + std::to_string(kMaxTopicPrefix) + " bytes";
    }
    if (!plainUtf8(prefix)) {
        return "the topic prefix is no plain UTF-8 text";
    }
    if (prefix.find_first_of("+#") != std::string_view::npos) {
        return "the topic prefix may not hold + or #";
    }
    if (prefix.starts_with('/') || prefix.ends_with('/') ||
        prefix.find("//") != std::string_view::npos) {
        return "the topic prefix has an empty level";
    }
    return {};
}

ParsedMqttUrl parseMqttUrl(std::string_view text) {
    // Every refusal goes through here, so that the URL is masked before it enters a message.
    const auto fail = [&](std::string why) {
        return ParsedMqttUrl{std::nullopt,
                             "bad MQTT URL " + cli::echoed(maskedUrl(text)) + ": " + why};
    };
    MqttUrl url;
    url.tls = text.starts_with(kTls);
    if (!url.tls && !text.starts_with(kPlain)) {
        return fail("it must begin with mqtt:// or mqtts://");
    }
    url.port = url.tls ? kMqttsPort : kMqttPort;
    const std::string_view rest = text.substr(url.tls ? kTls.size() : kPlain.size());
    std::string_view authority = authorityOf(rest);
    if (authority.size() < rest.size()) {
        std::string_view prefix = rest.substr(authority.size() + 1);
        // Trailing slashes are dropped, so "/a/b/" gives "a/b" and a lone "/" keeps the default
        // prefix. A second leading slash stays and is refused as an empty level.
        while (prefix.ends_with('/')) {
            prefix.remove_suffix(1);
        }
        if (!prefix.empty()) {
            url.prefix = std::string(prefix);
        }
    }
    if (const std::string why = topicPrefixError(url.prefix); !why.empty()) {
        return fail(why);
    }
    // The last '@' ends the credentials and the first ':' ends the user name, so "ann:p:q@r@h"
    // gives user "ann", password "p:q@r" and host "h".
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view credentials = authority.substr(0, at);
        authority = authority.substr(at + 1);
        const std::size_t colon = credentials.find(':');
        url.user = std::string(credentials.substr(0, colon));
        // "ann@h" leaves the password unset, while "ann:@h" sets an empty one.
        if (colon != std::string_view::npos) {
            url.password = std::string(credentials.substr(colon + 1));
        }
        if (url.user.empty()) {
            return fail("the user name is empty");
        }
    }
    std::string_view host;
    std::string_view port;
    if (const std::string why = splitHostPort(authority, host, port); !why.empty()) {
        return fail(why);
    }
    if (host.empty()) {
        return fail("no host");
    }
    url.host = std::string(host);
    // A bare colon, as in "h:", also goes to the range check instead of quietly taking the default
    // port.
    if (!port.empty() || authority.ends_with(':')) {
        const auto value = numtext::wholeNumberIn(port, 1, 65535);
        if (!value) {
            return fail("the port must be 1..65535");
        }
        url.port = *value;
    }
    return {url, {}};
}

} // namespace logger
