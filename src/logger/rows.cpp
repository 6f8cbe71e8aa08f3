#include "rows.h"

#include "number.h"

#include <charconv>
#include <ctime>
#include <limits>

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

// ,"t":[…],"h":[…], or with a suffix to the names.
void appendReadings(std::string& out,
                    const std::array<std::optional<int>, rx4480k::kReadings>& readings,
                    std::string_view suffix) {
    for (const int kind : {0, 1}) {
        out.append(kind == 0 ? ",\"t" : ",\"h").append(suffix).append("\":[");
        for (int c = 0; c < rx4480k::kChannels; ++c) {
            if (c > 0) {
                out += ',';
            }
            appendReading(out, readings[static_cast<std::size_t>(2 * c + kind)]);
        }
        out += ']';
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

std::string csvHeader(bool lines) {
    std::string header =
        lines ? "time,line,station,status,response_ms" : "time,station,status,response_ms";
    for (int c = 1; c <= rx4480k::kChannels; ++c) {
        header += ",t" + std::to_string(c) + ",h" + std::to_string(c);
    }
    return header + ",exception\n";
}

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

// Reads a text piece by piece, front to back; after the first piece that does not fit, every
// later one fails too.
class Cursor {
public:
    explicit Cursor(std::string_view text) : rest_(text) {}
    bool atEnd() const { return ok_ && rest_.empty(); }
    bool next(std::string_view text) const { return ok_ && rest_.starts_with(text); }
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

// ,"t":[…],"h":[…] as appendReadings writes them.
void parseReadings(Cursor& in, std::array<std::optional<int>, rx4480k::kReadings>& readings,
                   std::string_view suffix) {
    for (const int kind : {0, 1}) {
        in.expect(kind == 0 ? ",\"t" : ",\"h");
        in.expect(suffix);
        in.expect("\":[");
        for (int c = 0; c < rx4480k::kChannels; ++c) {
            in.expect(c == 0 ? "" : ",");
            readings[static_cast<std::size_t>(2 * c + kind)] = parseReading(in);
        }
        in.expect("]");
    }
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

std::optional<acquisition::Record> parseJsonLine(std::string_view text, std::string* line) {
    if (text.ends_with('\n')) {
        text.remove_suffix(1);
    }
    Cursor in(text);
    acquisition::Record record;
    in.expect("{\"time\":\"");
    record.time = parseIsoTime(in);
    in.expect("\",\"");
    if (in.next("line\":\"")) {
        in.expect("line\":\"");
        const std::string_view name = in.upTo("\"");
        if (line != nullptr) {
            *line = name;
        }
        in.expect("\",\"");
    } else if (line != nullptr) {
        line->clear();
    }
    in.expect("station\":");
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
    parseReadings(in, record.readings, "");
    // Only calibrated stations' records have the raw readings.
    if (in.next(",\"t_raw\":[")) {
        record.raw.emplace();
        parseReadings(in, *record.raw, "_raw");
    }
    // Lines written before the exception code was recorded end here.
    if (!text.ends_with("]}")) {
        in.expect(",\"exception\":");
        const std::string_view code = in.upTo("}");
        if (code != "null") {
            record.exceptionCode = static_cast<std::uint8_t>(in.number(code, 1, 255));
        }
    }
    in.expect("}");
    if (!in.atEnd() || !status) {
        return std::nullopt;
    }
    record.status = *status;
    return record;
}

} // namespace logger
