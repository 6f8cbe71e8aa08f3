#include "options.h"

#include "commset.h"
#include "number.h"
#include "portname.h"
#include "stationlist.h"

#include <algorithm>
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

// Sets an option from its value (empty for a flag); false when the value is refused.
using Setter = bool (*)(Options&, std::string_view value, Range range);

struct Option {
    std::string_view name;
    std::string_view argument; // as usage shows it; empty for a flag
    Range range;               // of a numeric value
    Setter set;
    std::string_view expected; // what a refused value should have been
    std::string_view help;     // lines after the first indented in usage
};

// The folder's default is the tool's settings folder, worked out where the options are used.
// clang-format off
const Option kOptions[] = {
    {"--dir", "DIR", {}, [](Options& o, std::string_view v, Range) {
         if (!v.empty()) {
             o.dir = std::filesystem::path(v);
         }
         return !v.empty();
     }, "a folder", "folder holding comm.set and ports/ (default: the tool's settings folder:\n"
                    "this program's folder if writable and not /usr/bin, else ~/.config/rx4480k)"},
    {"--port", "N", {serial::kMinPort, serial::kMaxPort}, [](Options& o, std::string_view v, Range r) {
         return numberInto(v, r, [&](std::int64_t n) { o.port = static_cast<int>(n); });
     }, "a port number 1..255", "port number 1..255 (default: the one in DIR/comm.set, else 4)"},
    {"--station", "S", kStationRange, [](Options& o, std::string_view v, Range r) {
         return numberInto(v, r, [&](std::int64_t n) { o.stations = {static_cast<std::uint8_t>(n)}; });
     }, "a station 1..255", "station address 1..255 (default 1)"},
    {"--stations", "LIST", kStationRange, [](Options& o, std::string_view v, Range) {
         auto list = stationList(v);
         if (list) {
             o.stations = std::move(*list);
         }
         return list.has_value();
     }, "distinct stations 1..255 such as 1,2,5-9",
     "several modules on the one line, e.g. 1,2,5-9; the k-th listed\n"
     "(from 0) reads with seed X + k"},
    {"--baud", "B", {1, 4'000'000}, [](Options& o, std::string_view v, Range r) {
         return numberInto(v, r, [&](std::int64_t n) { o.baud = static_cast<int>(n); });
     }, "a baud rate", "line rate for --line-time and the silence gap (default: comm.set, else 9600)"},
    {"--seed", "X", {}, [](Options& o, std::string_view v, Range) {
         const auto s = numtext::wholeNumberIn<std::uint64_t>(v, 0, std::numeric_limits<std::uint64_t>::max());
         o.seed = s.value_or(o.seed);
         return s.has_value();
     }, "a whole number", "seed of the readings (default 4480)"},
    {"--frozen", "", {}, [](Options& o, std::string_view, Range) { o.frozen = true; return true; },
     "", "readings stay as at start"},
    {"--verbose", "", {}, [](Options& o, std::string_view, Range) { o.verbose = true; return true; },
     "", "print each request and reply"},
    {"--delay", "MS", kMilliseconds, [](Options& o, std::string_view v, Range r) {
         return numberInto(v, r, [&](std::int64_t n) { o.faults.delay = milliseconds(n); });
     }, "milliseconds 0..600000", "wait MS milliseconds before replying"},
    {"--line-time", "", {}, [](Options& o, std::string_view, Range) { o.faults.lineTime = true; return true; },
     "", "take the time of the request, the reply and the silences between\n"
         "frames at the baud rate (10 bits a character)"},
    {"--pieces", "K", {1, 255}, [](Options& o, std::string_view v, Range r) {
         return numberInto(v, r, [&](std::int64_t n) { o.faults.pieces = static_cast<int>(n); });
     }, "a number of pieces 1..255", "send each reply in K pieces"},
    {"--piece-gap", "MS", kMilliseconds, [](Options& o, std::string_view v, Range r) {
         return numberInto(v, r, [&](std::int64_t n) { o.faults.pieceGap = milliseconds(n); });
     }, "milliseconds 0..600000", "pause between pieces (default 20)"},
    {"--no-answer", "", {}, [](Options& o, std::string_view, Range) { o.faults.noAnswer = true; return true; },
     "", "never reply"},
    {"--bad-crc", "", {}, [](Options& o, std::string_view, Range) { o.faults.badCrc = true; return true; },
     "", "invert both CRC bytes of each reply"},
    {"--short", "N", {0, 255}, [](Options& o, std::string_view v, Range r) {
         return numberInto(v, r, [&](std::int64_t n) { o.faults.shortLength = static_cast<std::size_t>(n); });
     }, "a byte count 0..255", "send only the first N bytes of each reply"},
    {"--fault-station", "S:F", {}, [](Options& o, std::string_view v, Range) {
         const auto f = stationFault(v);
         if (f) {
             o.stationFaults.push_back(*f);
         }
         return f.has_value();
     }, "S:no-answer, S:bad-crc or S:delay=MS",
     "give station S alone fault F: no-answer, bad-crc or delay=MS\n"
     "(repeatable; on top of the faults above)"},
    {"--help", "", {}, [](Options& o, std::string_view, Range) { o.help = true; return true; },
     "", "this text"},
};
// clang-format on

// Where usage starts the fault options.
constexpr std::string_view kFirstFault = "--delay";

const Option* find(std::string_view name) {
    const auto it = std::ranges::find(kOptions, name, &Option::name);
    return it == std::end(kOptions) ? nullptr : &*it;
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
    if (stored.rate > 0) {
        set.baud = stored.rate;
    }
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
    std::string text = R"(Usage: rx4480k-sim [options]
Simulates the twelve-channel temperature/humidity module on a pseudo-terminal, linked
from <dir>/ports/com<N> where the tool looks for port N.

)";
    constexpr std::size_t kHelpColumn = 18;
    for (const Option& option : kOptions) {
        if (option.name == kFirstFault) {
            text += "Faults:\n";
        }
        std::string head = "  " + std::string(option.name);
        if (!option.argument.empty()) {
            head += " " + std::string(option.argument);
        }
        // A head too long for the column gets its help on the next line.
        if (head.size() >= kHelpColumn) {
            head += "\n";
            head.append(kHelpColumn, ' ');
        } else {
            head.resize(kHelpColumn, ' ');
        }
        std::string help(option.help);
        for (std::size_t at = help.find('\n'); at != std::string::npos;
             at = help.find('\n', at + 1)) {
            help.insert(at + 1, kHelpColumn, ' ');
        }
        text += head + help + "\n";
    }
    return text;
}

ParsedOptions parseOptions(std::span<const std::string_view> args) {
    Options o;
    auto fail = [](std::string message) { return ParsedOptions{std::nullopt, std::move(message)}; };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string_view> inlineValue;
        if (const auto eq = name.find('=');
            name.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const Option* option = find(name == "-h" ? "--help" : name);
        if (option == nullptr) {
            return fail("unknown option '" + std::string(args[i]) + "'");
        }
        if (option->argument.empty()) {
            if (inlineValue) {
                return fail(std::string(name) + " takes no value");
            }
            option->set(o, {}, option->range);
            continue;
        }
        if (!inlineValue && i + 1 >= args.size()) {
            return fail(std::string(name) + " needs a value");
        }
        const std::string_view value = inlineValue ? *inlineValue : args[++i];
        if (!option->set(o, value, option->range)) {
            return fail(std::string(name) + ": expected " + std::string(option->expected) +
                        ", got '" + std::string(value) + "'");
        }
    }
    if (std::string error = checkStationFaults(o); !error.empty()) {
        return fail(std::move(error));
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
