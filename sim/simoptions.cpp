#include "sim/simoptions.h"

#include "modbus/stationlist.h"
#include "serial/commset.h"
#include "serial/portname.h"
#include "text/number.h"
#include "text/optiontable.h"
#include "transport/endpoint.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace sim {

namespace {

using std::chrono::milliseconds;

struct Range {
    std::int64_t low = 0;
    std::int64_t high = 0;
};

std::optional<std::int64_t> number(std::string_view text, Range range) {
    return numtext::wholeNumberIn<std::int64_t>(text, range.low, range.high);
}

// Stores the value through `store` when it is a number within the range.
template <typename Store> bool numberInto(std::string_view text, Range range, Store store) {
    const auto n = number(text, range);
    if (n) {
        store(*n);
    }
    return n.has_value();
}

constexpr Range kStationRange{1, 255};
constexpr Range kMilliseconds{0, 600'000};

std::optional<std::uint8_t> station(std::string_view text) {
    const auto s = number(text, kStationRange);
    return s ? std::optional(static_cast<std::uint8_t>(*s)) : std::nullopt;
}

// "1,2,5-9": stations and ranges of them, each station once.
std::optional<std::vector<std::uint8_t>> stationList(std::string_view text) {
    const auto list = modbus::parseStationList(text, static_cast<int>(kStationRange.low),
                                               static_cast<int>(kStationRange.high));
    if (!list) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(list->begin(), list->end());
}

// "S:no-answer", "S:bad-crc" or "S:delay=MS".
std::optional<StationFault> stationFault(std::string_view text) {
    const std::size_t colon = text.find(':');
    const auto s = station(text.substr(0, colon));
    if (!s || colon == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view fault = text.substr(colon + 1);
    StationFault f;
    f.station = *s;
    if (fault == "no-answer") {
        f.noAnswer = true;
    } else if (fault == "bad-crc") {
        f.badCrc = true;
    } else if (fault.starts_with("delay=")) {
        const auto ms = number(fault.substr(6), kMilliseconds);
        if (!ms) {
            return std::nullopt;
        }
        f.delay = milliseconds(*ms);
    } else {
        return std::nullopt;
    }
    return f;
}

// "0", "255" or "0xFF".
std::optional<std::uint8_t> byteValue(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        unsigned value = 0;
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), value, 16);
        const bool whole =
            !text.empty() && error == std::errc() && end == text.data() + text.size();
        return whole && value <= 0xFF ? std::optional(static_cast<std::uint8_t>(value))
                                      : std::nullopt;
    }
    const auto n = number(text, {0, 255});
    return n ? std::optional(static_cast<std::uint8_t>(*n)) : std::nullopt;
}

std::string need(std::string_view what) {
    return std::string("must be ") + std::string(what);
}

// A whole number within the range, stored through `store`.
template <typename Store>
std::string numberInto(std::string_view text, Range range, std::string_view what, Store store) {
    return numberInto(text, range, store) ? std::string() : need(what);
}

// A flag stands alone.
template <auto Set> std::string flag(Options& o, std::string_view v) {
    if (!v.empty()) {
        return "takes no value";
    }
    Set(o);
    return {};
}

using Option = cli::Option<Options>;

// What the options are before any is given: the help text tells them from here.
const Options kDefaults;

