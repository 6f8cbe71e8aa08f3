#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace logger {

// mqtt://[user[:password]@]host[:port][/prefix], or mqtts:// for TLS.
struct MqttUrl {
    std::string host;
    int port = 1883;
    std::string user;
    std::optional<std::string> password;
    std::string prefix = "rx4480k";
    bool tls = false;

    friend bool operator==(const MqttUrl&, const MqttUrl&) = default;
};

struct ParsedMqttUrl {
    std::optional<MqttUrl> url;
    std::string error; // never holds the password
};

// The longest topic prefix taken: every topic the logger publishes stays far below MQTT's
// limit, and a mistake (a whole file pasted) is caught here rather than by the broker.
constexpr std::size_t kMaxTopicPrefix = 200;

ParsedMqttUrl parseMqttUrl(std::string_view text);

// The URL as it may be shown, whatever its scheme: all between the first ':' after the scheme
// and the last '@' becomes "***". A password holding '/' or '@' is hidden all the same; a
// URL without an '@' is shown as it is.
std::string maskedUrl(std::string_view text);

// Why a topic prefix (or Home Assistant's discovery prefix) is refused; empty when it is
// good: not empty, at most kMaxTopicPrefix bytes of UTF-8 without control characters, no
// wildcard, no empty level.
std::string topicPrefixError(std::string_view prefix);

// Whole UTF-8 sequences (no overlong forms, no surrogates) and no control characters: text
// that may go into a topic or a JSON string as it is.
bool plainUtf8(std::string_view text);

} // namespace logger
