/*
 * Turns a write URL and measured records into the text InfluxDB's HTTP API takes, and HTTP
 * statuses into a decision, without touching the network or keeping state between calls.
 * parseInfluxUrl checks the URL strictly enough that influxWriteUrl and influxShown can paste its
 * parts together unescaped. appendInfluxLines adds a record's lines to the caller's string, so
 * several records simply follow one another in a request body, which gzipped can then pack.
 * influxVerdict sorts the reply's status, and influxRefusal words it for the operator.
 */
#include "logger/influxlines.h"

#include "text/number.h"
#include "text/optiontable.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>

namespace logger {

using namespace std::chrono;

namespace {

// ASCII ranges rather than isalnum, so the locale has no say. These characters need no escaping in
// a URL.
bool nameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

bool plainName(std::string_view text, std::size_t longest) {
    return !text.empty() && text.size() <= longest &&
           std::all_of(text.begin(), text.end(), nameChar);
}

// "host", "host:port", "[::1]:port" into the URL; an error otherwise.
std::string parseAuthority(std::string_view text, InfluxUrl& url) {
    std::string_view port;
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return "an IPv6 address needs its closing ]";
        }
        // For "[::1]:8087" close is 4: the three characters after the bracket are the host, and
        // ":8087" stays for the port.
        url.host = std::string(text.substr(1, close - 1));
        text.remove_prefix(close + 1);
        if (!text.empty() && !text.starts_with(':')) {
            return "expected :PORT after the IPv6 address";
        }
        port = text.empty() ? text : text.substr(1);
    } else {
        const std::size_t colon = text.find(':');
        url.host = std::string(text.substr(0, colon));
        port = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    }
    // The colon is let through for IPv6 hosts; a host without brackets was cut at its first colon
    // and cannot hold one.
    if (url.host.empty() || !std::all_of(url.host.begin(), url.host.end(),
                                         [](char c) { return nameChar(c) || c == ':'; })) {
        return "expected a host name or address";
    }
    // "host" keeps the default port, while "host:" has an empty port and is refused instead of
    // passing for the default.
    if (!port.empty() || text.ends_with(':')) {
        const auto n = numtext::wholeNumberIn(port, 1, 65535);
        if (!n) {
            return "the port must be a number 1..65535";
        }
        url.port = *n;
    }
    return {};
}

// Fills url part by part, so after an error it is half filled; parseInfluxUrl then drops it.
std::string parseParts(std::string_view text, InfluxUrl& url) {
    if (text.starts_with("http://")) {
        text.remove_prefix(7);
    } else if (text.starts_with("https://")) {
        text.remove_prefix(8);
        url.tls = true;
    } else {
        return "must start with http:// or https://";
    }
    const std::size_t slash = text.find('/');
    std::string_view authority = text.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? "" : text.substr(slash);
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        // Asked before plainName, which would refuse the colon too, but without saying where a
        // password belongs.
        if (user.find(':') != std::string_view::npos) {
            return "holds a password: give it in a file, with --influx-password-file";
        }
        if (!plainName(user, 64)) {
            return "the user must be 1..64 letters, digits, '.', '-' or '_'";
        }
        url.user = std::string(user);
        authority.remove_prefix(at + 1);
    }
    if (std::string error = parseAuthority(authority, url); !error.empty()) {
        return error;
    }
    // "/prefix/DB" splits at its last slash into the path "/prefix" and the database "DB"; "/DB"
    // leaves the path empty.
    const std::size_t last = path.rfind('/');
    if (last == std::string_view::npos || !plainName(path.substr(last + 1), 64)) {
        return "must end in /DATABASE: 1..64 letters, digits, '.', '-' or '_'";
    }
    url.database = std::string(path.substr(last + 1));
    url.path = std::string(path.substr(0, last));
    const bool plainPath = std::all_of(url.path.begin(), url.path.end(),
                                       [](char c) { return nameChar(c) || c == '/'; });
    // A path ending in a slash, as "/a//DB" leaves it, would double the slash before "write".
    if (!plainPath || url.path.find("//") != std::string::npos || url.path.ends_with('/')) {
        return "its path before the database may hold only letters, digits, '.', '-', '_', '/'";
    }
    return {};
}

