/*
 * Turns records, stations and lines into MQTT topics, ids and JSON payloads; nothing here sends a
 * message or keeps state between calls. A line's name is joined to the prefix first, and that
 * result serves as the prefix for the station's topics and ids, so named and unnamed lines share
 * the same code. Discovery configs point at the topics that the record messages fill, so both must
 * build them alike. The ids are also taken apart again when an announced list is read back, so a
 * change to their pattern has to be made in both places.
 */
#include "logger/mqttmessages.h"

#include "logger/rows.h"
#include "text/json.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace logger {

namespace {

// Letters, digits and _ only, as Home Assistant's ids and topic levels want them.
std::string idPart(const std::string& text) {
    // Works byte by byte: "home/attic" gives "home_attic", and a letter of two bytes in UTF-8
    // gives two underscores. Text that is already plain comes back unchanged, which parseAnnounced
    // uses as its test.
    std::string id;
    for (char c : text) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        id += plain ? c : '_';
    }
    return id;
}

using jsontext::jsonString;

std::string stationTopic(const std::string& prefix, int station) {
    return prefix + "/" + std::to_string(station);
}

// The logger as the origin of a config.
std::string origin(const Discovery& discovery) {
    // Starts with a comma, so it can only follow a member already written; both configs put it
    // right after "dev".
    return ",\"o\":{\"name\":\"rx4480k-log\",\"sw\":" + jsonString(discovery.version) +
           (discovery.url.empty() ? std::string() : ",\"url\":" + jsonString(discovery.url)) + "}";
}

std::string baseName(const std::string& prefix, const Discovery& discovery) {
    return discovery.name.empty() ? prefix : discovery.name;
}

// One reading's sensor, a component of the station's device. The quantity's name is its
// device class, which Home Assistant knows both of.
std::string component(const std::string& prefix, int station, int channel,
                      const rx4480k::Quantity& quantity, int expireAfter) {
    // Goes into device_class below without escaping, so a quantity's name must need none.
    const std::string kind(quantity.name);
    const std::string id = sensorId(prefix, station, channel, kind);
    // Has to equal the topic recordMessages publishes the reading on, such as
    // home/2/1/temperature; prefix already includes the line's name here.
    const std::string topic =
        stationTopic(prefix, station) + "/" + std::to_string(channel) + "/" + kind;
    return jsonString(id) + ":{\"p\":\"sensor\"" +
           ",\"name\":" + jsonString("Channel " + std::to_string(channel) + " " + kind) +
           ",\"unique_id\":" + jsonString(id) +
           ",\"default_entity_id\":" + jsonString("sensor." + id) +
           ",\"state_topic\":" + jsonString(topic) + ",\"value_template\":\"{{ value_json }}\"" +
           ",\"device_class\":\"" + kind +
           "\",\"unit_of_measurement\":" + jsonString(std::string(quantity.plain)) +
           ",\"state_class\":\"measurement\"" + ",\"suggested_display_precision\":2" +
           ",\"expire_after\":" + std::to_string(expireAfter) + "}";
}

} // namespace

std::string statusTopic(const std::string& prefix) {
    return prefix + "/status";
}

std::string availabilityTopic(const std::string& prefix, int station) {
    return stationTopic(prefix, station) + "/availability";
}

std::string lineTopic(const std::string& prefix, std::string_view line) {
    return line.empty() ? prefix : prefix + "/" + std::string(line);
}

std::vector<MqttMessage> recordMessages(const std::string& prefix,
                                        const acquisition::Record& record, std::string_view line,
                                        bool retained) {
    const std::string base = stationTopic(lineTopic(prefix, line), record.station);
    std::string state = jsonLine(record, line);
    state.pop_back(); // its line end
    // The state is never retained, whatever the caller asked for the readings.
    std::vector<MqttMessage> messages = {{base + "/state", std::move(state), false}};
    // A failed record sends nothing to the reading topics, so a value retained there stays as it
    // was.
    if (record.status != acquisition::Status::Ok) {
        return messages;
    }
    for (int c = 0; c < rx4480k::kChannels; ++c) {
        // Readings are indexed from 0 but topics count channels from 1, as the discovery configs
        // do.
        const std::string channel = base + "/" + std::to_string(c + 1) + "/";
        for (int q = 0; q < rx4480k::kQuantities; ++q) {
            messages.push_back({channel + std::string(rx4480k::quantity(q).name),
                                jsonReading(record.reading(c, q)), retained});
        }
    }
    return messages;
}

