#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace logger {

// The broker's ports by default, and the topic prefix.
inline constexpr int kMqttPort = 1883;
inline constexpr int kMqttsPort = 8883;
inline constexpr std::string_view kDefaultTopicPrefix = "rx4480k";
// Under systemd, the credential the broker password comes from when no file is given.
inline constexpr const char* kMqttCredential = "mqtt-password";

// mqtt://[user[:password]@]host[:port][/prefix], or mqtts:// for TLS.
struct MqttUrl {
    std::string host;
    int port = kMqttPort;
    std::string user;
    std::optional<std::string> password;
    std::string prefix{kDefaultTopicPrefix};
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
