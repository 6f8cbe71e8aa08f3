/*
 * Turns a record into a CSV row or a line of JSON, and reads such a JSON line back into a record.
 * The append functions write into the caller's string, and the forms that return a string wrap
 * them. Readings travel as whole hundredths; an absent one becomes an empty CSV cell or a JSON
 * null. Parsing goes from size to syntax to the single members and gives no record as soon as
 * something does not fit. The CSV column order is spelled out twice, in the header and in the row,
 * so the two must change together.
 */
#include "logger/rows.h"

#include "logger/logoptions.h"
#include "text/number.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>

namespace logger {

using namespace std::chrono;

namespace {

// `value` in exactly `width` digits, leading zeros kept.
char* putDigits(char* at, int value, int width) {
    // Filled from the right, so 7 in width 3 gives "007". A value with more digits than `width`
    // would lose its leading ones, and a negative one would not give digits.
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + width;
}

// The longest long long takes 20 characters with its sign, so the conversion cannot run out of
// room.
void appendWhole(std::string& out, long long value) {
    char text[24];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Tenths of a millisecond are what a serial line can tell apart; rounded as printf's "%.1f".
void appendResponseMs(std::string& out, const std::optional<microseconds>& time) {
    // `time` must hold a value: both callers test it first, as each writes an absent time its own
    // way. 61234 µs becomes 61.234 and is written "61.2".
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

// ,"t":[…],"h":[…], or with a suffix to the names.
void appendReadings(std::string& out, const rx4480k::Readings& readings, std::string_view suffix) {
    // One list for a quantity, channels in order within it; the CSV row goes the other way round,
    // channel by channel. readingAt finds the place in the flat array for both indexes.
    for (int q = 0; q < rx4480k::kQuantities; ++q) {
        out.append(",\"").append(rx4480k::quantity(q).key);
        out.append(suffix).append("\":[");
        for (int c = 0; c < rx4480k::kChannels; ++c) {
            if (c > 0) {
                out += ',';
            }
            appendReading(out, readings[rx4480k::readingAt(c, q)]);
        }
        out += ']';
    }
}

} // namespace

// Rounding is by floor, not toward zero, so the milliseconds left over stay within 0..999 before
// 1970 too: 1 ms before the epoch is second -1 plus 999 ms, written 1969-12-31T23:59:59.999Z.
void appendIsoTime(std::string& out, system_clock::time_point time) {
    const auto ms = floor<milliseconds>(time);
    const auto seconds = floor<std::chrono::seconds>(ms);
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    char* at = putDigits(text, utc.tm_year + 1900, 4);
    // Each separator goes in front of its two digits, since the year already stands. The first
    // pair is spelled out to give the list its element type.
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

// The order is channel by channel, t1,h1,t2,h2, while appendCsvRow walks the readings as they are
// stored. Names and cells agree only while readingAt keeps one channel's quantities side by side.
std::string csvHeader(bool lines) {
    std::string header =
        lines ? "time,line,station,status,response_ms" : "time,station,status,response_ms";
    for (int c = 1; c <= rx4480k::kChannels; ++c) {
        for (const rx4480k::Quantity& quantity : rx4480k::kModule.quantities) {
            header.append(",").append(quantity.key).append(std::to_string(c));
        }
    }
    return header + ",exception\n";
}

// The line column appears only for a line with a name, so the header must have been made with
// `lines` set exactly when names are passed here. The name is written without quoting and must
// hold no comma, quote or line break.
void appendCsvRow(std::string& out, const acquisition::Record& record, std::string_view line) {
    appendIsoTime(out, record.time);
    out += ',';
    if (!line.empty()) {
        out.append(line).append(",");
    }
    appendWhole(out, record.station);
    out += ',';
    out += acquisition::statusName(record.status);
    out += ',';
    if (record.responseTime) {
        appendResponseMs(out, record.responseTime);
    }
    // The comma comes before the test, so a missing reading still takes up its column.
    for (const auto& reading : record.readings) {
        out += ',';
        if (reading) {
            numtext::appendHundredths(out, *reading);
        }
    }
    out += ',';
    if (record.exceptionCode) {
        appendWhole(out, *record.exceptionCode);
    }
    out += '\n';
}

std::string csvRow(const acquisition::Record& record, std::string_view line) {
    std::string row;
    appendCsvRow(row, record, line);
    return row;
}

void appendJsonLine(std::string& out, const acquisition::Record& record, std::string_view line) {
    out += "{\"time\":\"";
    appendIsoTime(out, record.time);
    // The string opened for the time is still open here. The quote that starts the next piece
    // closes it, or closes the line's name when there is one. The name goes in unescaped, so it
    // must need no JSON escapes.
    if (!line.empty()) {
        out.append("\",\"line\":\"").append(line);
    }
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
    appendReadings(out, record.readings, "");
    // Raw lists are left out altogether, not written as null, when the record has none;
    // parseAllReadings tells the two kinds of record apart by that.
    if (record.raw) {
        appendReadings(out, *record.raw, "_raw");
    }
    out += ",\"exception\":";
    if (record.exceptionCode) {
        appendWhole(out, *record.exceptionCode);
    } else {
        out += "null";
    }
    out += "}\n";
}

std::string jsonLine(const acquisition::Record& record, std::string_view line) {
    std::string text;
    appendJsonLine(text, record, line);
    return text;
}

namespace {

// The digits of `text` from `at` on, `width` of them, as a number within low..high; -1 if not.
int digitsAt(std::string_view text, std::size_t at, std::size_t width, int low, int high) {
    // The ranges asked for all begin at 0 or above, so -1 cannot be mistaken for a field's value.
    return numtext::wholeNumberIn(text.substr(at, width), low, high).value_or(-1);
}

// "2026-12-31T07:21:34.123Z", as isoTime writes it.
std::optional<system_clock::time_point> parseIsoTime(std::string_view text) {
    // The length is tested first, which makes the fixed positions after it valid to index.
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.' || text[23] != 'Z') {
        return std::nullopt;
    }
    // system_clock counts nanoseconds, which reach into 2262.
    const int y = digitsAt(text, 0, 4, 1970, 2261);
    const int mo = digitsAt(text, 5, 2, 1, 12);
    const int d = digitsAt(text, 8, 2, 1, 31);
    const int h = digitsAt(text, 11, 2, 0, 23);
    const int mi = digitsAt(text, 14, 2, 0, 59);
    const int s = digitsAt(text, 17, 2, 0, 59);
    const int ms = digitsAt(text, 20, 3, 0, 999);
    // A field that failed is -1 here and makes a meaningless date, which is harmless as the test
    // below refuses it before use. date.ok() catches what the ranges let through, such as February
    // 30.
    const year_month_day date{year(y), month(static_cast<unsigned>(mo)),
                              day(static_cast<unsigned>(d))};
    if (std::min({y, mo, d, h, mi, s, ms}) < 0 || !date.ok()) {
        return std::nullopt;
    }
    return sys_days(date) + hours(h) + minutes(mi) + seconds(s) + milliseconds(ms);
}

// A number as a whole count of 1/perOne parts, within a hundredth of one: 58.6 and 58.60
// alike, and what a tool that keeps numbers as doubles (jq, Python) writes for them.
std::optional<long long> inUnits(const nlohmann::json& value, double perOne, double largest) {
    if (!value.is_number()) {
        return std::nullopt;
    }
    // 58.6 scaled by 100 may miss 5860 by a tiny binary error and still counts as 5860; 58.605
    // gives about 5860.5, half a unit from a whole number, and is refused.
    const double scaled = value.get<double>() * perOne;
    const double whole = std::round(scaled);
    // Written as a negated <= so that a NaN fails as well. The bound also keeps the cast below
    // within range, so `largest` must fit a long long.
    if (!(std::abs(whole) <= largest) || std::abs(scaled - whole) > 0.01) {
        return std::nullopt;
    }
    return static_cast<long long>(whole);
}

// A quantity's readings, one a channel: a number in hundredths or null each.
bool parseReadings(const nlohmann::json& list, int quantity, rx4480k::Readings& readings) {
    if (!list.is_array() || list.size() != rx4480k::kChannels) {
        return false;
    }
    for (int c = 0; c < rx4480k::kChannels; ++c) {
        const nlohmann::json& value = list[static_cast<std::size_t>(c)];
        auto& reading = readings[rx4480k::readingAt(c, quantity)];
        if (value.is_null()) {
            reading.reset();
            continue;
        }
        // The limit of 1e6 keeps the cast to int in range. The value is then turned into a
        // register and back, and one that does not return unchanged is refused.
        const auto hundredths = inUnits(value, rx4480k::kPerUnit, 1e6);
        // Only what a module's register can hold.
        if (!hundredths || rx4480k::readingHundredths(rx4480k::registerValue(
                               static_cast<int>(*hundredths))) != *hundredths) {
            return false;
        }
        reading = static_cast<int>(*hundredths);
    }
    return true;
}

// The name must match statusName's spelling exactly, case included; a missing or non-string status
// gives none.
std::optional<acquisition::Status> parseStatus(const nlohmann::json& name) {
    for (acquisition::Status status : acquisition::kStatuses) {
        if (name.is_string() &&
            acquisition::statusName(status) == name.get_ref<const std::string&>()) {
            return status;
        }
    }
    return std::nullopt;
}

// The member `key` of `object`, null when there is none.
const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    // Static, so that the reference returned for a missing key outlives the call. Callers
    // therefore see a missing member and an explicit null as the same thing.
    static const nlohmann::json none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

// Every quantity's readings under its key; the raw ones under the key with _raw, which only
// calibrated stations' records have, all of them then.
bool parseAllReadings(const nlohmann::json& object, acquisition::Record& record) {
    // A single raw list is enough to create record.raw, and the loop below then demands them all:
    // "t_raw" without "h_raw" makes the text no record.
    for (const rx4480k::Quantity& quantity : rx4480k::kModule.quantities) {
        if (!member(object, (std::string(quantity.key) + "_raw").c_str()).is_null()) {
            record.raw.emplace();
        }
    }
    for (int q = 0; q < rx4480k::kQuantities; ++q) {
        const std::string key(rx4480k::quantity(q).key);
        if (!parseReadings(member(object, key.c_str()), q, record.readings) ||
            (record.raw &&
             !parseReadings(member(object, (key + "_raw").c_str()), q, *record.raw))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<acquisition::Record> parseJsonLine(std::string_view text, std::string* line) {
    // A record takes about 250 bytes; a longer line is no record, and a JSON document of
    // megabytes on one line would cost many times its size as a tree.
    if (text.size() > kLongestJsonLine) {
        return std::nullopt;
    }
    // With exceptions turned off, text that is not JSON gives a discarded value, which the object
    // test below refuses too.
    const auto object = nlohmann::json::parse(text, nullptr, false);
    if (!object.is_object()) {
        return std::nullopt;
    }
    acquisition::Record record;
    const nlohmann::json& time = member(object, "time");
    const auto at =
        time.is_string() ? parseIsoTime(time.get_ref<const std::string&>()) : std::nullopt;
    const nlohmann::json& station = member(object, "station");
    const auto status = parseStatus(member(object, "status"));
    const nlohmann::json& name = member(object, "line");
    // The type tests stand before the reads they guard, as get on a member of another type would
    // throw. A station written 1.0 is no integer and is refused.
    if (!at || !status || !station.is_number_integer() || station.get<long long>() < 1 ||
        station.get<long long>() > 255 ||
        !(name.is_null() || (name.is_string() && lineNameOk(name.get_ref<const std::string&>())))) {
        return std::nullopt;
    }
    record.time = *at;
    record.station = station.get<int>();
    record.status = *status;
    // Tenths of a millisecond, as written.
    const nlohmann::json& response = member(object, "response_ms");
    // 61.2 gives 612 tenths and so 61200 µs. A null or missing time leaves the response time
    // empty, while a negative one makes the text no record.
    if (!response.is_null()) {
        const auto tenths = inUnits(response, 10.0, 1e13);
        if (!tenths || *tenths < 0) {
            return std::nullopt;
        }
        record.responseTime = microseconds(*tenths * 100);
    }
    if (!parseAllReadings(object, record)) {
        return std::nullopt;
    }
    // Lines written before the exception code was recorded have none.
    const nlohmann::json& code = member(object, "exception");
    if (!code.is_null()) {
        if (!code.is_number_integer() || code.get<long long>() < 1 || code.get<long long>() > 255) {
            return std::nullopt;
        }
        // The range test above makes the narrowing to eight bits lossless.
        record.exceptionCode = static_cast<std::uint8_t>(code.get<int>());
    }
    // Written only once the whole record has passed, so a refused text leaves the caller's string
    // as it was.
    if (line != nullptr) {
        *line = name.is_string() ? name.get<std::string>() : std::string();
    }
    return record;
}

} // namespace logger
