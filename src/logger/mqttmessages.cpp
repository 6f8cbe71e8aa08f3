#include "mqttmessages.h"

#include "rows.h"

namespace logger {

namespace {

// Letters, digits and _ only, as Home Assistant's ids and topic levels want them.
std::string idPart(const std::string& text) {
    std::string id;
    for (char c : text) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        id += plain ? c : '_';
    }
    return id;
}

// A JSON string: quotes, backslashes and control characters escaped.
std::string jsonString(const std::string& text) {
    std::string json = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

std::string stationTopic(const std::string& prefix, int station) {
    return prefix + "/" + std::to_string(station);
}

} // namespace

std::string statusTopic(const std::string& prefix) {
    return prefix + "/status";
}

std::vector<MqttMessage> recordMessages(const std::string& prefix,
                                        const acquisition::Record& record) {
    const std::string base = stationTopic(prefix, record.station);
    std::string state = jsonLine(record);
    state.pop_back(); // its line end
    std::vector<MqttMessage> messages = {{base + "/state", std::move(state), false}};
    if (record.status != acquisition::Status::Ok) {
        return messages;
    }
    for (int c = 0; c < rx4480k::kChannels; ++c) {
        const std::string channel = base + "/" + std::to_string(c + 1);
        messages.push_back({channel + "/temperature", jsonReading(record.temperature(c)), true});
        messages.push_back({channel + "/humidity", jsonReading(record.humidity(c)), true});
    }
    return messages;
}

std::string sensorId(const std::string& prefix, int station, int channel, const std::string& kind) {
    return "rx4480k_" + idPart(prefix) + "_" + std::to_string(station) + "_" +
           std::to_string(channel) + "_" + kind;
}

std::vector<MqttMessage> discoveryMessages(const std::string& prefix, int station) {
    const std::string base = stationTopic(prefix, station);
    const std::string device =
        "{\"identifiers\":[" +
        jsonString("rx4480k_" + idPart(prefix) + "_" + std::to_string(station)) +
        "],\"name\":" + jsonString("RX4480K station " + std::to_string(station)) +
        ",\"model\":\"RX4480K\"}";
    struct Kind {
        const char* name;
        const char* label;
        const char* unit;
    };
    static constexpr Kind kKinds[] = {{"temperature", "temperature", "°C"},
                                      {"humidity", "humidity", "%"}};
    std::vector<MqttMessage> messages;
    for (int c = 1; c <= rx4480k::kChannels; ++c) {
        for (const Kind& kind : kKinds) {
            const std::string id = sensorId(prefix, station, c, kind.name);
            const std::string topic = base + "/" + std::to_string(c) + "/" + kind.name;
            const std::string config =
                "{\"name\":" + jsonString("Channel " + std::to_string(c) + " " + kind.label) +
                ",\"unique_id\":" + jsonString(id) + ",\"object_id\":" + jsonString(id) +
                ",\"state_topic\":" + jsonString(topic) +
                ",\"value_template\":\"{{ value_json }}\"" + ",\"device_class\":\"" + kind.name +
                "\",\"unit_of_measurement\":" + jsonString(kind.unit) +
                ",\"state_class\":\"measurement\"" +
                ",\"availability_topic\":" + jsonString(statusTopic(prefix)) +
                ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"" +
                ",\"device\":" + device + "}";
            messages.push_back({"homeassistant/sensor/" + id + "/config", config, true});
        }
    }
    return messages;
}

} // namespace logger
