#include "rows.h"

#include "number.h"

#include <cstdio>
#include <ctime>

namespace logger {

using namespace std::chrono;

std::string isoTime(system_clock::time_point time) {
    const auto ms = floor<milliseconds>(time);
    const auto seconds = floor<std::chrono::seconds>(ms);
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>((ms - seconds).count()));
    return text;
}

std::string hundredthsText(int hundredths) {
    // Files and messages are for machines: a point and a hyphen, whatever the locale.
    return numtext::formatHundredths(hundredths, numtext::NumberFormat{});
}

std::string jsonReading(const std::optional<int>& reading) {
    return reading ? hundredthsText(*reading) : "null";
}

namespace {

// Tenths of a millisecond are what a serial line can tell apart.
std::string responseMs(const std::optional<microseconds>& time) {
    if (!time) {
        return {};
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(time->count()) / 1000.0);
    return text;
}

} // namespace

std::string csvHeader() {
    std::string header = "time,station,status,response_ms";
    for (int c = 1; c <= rx4480k::kChannels; ++c) {
        header += ",t" + std::to_string(c) + ",h" + std::to_string(c);
    }
    return header + "\n";
}

std::string csvRow(const acquisition::Record& record) {
    std::string row = isoTime(record.time) + "," + std::to_string(record.station) + "," +
                      std::string(acquisition::statusName(record.status)) + "," +
                      responseMs(record.responseTime);
    for (const auto& reading : record.readings) {
        row += ',';
        if (reading) {
            row += hundredthsText(*reading);
        }
    }
    return row + "\n";
}

std::string jsonLine(const acquisition::Record& record) {
    const std::string ms = responseMs(record.responseTime);
    std::string line = "{\"time\":\"" + isoTime(record.time) +
                       "\",\"station\":" + std::to_string(record.station) + ",\"status\":\"" +
                       std::string(acquisition::statusName(record.status)) +
                       "\",\"response_ms\":" + (ms.empty() ? "null" : ms);
    for (const char* kind : {"t", "h"}) {
        line += ",\"";
        line += kind;
        line += "\":[";
        for (int c = 0; c < rx4480k::kChannels; ++c) {
            line += c == 0 ? "" : ",";
            line += jsonReading(kind[0] == 't' ? record.temperature(c) : record.humidity(c));
        }
        line += "]";
    }
    return line + "}\n";
}

} // namespace logger