std::string sensorId(const std::string& prefix, int station, int channel, const std::string& kind) {
    return nodeId(prefix, station) + "_" + std::to_string(channel) + "_" + kind;
}

std::string nodeId(const std::string& prefix, int station) {
    return "rx4480k_" + idPart(prefix) + "_" + std::to_string(station);
}

int expireAfterSeconds(std::chrono::milliseconds interval) {
    // Rounds up to whole seconds: an interval of 2500 ms gives (12500 + 999) / 1000 = 13, while
    // 1000 ms gives 5, which the clamp raises to 10.
    const long long seconds = (5 * interval.count() + 999) / 1000;
    // Clamped while still a long long, so the cast to int cannot overflow.
    return static_cast<int>(std::clamp(seconds, 10LL, 1000000000LL));
}

MqttMessage discoveryMessage(const std::string& prefix, const Discovery& discovery, int station,
                             std::string_view line) {
    // Station topics and ids are built from this, but the logger's status topic from the bare
    // prefix, since all lines share one status.
    const std::string at = lineTopic(prefix, line);
    const std::string node = nodeId(at, station);
    const std::string name = baseName(prefix, discovery) +
                             (line.empty() ? "" : " " + std::string(line)) + " station " +
                             std::to_string(station);
    // via_device must be the very id lineDiscoveryMessage gives its device, so both take it from
    // lineNodeId.
    std::string config =
        "{\"dev\":{\"ids\":[" + jsonString(node) + "],\"name\":" + jsonString(name) +
        ",\"mf\":\"VEXO\",\"mdl\":\"RX4480K\",\"via_device\":" +
        jsonString(lineNodeId(prefix, line)) + "}" + origin(discovery) + ",\"cmps\":{";
    const int expireAfter = expireAfterSeconds(discovery.interval);
    bool first = true;
    for (int c = 1; c <= rx4480k::kChannels; ++c) {
        for (const rx4480k::Quantity& quantity : rx4480k::kModule.quantities) {
            // The exchange yields true once, so each component but the first gets a comma before
            // it.
            config += (std::exchange(first, false) ? "" : ",") +
                      component(at, station, c, quantity, expireAfter);
        }
    }
    config += "},\"availability\":[{\"topic\":" + jsonString(statusTopic(prefix)) +
              "},{\"topic\":" + jsonString(availabilityTopic(at, station)) +
              "}],\"availability_mode\":\"all\"" +
              ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"" +
              ",\"qos\":1}";
    return {discovery.haPrefix + "/device/" + node + "/config", std::move(config), true};
}

std::string lineNodeId(const std::string& prefix, std::string_view line) {
    return "rx4480k_" + idPart(lineTopic(prefix, line)) + "_line";
}

MqttMessage lineDiscoveryMessage(const std::string& prefix, const Discovery& discovery,
                                 std::string_view line) {
    const std::string node = lineNodeId(prefix, line);
    const std::string name =
        baseName(prefix, discovery) + (line.empty() ? " line" : " line " + std::string(line));
    // One id serves as component key, unique_id and entity id, so the three stay in step.
    const std::string id = node + "_logger";
    std::string config =
        "{\"dev\":{\"ids\":[" + jsonString(node) + "],\"name\":" + jsonString(name) +
        ",\"mdl\":\"rx4480k-log\",\"sw\":" + jsonString(discovery.version) + "}" +
        origin(discovery) + ",\"cmps\":{" + jsonString(id) +
        ":{\"p\":\"binary_sensor\",\"name\":\"Logger\",\"unique_id\":" + jsonString(id) +
        ",\"default_entity_id\":" + jsonString("binary_sensor." + id) +
        ",\"state_topic\":" + jsonString(statusTopic(prefix)) +
        ",\"payload_on\":\"online\",\"payload_off\":\"offline\""
        ",\"device_class\":\"connectivity\",\"entity_category\":\"diagnostic\"}},\"qos\":1}";
    return {discovery.haPrefix + "/device/" + node + "/config", std::move(config), true};
}

