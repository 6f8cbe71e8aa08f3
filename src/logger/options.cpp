#include "options.h"

#include "mqtturl.h"
#include "number.h"
#include "stationlist.h"

#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

namespace logger {

namespace {

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<bool> parseFlag(std::string_view text) {
    for (std::string_view yes : {"true", "yes", "on", "1"}) {
        if (text == yes) {
            return true;
        }
    }
    for (std::string_view no : {"false", "no", "off", "0"}) {
        if (text == no) {
            return false;
        }
    }
    return std::nullopt;
}

using Setter = std::string (*)(Options&, std::string_view);

// One long option: its name, whether it takes a value, and how it is applied; the setter
// returns an error text, empty when the value was taken.
struct Spec {
    std::string_view name;
    bool takesValue;
    Setter apply;
};

std::string need(std::string_view what) {
    return std::string("must be ") + std::string(what);
}

// A text that may not be empty.
template <std::string Options::*field> std::string setText(Options& o, std::string_view v) {
    o.*field = std::string(v);
    return v.empty() ? "must not be empty" : std::string();
}

// true or false (yes/no, on/off, 1/0); a flag on the command line without a value is true.
template <bool Options::*field> std::string setFlag(Options& o, std::string_view v) {
    const auto flag = parseFlag(v);
    o.*field = flag.value_or(false);
    return flag ? std::string() : need("true or false");
}

// A whole number within min..max.
template <int Options::*field, int min, int max>
std::string setNumber(Options& o, std::string_view v) {
    const auto n = numtext::wholeNumberIn(v, min, max);
    if (!n) {
        return need("a number " + std::to_string(min) + ".." + std::to_string(max));
    }
    o.*field = *n;
    return {};
}

const std::array kSpecs = {
    Spec{"port", true, setText<&Options::port>},
    Spec{"dir", true, setText<&Options::dir>},
    Spec{"baud", true,
         [](Options& o, std::string_view v) {
             o.baud = numtext::wholeNumberIn(v, 1, 4000000);
             return o.baud ? std::string() : need("a baud rate such as 9600");
         }},
    Spec{"parity", true,
         [](Options& o, std::string_view v) {
             if (v == "none" || v == "N" || v == "n") {
                 o.parity = serial::Parity::None;
             } else if (v == "even" || v == "E" || v == "e") {
                 o.parity = serial::Parity::Even;
             } else if (v == "odd" || v == "O" || v == "o") {
                 o.parity = serial::Parity::Odd;
             } else {
                 return need("none, even or odd");
             }
             return std::string();
         }},
    Spec{"stations", true,
         [](Options& o, std::string_view v) {
             auto list = modbus::parseStationList(v, kMinStation, kMaxStation);
             if (!list) {
                 return need("a list of stations 1..247 such as 1,2,5-9, each once");
             }
             o.stations = std::move(*list);
             return std::string();
         }},
    Spec{"start", true, setNumber<&Options::start, 0, 65535>},
    Spec{"count", true, setNumber<&Options::count, 1, 125>},
    Spec{"function", true,
         [](Options& o, std::string_view v) {
             const auto n = numtext::wholeNumberIn(v, 3, 4);
             o.function = n.value_or(0);
             return n ? std::string() : need("3 (holding registers) or 4 (input registers)");
         }},
    Spec{"interval", true,
         [](Options& o, std::string_view v) {
             const auto d = parseDuration(v);
             o.interval = d.value_or(milliseconds(0));
             return d && *d > milliseconds(0) ? std::string()
                                              : need("a duration above 0 such as 1s or 500ms");
         }},
    Spec{"timeout", true,
         [](Options& o, std::string_view v) {
             o.timeout = parseDuration(v);
             return o.timeout && *o.timeout > milliseconds(0)
                        ? std::string()
                        : need("a duration above 0 such as 200ms");
         }},
    Spec{"retries", true, setNumber<&Options::retries, 0, 100>},
    Spec{"gap", true,
         [](Options& o, std::string_view v) {
             o.gap = parseDuration(v);
             return o.gap ? std::string() : need("a duration such as 5ms");
         }},
    Spec{"sweeps", true,
         [](Options& o, std::string_view v) {
             const auto n = numtext::wholeNumberIn(v, std::numeric_limits<long long>::min(),
                                                   std::numeric_limits<long long>::max());
             o.sweeps = n.value_or(0);
             return n && *n >= 0 ? std::string() : need("a number of sweeps, 0 for no end");
         }},
    Spec{"csv", true,
         [](Options& o, std::string_view v) {
             o.csv = std::string(v);
             return v.empty() || v == "-" ? need("a file name") : std::string();
         }},
    Spec{"jsonl", true, setText<&Options::jsonl>},
    Spec{"mqtt", true,
         [](Options& o, std::string_view v) {
             o.mqtt = std::string(v);
             return parseMqttUrl(v).error;
         }},
    Spec{"mqtt-password-file", true, setText<&Options::mqttPasswordFile>},
    Spec{"mqtt-ha", false, setFlag<&Options::mqttHa>},
    Spec{"mqtt-queue", true,
         [](Options& o, std::string_view v) {
             const auto n = numtext::wholeNumberIn(v, 1, 10000000);
             o.mqttQueue = static_cast<std::size_t>(n.value_or(1));
             return n ? std::string() : need("a number of records 1..10000000");
         }},
    Spec{"stats-every", true,
         [](Options& o, std::string_view v) {
             const auto d = parseDuration(v);
             o.statsEvery = d.value_or(milliseconds(0));
             return d ? std::string() : need("a duration such as 1h, 0s for none");
         }},
    Spec{"scan", true,
         [](Options& o, std::string_view v) {
             auto list = modbus::parseStationList(v, kMinStation, kMaxStation);
             o.scan = list.value_or(std::vector<int>{});
             return list ? std::string() : need("a list of stations such as 1-63");
         }},
    Spec{"query-address", false, setFlag<&Options::queryAddress>},
};

const Spec* findSpec(std::string_view name) {
    for (const Spec& spec : kSpecs) {
        if (spec.name == name) {
            return &spec;
        }
    }
    return nullptr;
}

// The value as an error may show it: a password never appears.
std::string shown(std::string_view name, std::string_view value) {
    return name == "mqtt" ? maskedUrl(value) : std::string(value);
}

std::string applyConfig(Options& options, std::string_view text, std::string_view configName) {
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        const std::string where = std::string(configName) + ":" + std::to_string(lineNumber);
        if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[') {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return where + ": expected key = value";
        }
        const std::string_view key = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        const Spec* spec = findSpec(key);
        if (spec == nullptr) {
            return where + ": unknown key " + std::string(key);
        }
        if (const std::string error = spec->apply(options, value); !error.empty()) {
            return where + ": " + std::string(key) + " " + shown(key, value) + ": " + error;
        }
    }
    return {};
}

} // namespace