// The longest long long takes 20 characters with its sign, so to_chars cannot run out of room.
void appendWhole(std::string& out, long long value) {
    char text[24];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The tags are written unescaped: line must hold no space, comma or equals sign, which would break
// the line apart.
void appendTags(std::string& out, std::string_view measurement, std::string_view line,
                int station) {
    out += measurement;
    if (!line.empty()) {
        out.append(",line=").append(line);
    }
    out += ",station=";
    appendWhole(out, station);
}

// The space ends the fields and the newline ends the line. The unit must match precision=ms in
// influxWriteUrl, or the server would misplace the points in time.
void appendTime(std::string& out, const acquisition::Record& record) {
    out += ' ';
    appendWhole(out, duration_cast<milliseconds>(record.time.time_since_epoch()).count());
    out += '\n';
}

// The status is written whatever the outcome, so this line has the one field that the line
// protocol demands at least.
void appendExchange(std::string& out, const acquisition::Record& record, std::string_view line) {
    appendTags(out, "rx4480k_exchange", line, record.station);
    out += " status=\"";
    out += acquisition::statusName(record.status);
    out += '"';
    if (record.responseTime) {
        // Tenths of a millisecond, as the files have them.
        char text[32];
        // A count of 61234 gives 61.234 and is written as 61.2.
        const double ms = static_cast<double>(record.responseTime->count()) / 1000.0;
        out += ",response_ms=";
        out.append(text,
                   std::to_chars(text, text + sizeof text, ms, std::chars_format::fixed, 1).ptr);
    }
    if (record.exceptionCode) {
        out += ",exception=";
        appendWhole(out, *record.exceptionCode);
        // The i suffix makes it an integer field; a bare number would be stored as a float.
        out += 'i';
    }
    appendTime(out, record);
}

// The text of a reply's error: InfluxDB's {"error":"…"}, or the first line of plain text;
// cut short and shown safely whatever the server sent.
std::string errorText(std::string_view body) {
    const std::size_t key = body.find("\"error\":\"");
    if (key != std::string_view::npos) {
        // 9 is the length of the text searched for. Without a closing quote the rest of the body
        // stays.
        body.remove_prefix(key + 9);
        body = body.substr(0, body.find('"'));
    }
    body = body.substr(0, std::min(body.find_first_of("\r\n"), std::size_t{200}));
    return cli::echoed(cli::trimmed(body));
}

} // namespace

ParsedInfluxUrl parseInfluxUrl(std::string_view text) {
    InfluxUrl url;
    if (std::string error = parseParts(text, url); !error.empty()) {
        return {std::nullopt, error};
    }
    return {url, {}};
}

// The user is left out, since InfluxSink sends it in a header. An IPv6 host gets back the brackets
// that parseAuthority took off, or its colons would run into the port's.
std::string influxWriteUrl(const InfluxUrl& url) {
    const bool v6 = url.host.find(':') != std::string::npos;
    return std::string(url.tls ? "https://" : "http://") + (v6 ? "[" + url.host + "]" : url.host) +
           ":" + std::to_string(url.port) + url.path + "/write?db=" + url.database +
           "&precision=ms";
}

std::string influxShown(const InfluxUrl& url) {
    const bool v6 = url.host.find(':') != std::string::npos;
    return std::string(url.tls ? "https://" : "http://") +
           (url.user.empty() ? "" : url.user + "@") + (v6 ? "[" + url.host + "]" : url.host) + ":" +
           std::to_string(url.port) + url.path + "/" + url.database;
}

void appendInfluxLines(std::string& out, const acquisition::Record& record, std::string_view line) {
    appendExchange(out, record, line);
    for (int c = 0; c < rx4480k::kChannels; ++c) {
        const std::size_t start = out.size();
        appendTags(out, "rx4480k_reading", line, record.station);
        out += ",channel=";
        appendWhole(out, c + 1);
        out += ' ';
        // A field for each quantity with a reading; no line for a channel without any.
        const std::size_t fields = out.size();
        for (int q = 0; q < rx4480k::kQuantities; ++q) {
            if (const std::optional<int>& v = record.reading(c, q)) {
                out.append(out.size() > fields ? "," : "");
                out.append(rx4480k::quantity(q).name);
                out += '=';
                numtext::appendHundredths(out, *v);
            }
        }
        // No field was added: a line with tags alone is invalid, so the string is cut back to
        // where this channel began, keeping the lines before it.
        if (out.size() == fields) {
            out.resize(start);
            continue;
        }
        appendTime(out, record);
    }
}

// 408 and 429 are picked out of the 4xx range as passing troubles; the other client errors, 413
// aside, end in Stop, and so do redirects.
InfluxVerdict influxVerdict(int status) {
    if (status >= 200 && status < 300) {
        return InfluxVerdict::Done;
    }
    if (status == 413) {
        return InfluxVerdict::Split;
    }
    // No reply, a timeout, too many requests, or the server's own trouble: it passes.
    if (status == 0 || status == 408 || status == 429 || status >= 500) {
        return InfluxVerdict::Retry;
    }
    return InfluxVerdict::Stop;
}

// The 413 text holds only for a request of one record; InfluxSink::replied halves larger ones
// before it asks for a message.
std::string influxRefusal(int status, std::string_view body, const InfluxUrl& url) {
    const std::string server = "InfluxDB at " + influxShown(url);
    const std::string said = errorText(body);
    const std::string reason = said.empty() ? "" : " (" + said + ")";
    switch (status) {
    case 401:
    case 403:
        return server + ": " +
               (url.user.empty() ? std::string("writes without a user are refused: give one in "
                                               "the URL")
                                 : "the user " + url.user +
                                       " is refused: check the user and its password file") +
               reason;
    case 404:
        return server + ": no database " + url.database + " (CREATE DATABASE it, or fix the URL)" +
               reason;
    case 413:
        return server + ": even a single record is larger than it takes" + reason;
    case 400:
        return server + ": the records are refused as written" + reason;
    default:
        break;
    }
    return server + ": HTTP " + std::to_string(status) + reason;
}

std::string gzipped(std::string_view data) {
    z_stream stream{};
    // 15 bits of window, +16 for a gzip header rather than zlib's.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return {};
    }
    // Room for the worst case lets a single call with Z_FINISH take in everything. The bound is
    // asked after deflateInit2 because it depends on the stream's settings.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    // The cast is for zlib's pointer type; deflate only reads its input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Even empty data packs into a header and a trailer, so an empty result can only mean failure.
    return result == Z_STREAM_END ? out : std::string();
}

} // namespace logger
