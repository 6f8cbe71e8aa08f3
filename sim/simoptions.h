#pragma once

#include "sim/faults.h"
#include "sim/readings.h"
#include "transport/endpoint.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

constexpr int kDefaultPort = 4;

// What one --fault-station adds to the faults of one station.
struct StationFault {
    std::uint8_t station = 0;
    bool noAnswer = false;
    bool badCrc = false;
    std::optional<std::chrono::milliseconds> delay;
};

struct Options {
    std::filesystem::path dir;                 // empty: the tool's settings folder
    std::optional<int> port;                   // none: from comm.set, else kDefaultPort
    std::optional<transport::Endpoint> listen; // a TCP listener instead of the pty
    std::optional<int> baud;                   // none: CommSet::rate
    std::vector<std::uint8_t> stations = {kDefaultStation}; // distinct, in the order given
    std::uint64_t seed = kDefaultSeed;
    bool frozen = false;
    bool verbose = false;
    bool help = false;
    ReplyFaults faults; // every station's
    bool echo = false;  // the pty hands back every byte the tool sends, as such adapters do
    std::optional<std::uint8_t> gatewayException; // the listener's answer for absent units
    std::vector<StationFault> stationFaults;
};

struct ParsedOptions {
    std::optional<Options> options; // none on error
    std::string error;
};

// Arguments after the program name; "--name value" and "--name=value" both work.
ParsedOptions parseOptions(std::span<const std::string_view> args);

std::string usage();

// The faults a station shows: every station's, then its own --fault-station ones in order.
ReplyFaults faultsOf(const Options& options, std::uint8_t station);

// The seed of a station's readings: the k-th station listed (from 0) reads with seed + k, so
// that one station alone reads as it always has and each of several reads its own.
std::uint64_t seedOf(const Options& options, std::size_t index);

// What the tool keeps in comm.set, "4,19200\r\n": the port before the comma, the rate after.
struct CommSet {
    std::optional<int> port;
    std::optional<int> baud; // the rate it names
    int rate = 0;            // the rate the line takes from it: baud, else the tool's default
};
CommSet parseCommSet(std::string_view text);
// The same, read from <dir>/comm.set; nothing when it is missing or damaged.
CommSet readCommSet(const std::filesystem::path& dir);

} // namespace sim