std::optional<milliseconds> parseDuration(std::string_view text) {
    text = trim(text);
    struct Unit {
        std::string_view suffix;
        double ms;
    };
    // Longer suffixes first, so that "ms" is not read as "s".
    static constexpr Unit kUnits[] = {{"ms", 1.0}, {"min", 60000.0}, {"s", 1000.0}, {"h", 3.6e6}};
    for (const Unit& unit : kUnits) {
        if (!text.ends_with(unit.suffix)) {
            continue;
        }
        const std::string_view number = text.substr(0, text.size() - unit.suffix.size());
        if (number.empty() || number.find_first_not_of("0123456789.") != std::string_view::npos) {
            return std::nullopt;
        }
        double value = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (ec != std::errc{} || end != number.data() + number.size()) {
            return std::nullopt;
        }
        const double ms = std::round(value * unit.ms);
        if (ms > 1e12) {
            return std::nullopt;
        }
        return milliseconds(static_cast<long long>(ms));
    }
    return std::nullopt;
}

std::optional<std::string> configPath(std::span<const std::string_view> args) {
    std::optional<std::string> path;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--config" && i + 1 < args.size()) {
            path = std::string(args[++i]);
        } else if (args[i].starts_with("--config=")) {
            path = std::string(args[i].substr(9));
        }
    }
    return path;
}

