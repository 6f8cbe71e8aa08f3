// The logger's option values: station lists and durations against references of their own, and
// the password of an MQTT URL never in its masked form; an InfluxDB URL and a calibration row;
// and a line of its JSON Lines files read back; and every value as an error echoes it. Every
// input is tried as all of them.
#include "input.h"
#include "logger/calibration.h"
#include "logger/influxlines.h"
#include "logger/logoptions.h"
#include "logger/mqtturl.h"
#include "logger/rows.h"
#include "modbus/stationlist.h"
#include "text/optiontable.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool allDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A station 1..247 from plain digits; anything else, leading zeros aside, is none.
std::optional<int> station(std::string_view digits) {
    if (!allDigits(digits)) {
        return std::nullopt;
    }
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.size() > 3) {
        return std::nullopt;
    }
    const int value = digits.empty() ? 0 : std::stoi(std::string(digits));
    return value >= 1 && value <= 247 ? std::optional(value) : std::nullopt;
}

std::optional<std::vector<int>> stationsReference(std::string_view text) {
    std::vector<int> list;
    std::set<int> seen;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        const std::string_view item =
            text.substr(from, comma == std::string_view::npos ? text.npos : comma - from);
        const std::size_t dash = item.find('-');
        const auto first = station(item.substr(0, dash));
        const auto last = dash == std::string_view::npos ? first : station(item.substr(dash + 1));
        if (!first || !last || *first > *last) {
            return std::nullopt;
        }
        for (int s = *first; s <= *last; ++s) {
            if (!seen.insert(s).second) {
                return std::nullopt;
            }
            list.push_back(s);
        }
        if (comma == std::string_view::npos) {
            return list;
        }
        from = comma + 1;
    }
}

// Digits with at most one point and at least one digit, then a unit; strtod for the value.
std::optional<long long> durationReference(std::string_view text) {
    text = trimmed(text);
    struct Unit {
        std::string_view suffix;
        double ms;
    };
    for (const Unit unit :
         {Unit{"ms", 1.0}, Unit{"min", 60000.0}, Unit{"s", 1000.0}, Unit{"h", 3600000.0}}) {
        if (text.size() <= unit.suffix.size() || !text.ends_with(unit.suffix)) {
            continue;
        }
        const std::string number(text.substr(0, text.size() - unit.suffix.size()));
        const std::size_t points = std::count(number.begin(), number.end(), '.');
        if (points > 1 || number.find_first_not_of("0123456789.") != std::string::npos ||
            number.find_first_of("0123456789") == std::string::npos) {
            return std::nullopt;
        }
        const double ms = std::round(std::strtod(number.c_str(), nullptr) * unit.ms);
        return ms > 2147483647.0 ? std::nullopt : std::optional(static_cast<long long>(ms));
    }
    return std::nullopt;
}

std::string show(const std::optional<std::vector<int>>& list) {
    if (!list) {
        return "none";
    }
    std::string text;
    for (int s : *list) {
        text += std::to_string(s) + " ";
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    const std::string_view text = Input::text(input.rest());

    const auto stations = modbus::parseStationList(text, 1, 247);
    if (stations != stationsReference(text)) {
        mismatch(printable(text) + " as stations gave " + show(stations) + ", the reference " +
                 show(stationsReference(text)));
    }

    const auto duration = cli::parseDuration(text);
    const auto reference = durationReference(text);
    if ((duration ? std::optional(duration->count()) : std::nullopt) != reference) {
        mismatch(printable(text) + " as a duration gave " +
                 (duration ? std::to_string(duration->count()) : "none"));
    }

    // A password stands between the first ':' after the scheme and the last '@'; it may hold a
    // '/' as typed, so the mask does not stop at one. Masked, all of it goes and nothing else.
    if (text.starts_with("mqtt://")) {
        const std::size_t at = text.rfind('@');
        const std::size_t colon =
            at == std::string_view::npos ? at : text.substr(7, at - 7).find(':');
        if (at != std::string_view::npos && colon != std::string_view::npos) {
            const std::string expected =
                std::string(text.substr(0, 7 + colon)) + ":***" + std::string(text.substr(at));
            const std::string masked = logger::maskedUrl(text);
            if (masked != expected) {
                mismatch(printable(text) + " masked as " + printable(masked));
            }
            // A refused URL is named masked, and nothing else of the input shows: the reason
            // after it is a fixed text.
            const std::string error = logger::parseMqttUrl(text).error;
            if (!error.empty() &&
                !error.starts_with("bad MQTT URL " + cli::echoed(masked) + ": ")) {
                mismatch(printable(text) + " refused as " + printable(error));
            }
        }
    }
    // A value as an error echoes it: no control byte, and at most its bound of characters,
    // each escaped at the longest (six bytes for U+202E), and the length told.
    const std::string echo = cli::echoed(text);
    if (std::any_of(echo.begin(), echo.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }) ||
        echo.size() > 6 * cli::kEchoed + 32 || (text.size() <= 8 && echo.size() > 6 * 8)) {
        mismatch(printable(text) + " echoed as " + printable(echo));
    }
    // A line read as a record, however a JSON writer spelt it, is one that writes, and reads
    // back, as the same record, of the same line.
    std::string name;
    if (const auto record = logger::parseJsonLine(text, &name)) {
        const std::string line = logger::jsonLine(*record, name);
        std::string nameAgain;
        const auto again = logger::parseJsonLine(line, &nameAgain);
        if (!again || logger::jsonLine(*again, nameAgain) != line || nameAgain != name ||
            again->readings != record->readings || again->raw != record->raw ||
            again->time != record->time || again->station != record->station ||
            again->status != record->status || again->responseTime != record->responseTime) {
            mismatch(printable(text) + " as a JSON line written as " + printable(line));
        }
    }
    // An InfluxDB URL taken is shown as one that reads back the same, and goes into the
    // request's URL with nothing that could start another query parameter or path.
    if (const auto url = logger::parseInfluxUrl(text).url) {
        const auto again = logger::parseInfluxUrl(logger::influxShown(*url)).url;
        const std::string write = logger::influxWriteUrl(*url);
        if (again != url ||
            write.find_first_of("?&#%", write.find("?db=") + 1) != write.find("&precision=ms")) {
            mismatch(printable(text) + " as an InfluxDB URL shown as " +
                     printable(logger::influxShown(*url)));
        }
    }
    std::string why;
    if (const auto row = logger::parseCalibration(text, why)) {
        if (row->station < 1 || row->station > 247 || row->channel < 1 || row->channel > 12 ||
            std::abs(row->offset) > 5000 || !(row->gain >= 0.5 && row->gain <= 2.0)) {
            mismatch(printable(text) + " taken as a calibration row");
        }
    }
    // A config file's lines, when it is taken, each have a sound name and a port.
    const logger::ParsedOptions parsed = logger::parseOptions({}, text, "fuzz.conf");
    for (const logger::NamedLine& line : parsed.lines) {
        if (!parsed.options || !logger::lineNameOk(line.name) || line.options.port.empty()) {
            mismatch(printable(text) + " as a config gave the line " + printable(line.name));
        }
    }
    return 0;
}
