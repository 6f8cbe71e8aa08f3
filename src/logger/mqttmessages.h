#pragma once

#include "record.h"

#include <string>
#include <vector>

namespace logger {

struct MqttMessage {
    std::string topic;
    std::string payload;
    bool retain = false;

    friend bool operator==(const MqttMessage&, const MqttMessage&) = default;
};

// prefix/status: "online" retained while the logger runs, "offline" its last will.
std::string statusTopic(const std::string& prefix);
constexpr const char* kOnline = "online";
constexpr const char* kOffline = "offline";

// What one record publishes: the JSON line on prefix/<station>/state, and for a good reply
// each reading retained on prefix/<station>/<channel>/temperature|humidity (a number, or
// null for no reading).
std::vector<MqttMessage> recordMessages(const std::string& prefix,
                                        const acquisition::Record& record);

// Home Assistant's MQTT discovery: homeassistant/sensor/<unique id>/config, retained, one
// per reading of each station, naming the station as a device.
std::vector<MqttMessage> discoveryMessages(const std::string& prefix, int station);

// The unique id of a reading's sensor, from the prefix (which tells two loggers apart), the
// station, the channel (1..12) and the kind ("temperature" or "humidity").
std::string sensorId(const std::string& prefix, int station, int channel, const std::string& kind);

} // namespace logger
