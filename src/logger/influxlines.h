#pragma once

#include "acquisition/record.h"

#include <optional>
#include <string>
#include <string_view>

// InfluxDB's side of the logger, without the network: the URL, the lines of a record, what a
// reply means.
namespace logger {

inline constexpr int kInfluxPort = 8086;
// Under systemd, the credential the password comes from when no file is given.
inline constexpr const char* kInfluxCredential = "influx-password";

// http://[user@]host[:port][/path]/DB, or https:// (port kInfluxPort either way). A password
// never goes into the URL: it comes from a file.
struct InfluxUrl {
    std::string host; // without the brackets of an IPv6 address
    int port = kInfluxPort;
    std::string user;
    std::string path; // before /write, "" or "/prefix"
    std::string database;
    bool tls = false;

    friend bool operator==(const InfluxUrl&, const InfluxUrl&) = default;
};

struct ParsedInfluxUrl {
    std::optional<InfluxUrl> url;
    std::string error;
};

ParsedInfluxUrl parseInfluxUrl(std::string_view text);

// "http[s]://host:port/path/write?db=DB&precision=ms", the database escaped.
std::string influxWriteUrl(const InfluxUrl& url);
// The URL to show: the scheme, user, host, port and database.
std::string influxShown(const InfluxUrl& url);

// The record's lines, each ending in '\n', timestamps in milliseconds:
//   rx4480k_exchange[,line=L],station=S status="ok"[,response_ms=61.2][,exception=2i] T
//   rx4480k_reading[,line=L],station=S,channel=C [temperature=23.45][,humidity=41.2] T
// one reading line per channel with a reading; a reading the module has not is left out.
void appendInfluxLines(std::string& out, const acquisition::Record& record,
                       std::string_view line = {});

// What to do about a reply's HTTP status (0: no reply at all).
enum class InfluxVerdict {
    Done,  // 2xx: the batch is kept
    Retry, // a server or network down, or busy: the same batch again later
    Split, // 413: the batch in halves
    Stop,  // the server will not take it as it stands: an operator must act
};
InfluxVerdict influxVerdict(int status);

// The operator's message for a refusal; `body` is the server's reply (its "error" text).
std::string influxRefusal(int status, std::string_view body, const InfluxUrl& url);

// `data` gzip-compressed; empty if zlib fails.
std::string gzipped(std::string_view data);

} // namespace logger
