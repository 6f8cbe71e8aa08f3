#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace logger {

// mqtt://[user[:password]@]host[:port][/prefix]
struct MqttUrl {
    std::string host;
    int port = 1883;
    std::string user;
    std::optional<std::string> password;
    std::string prefix = "rx4480k";

    friend bool operator==(const MqttUrl&, const MqttUrl&) = default;
};

struct ParsedMqttUrl {
    std::optional<MqttUrl> url;
    std::string error; // never holds the password
};

ParsedMqttUrl parseMqttUrl(std::string_view text);

// The URL as it may be shown: a password in it becomes "***".
std::string maskedUrl(std::string_view text);

} // namespace logger