// The folder's default is the tool's settings folder, worked out where the options are used.
// clang-format off
const Option kOptions[] = {
    {"dir", "DIR", [](Options& o, std::string_view v) {
         if (!v.empty()) {
             o.dir = std::filesystem::path(v);
         }
         return v.empty() ? need("a folder") : std::string();
     }, "folder holding comm.set and ports/, which must be there (default:\n"
        "the tool's settings folder, made if need be: this program's folder\n"
        "if writable and not /usr/bin, else ~/.config/rx4480k)"},
    {"port", "N", [](Options& o, std::string_view v) {
         return numberInto(v, {serial::kMinPort, serial::kMaxPort}, "a port number 1..256",
                           [&](std::int64_t n) { o.port = static_cast<int>(n); });
     }, "port number 1..256 (default: the one in DIR/comm.set, else " +
        std::to_string(kDefaultPort) + ")"},
    {"listen", "URL", [](Options& o, std::string_view v) {
         const transport::ParsedEndpoint parsed = transport::parseEndpoint(v, true);
         o.listen = parsed.endpoint;
         return parsed.endpoint ? std::string() : parsed.error;
     }, "serve on TCP as a gateway would, instead of a pty: tcp://HOST[:PORT]\n"
        "for Modbus TCP (port " + std::to_string(transport::kModbusTcpPort) +
        " by default), rtu+tcp://HOST:PORT for RTU\n"
        "frames unchanged; port 0 takes any free one; several clients may\n"
        "connect, e.g. --listen tcp://127.0.0.1:5020"},
    {"station", "S", [](Options& o, std::string_view v) {
         return numberInto(v, kStationRange, "a station 1..255",
                           [&](std::int64_t n) { o.stations = {static_cast<std::uint8_t>(n)}; });
     }, "station address 1..255 (default " + std::to_string(kDefaults.stations.front()) + ")"},
    {"stations", "LIST", [](Options& o, std::string_view v) {
         auto list = stationList(v);
         if (list) {
             o.stations = std::move(*list);
         }
         return list ? std::string() : need("distinct stations 1..255 such as 1,2,5-9");
     }, "several modules on the one line, e.g. 1,2,5-9; the k-th listed\n"
        "(from 0) reads with seed X + k"},
    {"baud", "B", [](Options& o, std::string_view v) {
         return numberInto(v, {1, 4'000'000}, "a baud rate",
                           [&](std::int64_t n) { o.baud = static_cast<int>(n); });
     }, "line rate for --line-time and the silence gap (default: comm.set, else " +
        std::to_string(transport::kDefaultRate) + ")"},
    {"seed", "X", [](Options& o, std::string_view v) {
         const auto s = numtext::wholeNumberIn<std::uint64_t>(v, 0, std::numeric_limits<std::uint64_t>::max());
         o.seed = s.value_or(o.seed);
         return s ? std::string() : need("a whole number");
     }, "seed of the readings (default " + std::to_string(kDefaults.seed) + ")"},
    {"frozen", "", flag<[](Options& o) { o.frozen = true; }>, "readings stay as at start"},
    {"verbose", "", flag<[](Options& o) { o.verbose = true; }>, "print each request and reply"},
    {"help", "", flag<[](Options& o) { o.help = true; }>, "this text"},
    {"delay", "MS", [](Options& o, std::string_view v) {
         return numberInto(v, kMilliseconds, "milliseconds 0..600000",
                           [&](std::int64_t n) { o.faults.delay = milliseconds(n); });
     }, "wait MS milliseconds before replying", "Faults:"},
    {"line-time", "", flag<[](Options& o) { o.faults.lineTime = true; }>,
     "take the time of the request, the reply and the silences between\n"
     "frames at the baud rate (10 bits a character)"},
    {"pieces", "K", [](Options& o, std::string_view v) {
         return numberInto(v, {1, 255}, "a number of pieces 1..255",
                           [&](std::int64_t n) { o.faults.pieces = static_cast<int>(n); });
     }, "send each reply in K pieces"},
    {"piece-gap", "MS", [](Options& o, std::string_view v) {
         return numberInto(v, kMilliseconds, "milliseconds 0..600000",
                           [&](std::int64_t n) { o.faults.pieceGap = milliseconds(n); });
     }, "pause between pieces (default " + std::to_string(kDefaults.faults.pieceGap.count()) + ")"},
    {"no-answer", "", flag<[](Options& o) { o.faults.noAnswer = true; }>, "never reply"},
    {"bad-crc", "", flag<[](Options& o) { o.faults.badCrc = true; }>,
     "invert both CRC bytes of each reply"},
    {"short", "N", [](Options& o, std::string_view v) {
         return numberInto(v, {0, 255}, "a byte count 0..255",
                           [&](std::int64_t n) { o.faults.shortLength = static_cast<std::size_t>(n); });
     }, "send only the first N bytes of each reply"},
    {"echo", "", flag<[](Options& o) { o.echo = true; }>,
     "hand every byte the tool sends back at once, as an RS-485 adapter\n"
     "whose receiver stays on does (the pty only)"},
    {"stray", "BYTE", [](Options& o, std::string_view v) {
         o.faults.stray = byteValue(v);
         return o.faults.stray ? std::string() : need("a byte 0..255 or 0x00..0xFF");
     }, "put BYTE on the line before each reply, as a driver turning on\n"
        "may (0x00 or 0xFF, say)"},
    {"latency-timer", "MS", [](Options& o, std::string_view v) {
         return numberInto(v, {1, 255}, "milliseconds 1..255",
                           [&](std::int64_t n) { o.faults.latencyTimer = milliseconds(n); });
     }, "hand replies on in batches every MS milliseconds, as a USB\n"
        "adapter's latency timer does (FTDI: 16)"},
    {"busy", "K", [](Options& o, std::string_view v) {
         return numberInto(v, {1, 1'000'000}, "a number 1..1000000",
                           [&](std::int64_t n) { o.faults.busyEvery = static_cast<int>(n); });
     }, "answer every K-th request of a station, the first included, with\n"
        "exception 6 (busy)"},
    {"gateway-exception", "CODE", [](Options& o, std::string_view v) {
         const auto n = number(v, {10, 11});
         o.gatewayException = n ? std::optional(static_cast<std::uint8_t>(*n)) : std::nullopt;
         return n ? std::string() : need("10 (no path) or 11 (no answer from the unit)");
     }, "with --listen tcp://: answer requests for units not simulated\n"
        "with this exception, as a gateway does (default: no answer)"},
    {"fault-station", "S:F", [](Options& o, std::string_view v) {
         const auto f = stationFault(v);
         if (f) {
             o.stationFaults.push_back(*f);
         }
         return f ? std::string() : need("S:no-answer, S:bad-crc or S:delay=MS");
     }, "give station S alone fault F: no-answer, bad-crc or delay=MS\n"
        "(repeatable; on top of the faults above)"},
};
// clang-format on

