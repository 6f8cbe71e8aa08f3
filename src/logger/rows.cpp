#include "rows.h"

#include "number.h"

#include <charconv>
#include <ctime>

namespace logger {

using namespace std::chrono;

namespace {

// `value` in exactly `width` digits, leading zeros kept.
char* putDigits(char* at, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + width;
}

void appendWhole(std::string& out, long long value) {
    char text[24];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Tenths of a millisecond are what a serial line can tell apart; rounded as printf's "%.1f".
void appendResponseMs(std::string& out, const std::optional<microseconds>& time) {
    char text[32];
    const double ms = static_cast<double>(time->count()) / 1000.0;
    out.append(text, std::to_chars(text, text + sizeof text, ms, std::chars_format::fixed, 1).ptr);
}

void appendReading(std::string& out, const std::optional<int>& reading) {
    if (reading) {
        numtext::appendHundredths(out, *reading);
    } else {
        out += "null";
    }
}

} // namespace

void appendIsoTime(std::string& out, system_clock::time_point time) {
    const auto ms = floor<milliseconds>(time);
    const auto seconds = floor<std::chrono::seconds>(ms);
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    char* at = putDigits(text, utc.tm_year + 1900, 4);
    for (const auto& [separator, value] : {std::pair{'-', utc.tm_mon + 1},
                                           {'-', utc.tm_mday},
                                           {'T', utc.tm_hour},
                                           {':', utc.tm_min},
                                           {':', utc.tm_sec}}) {
        *at++ = separator;
        at = putDigits(at, value, 2);
    }
    *at++ = '.';
    at = putDigits(at, static_cast<int>((ms - seconds).count()), 3);
    *at++ = 'Z';
    out.append(text, at);
}

std::string isoTime(system_clock::time_point time) {
    std::string text;
    appendIsoTime(text, time);
    return text;
}

std::string hundredthsText(int hundredths) {
    std::string text;
    numtext::appendHundredths(text, hundredths);
    return text;
}

std::string jsonReading(const std::optional<int>& reading) {
    std::string text;
    appendReading(text, reading);
    return text;
}

std::string csvHeader() {
    std::string header = "time,station,status,response_ms";
    for (int c = 1; c <= rx4480k::kChannels; ++c) {
        header += ",t" + std::to_string(c) + ",h" + std::to_string(c);
    }
    return header + "\n";
}

void appendCsvRow(std::string& out, const acquisition::Record& record) {
    appendIsoTime(out, record.time);
    out += ',';
    appendWhole(out, record.station);
    out += ',';
    out += acquisition::statusName(record.status);
    out += ',';
    if (record.responseTime) {
        appendResponseMs(out, record.responseTime);
    }
    for (const auto& reading : record.readings) {
        out += ',';
        if (reading) {
            numtext::appendHundredths(out, *reading);
        }
    }
    out += '\n';
}

std::string csvRow(const acquisition::Record& record) {
    std::string row;
    appendCsvRow(row, record);
    return row;
}

void appendJsonLine(std::string& out, const acquisition::Record& record) {
    out += "{\"time\":\"";
    appendIsoTime(out, record.time);
    out += "\",\"station\":";
    appendWhole(out, record.station);
    out += ",\"status\":\"";
    out += acquisition::statusName(record.status);
    out += "\",\"response_ms\":";
    if (record.responseTime) {
        appendResponseMs(out, record.responseTime);
    } else {
        out += "null";
    }
    for (const char kind : {'t', 'h'}) {
        out += ",\"";
        out += kind;
        out += "\":[";
        for (int c = 0; c < rx4480k::kChannels; ++c) {
            if (c > 0) {
                out += ',';
            }
            appendReading(out, kind == 't' ? record.temperature(c) : record.humidity(c));
        }
        out += ']';
    }
    out += "}\n";
}

std::string jsonLine(const acquisition::Record& record) {
    std::string line;
    appendJsonLine(line, record);
    return line;
}

} // namespace logger
