#include "rows.h"

#include "number.h"

#include <cstdio>
#include <ctime>
#include <limits>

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

namespace {

// Reads a text piece by piece, front to back; after the first piece that does not fit, every
// later one fails too.
class Cursor {
public:
    explicit Cursor(std::string_view text) : rest_(text) {}
    bool atEnd() const { return ok_ && rest_.empty(); }
    void fail() { ok_ = false; }

    void expect(std::string_view text) {
        ok_ = ok_ && rest_.starts_with(text);
        rest_.remove_prefix(ok_ ? text.size() : 0);
    }
    // The text before the first of `ends`, which stays unread.
    std::string_view upTo(std::string_view ends) {
        const std::size_t end = ok_ ? rest_.find_first_of(ends) : std::string_view::npos;
        ok_ = end != std::string_view::npos;
        const std::string_view piece = ok_ ? rest_.substr(0, end) : std::string_view();
        rest_.remove_prefix(piece.size());
        return piece;
    }
    template <typename T> T number(std::string_view text, T low, T high) {
        const auto n = numtext::wholeNumberIn(text, low, high);
        ok_ = ok_ && n;
        return n.value_or(low);
    }

private:
    std::string_view rest_;
    bool ok_ = true;
};

// "2026-12-31T07:21:34.123Z", as isoTime writes it.
system_clock::time_point parseIsoTime(Cursor& in) {
    const std::string_view text = in.upTo("\"");
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.' || text[23] != 'Z') {
        in.fail();
        return {};
    }
    // system_clock counts nanoseconds, which reach into 2262.
    const year_month_day date{year(in.number(text.substr(0, 4), 1970, 2261)),
                              month(in.number(text.substr(5, 2), 1u, 12u)),
                              day(in.number(text.substr(8, 2), 1u, 31u))};
    if (!date.ok()) {
        in.fail();
        return {};
    }
    return sys_days(date) + hours(in.number(text.substr(11, 2), 0, 23)) +
           minutes(in.number(text.substr(14, 2), 0, 59)) +
           seconds(in.number(text.substr(17, 2), 0, 59)) +
           milliseconds(in.number(text.substr(20, 3), 0, 999));
}

// "23.45", "-1.00" or "null", as jsonReading writes them; two decimals always.
std::optional<int> parseReading(Cursor& in) {
    std::string_view text = in.upTo(",]");
    if (text == "null") {
        return std::nullopt;
    }
    const bool negative = text.starts_with('-');
    text.remove_prefix(negative ? 1 : 0);
    const std::size_t point = text.size() >= 3 ? text.size() - 3 : 0;
    if (text.size() < 4 || text[point] != '.') {
        in.fail();
        return std::nullopt;
    }
    const int whole = in.number(text.substr(0, point), 0, std::numeric_limits<int>::max() / 200);
    const int magnitude = whole * 100 + in.number(text.substr(point + 1), 0, 99);
    const int hundredths = negative ? -magnitude : magnitude;
    // Only what a module's register can hold.
    if (rx4480k::readingHundredths(rx4480k::registerValue(hundredths)) != hundredths) {
        in.fail();
    }
    return hundredths;
}

std::optional<acquisition::Status> parseStatus(std::string_view name) {
    for (acquisition::Status status : acquisition::kStatuses) {
        if (acquisition::statusName(status) == name) {
            return status;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<acquisition::Record> parseJsonLine(std::string_view line) {
    if (line.ends_with('\n')) {
        line.remove_suffix(1);
    }
    Cursor in(line);
    acquisition::Record record;
    in.expect("{\"time\":\"");
    record.time = parseIsoTime(in);
    in.expect("\",\"station\":");
    record.station = in.number(in.upTo(","), 1, 255);
    in.expect(",\"status\":\"");
    const auto status = parseStatus(in.upTo("\""));
    in.expect("\",\"response_ms\":");
    const std::string_view ms = in.upTo(",");
    if (ms != "null") {
        const auto point = ms.find('.');
        const auto whole = in.number(ms.substr(0, point), 0LL, 1LL << 40);
        const auto tenth =
            in.number(point == std::string_view::npos ? "" : ms.substr(point + 1), 0LL, 9LL);
        record.responseTime = microseconds(whole * 1000 + tenth * 100);
    }
    for (int kind = 0; kind < 2; ++kind) {
        in.expect(kind == 0 ? ",\"t\":[" : "],\"h\":[");
        for (int c = 0; c < rx4480k::kChannels; ++c) {
            in.expect(c == 0 ? "" : ",");
            record.readings[static_cast<std::size_t>(2 * c + kind)] = parseReading(in);
        }
    }
    in.expect("]}");
    if (!in.atEnd() || !status) {
        return std::nullopt;
    }
    record.status = *status;
    return record;
}

} // namespace logger