std::string haStatusTopic(const Discovery& discovery) {
    return discovery.haPrefix + "/status";
}

std::string announcedTopic(const std::string& prefix) {
    return prefix + "/discovery";
}

// The set's sorting makes equal sets give equal text, so the sink can compare payloads as strings
// to see whether the list changed. An empty set gives an empty payload, which clears the topic
// when published retained.
std::string announcedPayload(const std::set<std::string>& topics) {
    std::string payload;
    for (const std::string& topic : topics) {
        payload += topic + "\n";
    }
    return payload;
}

std::set<std::string> parseAnnounced(const std::string& prefix, const std::string& payload) {
    // The closing underscore keeps prefix "home" from matching the nodes of "home2".
    const std::string own = "/device/rx4480k_" + idPart(prefix) + "_";
    std::set<std::string> topics;
    std::size_t start = 0;
    while (start < payload.size()) {
        std::size_t end = payload.find('\n', start);
        end = end == std::string::npos ? payload.size() : end;
        const std::string topic = payload.substr(start, end - start);
        // Moves on before any check, so a skipped topic cannot stall the loop; a last topic
        // without a line end is read too.
        start = end + 1;
        // The last match counts, as the part before it is a free prefix; a match at 0 means that
        // prefix is empty, and is refused.
        const std::size_t at = topic.rfind(own);
        if (at == std::string::npos || at == 0 || !topic.ends_with("/config")) {
            continue;
        }
        const std::size_t first = at + own.size();
        const std::size_t last = topic.size() - std::string_view("/config").size();
        const std::string node = topic.substr(first, last > first ? last - first : 0);
        // A named line's stations come as <line>_<station>, the line's name a letter first;
        // a line's own device as line, or <line>_line.
        const bool lineDevice = node == "line" || node.ends_with("_line");
        // "attic_2" splits at 6 into "attic_" and "2", and "attic_line" into "attic_" and "line".
        // For "2" alone, npos + 1 wraps to 0, leaving the line empty.
        const std::size_t digits =
            lineDevice ? node.size() - 4 : node.find_last_not_of("0123456789") + 1;
        const std::string station = lineDevice ? "line" : node.substr(digits);
        const std::string line = node.substr(0, digits);
        // Refuses a station without digits or with more than three, and a line part with other
        // characters than an id has. Wildcards are refused because a topic published to may not
        // contain them.
        if (!station.empty() && (lineDevice || station.size() <= 3) &&
            (line.empty() || (line.size() > 1 && line.back() == '_' && idPart(line) == line &&
                              std::isalpha(static_cast<unsigned char>(line[0])) != 0)) &&
            topic.find_first_of("+#") == std::string::npos) {
            topics.insert(topic);
        }
    }
    return topics;
}

std::vector<std::string> legacyDiscoveryTopics(const std::string& prefix, int station) {
    std::vector<std::string> topics;
    for (int c = 1; c <= rx4480k::kChannels; ++c) {
        for (const rx4480k::Quantity& quantity : rx4480k::kModule.quantities) {
            // Uses the same sensorId as the device config, so the old and new configs name the
            // same unique id. The first level is fixed here, whatever discovery prefix is
            // configured.
            topics.push_back("homeassistant/sensor/" +
                             sensorId(prefix, station, c, std::string(quantity.name)) + "/config");
        }
    }
    return topics;
}

} // namespace logger