// Errors may show every value as given.
std::string asGiven(std::string_view, std::string_view value) {
    return "'" + std::string(value) + "'";
}

// A fault for a station that is not on the line would silently do nothing.
std::string checkStationFaults(const Options& o) {
    for (const StationFault& f : o.stationFaults) {
        if (std::ranges::find(o.stations, f.station) == o.stations.end()) {
            return "--fault-station: station " + std::to_string(f.station) +
                   " is not one of the stations simulated";
        }
    }
    return {};
}

// Read as the tool reads it, so that both agree on every file.
CommSet usable(const serial::CommSettings& stored) {
    CommSet set;
    if (stored.port >= serial::kMinPort && stored.port <= serial::kMaxPort) {
        set.port = stored.port;
    }
    set.baud = serial::namedRate(stored);
    set.rate = serial::storedRate(stored);
    return set;
}

} // namespace

CommSet parseCommSet(std::string_view text) {
    return usable(serial::parseCommSettings(text).value_or(serial::kDefaultCommSettings));
}

CommSet readCommSet(const std::filesystem::path& dir) {
    return usable(serial::readCommSettings(dir));
}

std::string usage() {
    return "Usage: rx4480k-sim [options]\n"
           "Simulates the twelve-channel temperature/humidity module on a pseudo-terminal, "
           "linked\nfrom <dir>/ports/com<N> where the tool looks for port N, or behind a "
           "gateway\non TCP (--listen).\n\n" +
           cli::helpText<Options>(kOptions);
}

ParsedOptions parseOptions(std::span<const std::string_view> args) {
    Options o;
    std::string error = cli::parseArguments<Options>(kOptions, args, o, asGiven);
    if (error.empty()) {
        error = checkStationFaults(o);
    }
    if (error.empty() && o.listen && o.port) {
        error = "--port names a pty link, --listen a TCP listener: give one of them";
    }
    if (error.empty() && o.echo && o.listen) {
        error = "--echo is an adapter's on a serial line: not with --listen";
    }
    if (error.empty() && o.gatewayException &&
        !(o.listen && o.listen->framing == transport::Framing::ModbusTcp)) {
        error = "--gateway-exception is a Modbus TCP gateway's: give --listen tcp://…";
    }
    if (!error.empty()) {
        return {std::nullopt, std::move(error)};
    }
    return {o, {}};
}

ReplyFaults faultsOf(const Options& options, std::uint8_t station) {
    ReplyFaults faults = options.faults;
    for (const StationFault& f : options.stationFaults) {
        if (f.station != station) {
            continue;
        }
        faults.noAnswer = faults.noAnswer || f.noAnswer;
        faults.badCrc = faults.badCrc || f.badCrc;
        if (f.delay) {
            faults.delay = *f.delay;
        }
    }
    return faults;
}

std::uint64_t seedOf(const Options& options, std::size_t index) {
    return options.seed + index;
}

} // namespace sim