ParsedOptions parseOptions(std::span<const std::string_view> args, std::string_view configText,
                           std::string_view configName) {
    Options options;
    if (std::string error = applyConfig(options, configText, configName); !error.empty()) {
        return {std::nullopt, error};
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--version") {
            options.version = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            return {std::nullopt, "unexpected argument " + std::string(arg)};
        }
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(2, equals - 2);
        std::optional<std::string_view> value;
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        }
        if (name == "config") {
            if (!value && ++i >= args.size()) {
                return {std::nullopt, "--config needs a file"};
            }
            options.config = std::string(value ? *value : args[i]);
            continue;
        }
        const Spec* spec = findSpec(name);
        if (spec == nullptr) {
            return {std::nullopt, "unknown option --" + std::string(name)};
        }
        if (spec->takesValue && !value) {
            if (i + 1 >= args.size()) {
                return {std::nullopt, "--" + std::string(name) + " needs a value"};
            }
            value = args[++i];
        }
        if (!spec->takesValue && !value) {
            value = "true";
        }
        if (const std::string error = spec->apply(options, *value); !error.empty()) {
            return {std::nullopt,
                    "--" + std::string(name) + " " + shown(name, *value) + ": " + error};
        }
    }
    if (options.start + options.count > 65536) {
        return {std::nullopt, "--start and --count reach past register 65535"};
    }
    return {options, {}};
}

std::string usage(std::string_view settingsFolder) {
    std::string text = R"(usage: rx4480k-log [options]
Reads RX4480K temperature/humidity modules on a Modbus RTU line, every sweep.

The line:
  --port P         COM4 (port 4 by the tool's rule), a ports/ link name, or a
                   device such as /dev/ttyUSB0 (default: the port in comm.set)
  --dir DIR        folder holding comm.set and ports/ (default: see below)
  --baud B         line rate (default: the rate in comm.set, else 9600)
  --parity P       none, even or odd (default none; 8 data bits, 1 stop bit)
  --stations LIST  stations to read, e.g. 1,2,5-9 (default 1)
  --function F     3 holding or 4 input registers (default 3)
  --start S        first register (default 0)
  --count N        registers to read, 1..125 (default 24: t1,h1 .. t12,h12)
  --interval T     from one sweep's start to the next (default 1s)
  --timeout T      wait for a reply's first byte (default 3.5 chars + 100ms)
  --retries N      repeats after a timeout or a bad reply (default 1)
  --gap T          silence before each request (default 3.5 chars, the least)
  --sweeps N       stop after N sweeps (default 0: run until stopped)

Outputs (any combination; durations take ms, s, min or h):
  --csv FILE       one row per station and sweep, appended
  --jsonl FILE     one JSON object a line, appended; - for standard output
  --mqtt URL       mqtt://[user@]host[:port][/prefix] (port 1883, prefix
                   rx4480k)
  --mqtt-password-file FILE
                   the broker password, its first line (rather than in the
                   URL, where the process list shows it; never printed)
  --mqtt-ha        publish Home Assistant discovery configs
  --mqtt-queue N   records kept while the broker is away (default 10000)
  --stats-every T  statistics at this interval too (always on exit, SIGUSR1)

Other jobs:
  --scan LIST      read one register of each station, print who answered
  --query-address  send the module's address query and print the answer
  --config FILE    INI file, keys as the long options; options override it
  --help, --version
)";
    text += "\nSettings folder (comm.set, ports/): ";
    text += settingsFolder;
    text += "\n";
    return text;
}

} // namespace logger
