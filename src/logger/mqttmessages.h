#pragma once

#include "acquisition/record.h"
#include "logger/defaults.h"

#include <chrono>
#include <set>
#include <string>
#include <string_view>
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

// prefix/<station>/availability: "online" while the station answers, "offline" once it has
// failed kUnavailableAfter sweeps in a row; retained.
std::string availabilityTopic(const std::string& prefix, int station);
constexpr int kUnavailableAfter = 3;

// The topics of a named line's stations: prefix/<line>; of the unnamed line, prefix itself.
std::string lineTopic(const std::string& prefix, std::string_view line);

// What one record publishes: the JSON line on prefix/<station>/state, and for a good reply
// each reading on prefix/<station>/<channel>/temperature|humidity (a number, or null for no
// reading), retained when `retained`. A named line's stations are under prefix/<line>/<station>.
std::vector<MqttMessage> recordMessages(const std::string& prefix,
                                        const acquisition::Record& record,
                                        std::string_view line = {}, bool retained = true);

// Home Assistant's device-based discovery of one station.
struct Discovery {
    std::string haPrefix{kDefaultHaPrefix};
    std::string name;    // tells this logger's stations from another's: "<name> station 2"
    std::string version; // the logger's, in the origin block
    std::string url;     // where the logger is at home, in the origin block; empty: none
    std::chrono::milliseconds interval = kDefaultInterval; // for expire_after
};

// The retained config of one station on <ha prefix>/device/<node id>/config: the station as
// a device, the logger as origin, each of its readings a sensor component, available while
// both the logger and the station are. A named line's station is "<name> <line> station 2",
// its node id rx4480k_<prefix>_<line>_<station>.
MqttMessage discoveryMessage(const std::string& prefix, const Discovery& discovery, int station,
                             std::string_view line = {});

// The node id of a line's device, through which its stations' devices reach Home Assistant
// (their via_device): rx4480k_<prefix>_line, or rx4480k_<prefix>_<line>_line for a named
// line. Station nodes end in their number, so the two never meet.
std::string lineNodeId(const std::string& prefix, std::string_view line = {});

// The retained config of a line's device: the logger reading that line, with its version,
// and one diagnostic sensor, whether the logger is online (prefix/status).
MqttMessage lineDiscoveryMessage(const std::string& prefix, const Discovery& discovery,
                                 std::string_view line = {});

// Home Assistant's birth and last will: "online" there asks for the discovery configs again.
std::string haStatusTopic(const Discovery& discovery);

// Seconds after which Home Assistant makes a reading unavailable when no new one came: five
// sweeps, and at least 10 s.
int expireAfterSeconds(std::chrono::milliseconds interval);

// prefix/discovery: the discovery topics this logger announced, one a line, retained; what
// a later run no longer announces it clears.
std::string announcedTopic(const std::string& prefix);
std::string announcedPayload(const std::set<std::string>& topics);
// The topics of a payload that this logger may have announced: device topics of its own
// stations (<any prefix>/device/rx4480k_<prefix>_[<line>_]<station>/config); anything else in it is
// ignored, so that a stranger's payload cannot make us clear another's configs.
std::set<std::string> parseAnnounced(const std::string& prefix, const std::string& payload);

// The per-sensor discovery topics that versions before device-based discovery used, for a
// station: homeassistant/sensor/<unique id>/config for each of its readings.
std::vector<std::string> legacyDiscoveryTopics(const std::string& prefix, int station);
// What Home Assistant wants on such a topic before the same sensors come in a device config.
constexpr const char* kMigrate = "{\"migrate_discovery\":true}";

// The unique id of a reading's sensor, from the prefix (which tells two loggers apart), the
// station, the channel (from 1) and the quantity's name ("temperature" or "humidity").
std::string sensorId(const std::string& prefix, int station, int channel, const std::string& kind);

// The node id of a station's device: rx4480k_<prefix>_<station>, letters, digits and _.
std::string nodeId(const std::string& prefix, int station);

} // namespace logger
