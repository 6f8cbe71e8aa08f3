#pragma once

#include "logger/calibration.h"
#include "logger/defaults.h"
#include "modbus/replystart.h"
#include "modbus/rtuframe.h"
#include "modbus/rx4480k.h"
#include "serial/rs485.h"
#include "transport/linesettings.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace logger {

using std::chrono::milliseconds;

constexpr int kMinStation = 1;
constexpr int kMaxStation = 247; // the highest unicast address of Modbus

inline constexpr std::chrono::hours kLongestHistory{24 * 400};

struct Options {
    // The line
    std::string port; // empty: the port in comm.set
    std::string dir;  // folder of comm.set and ports/; empty: the usual one
    std::optional<int> baud;
    transport::Parity parity = transport::Parity::None;
    std::vector<int> stations{kDefaultStation};
    int start = 0;
    int count = rx4480k::kRegisters;
    int function = modbus::kReadHoldingRegisters;
    milliseconds interval = kDefaultInterval;
    std::optional<milliseconds> timeout; // none: from the baud rate
    int retries = kDefaultRetries;
    std::optional<milliseconds> gap; // none: the inter-frame time
    long long sweeps = 0;            // 0: until stopped
    modbus::Echo echo = modbus::Echo::Auto;
    milliseconds connectPause{0}; // after a gateway's connection is made, before a request
    serial::Rs485 rs485;          // the kernel's RS-485 mode; off: the port as it is
    std::vector<Calibration> calibrations;

    // Outputs
    std::string csv;
    std::string jsonl; // "-" is standard output
    std::string mqtt;
    std::string mqttPasswordFile;
    std::string mqttCaFile; // mqtts:// only; empty: the system's certificates
    std::string mqttCert;   // a client certificate, with mqttKey
    std::string mqttKey;
    bool mqttHa = false;
    std::string haPrefix{kDefaultHaPrefix};
    std::string name; // of this logger's devices in Home Assistant; empty: the topic prefix
    std::size_t mqttQueue = kDefaultQueue;
    std::string influx;
    std::string influxPasswordFile;
    std::string influxCaFile;
    std::size_t influxQueue = kDefaultQueue;
    std::size_t outputQueue = kDefaultQueue; // rows waiting for a file or standard output
    milliseconds exitWait = kDefaultExitWait;

    milliseconds statsEvery{0}; // 0: only on exit and SIGUSR1

    // The HTTP side
    std::string http; // ADDR:PORT; empty: nothing listens
    // How far back the history reaches: a span, or a number of sweeps at the interval.
    std::chrono::milliseconds httpHistorySpan = kDefaultHistory;
    std::optional<std::size_t> httpHistorySweeps;

    // Other jobs than logging
    std::vector<int> scan;
    bool queryAddress = false;
    bool help = false;
    bool version = false;
    std::string config;
};

// A line of a config file's [line NAME] section: the shared options with its own keys over
// them.
struct NamedLine {
    std::string name;
    Options options;
};

// How far back the history reaches: the span given, or the sweeps given at the interval, at
// most kLongestHistory.
std::chrono::milliseconds historySpan(const Options& options);

struct ParsedOptions {
    std::optional<Options> options; // none on error
    std::string error;
    std::vector<NamedLine> lines; // none: the one line of the options themselves
};

// Letters, digits, - and _, 1..32 of them, a letter first: a line's name goes into topics,
// labels and ids as it is.
bool lineNameOk(std::string_view name);

// The file named by --config FILE or --config=FILE, if any.
std::optional<std::string> configPath(std::span<const std::string_view> args);

// INI text first (keys are the long options without "--"; "key = value"; lines starting
// with # or ; are skipped; a flag takes true/false), then the arguments after the program
// name, which override it. A [line NAME] section holds one line's keys (port, stations,
// timing); every other key is shared, and other [sections] are only headings.
ParsedOptions parseOptions(std::span<const std::string_view> args, std::string_view configText = {},
                           std::string_view configName = {});

// settingsFolder: the folder whose comm.set and ports/ are in use, for the help text.
std::string usage(std::string_view settingsFolder);

} // namespace logger
