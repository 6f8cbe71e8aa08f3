#pragma once

#include "faults.h"
#include "readings.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sim {

constexpr int kDefaultPort = 4;
constexpr int kDefaultBaud = 9600;

struct Options {
    std::filesystem::path dir; // empty: the executable's folder
    std::optional<int> port;   // none: from comm.set, else kDefaultPort
    std::optional<int> baud;   // none: from comm.set, else kDefaultBaud
    std::uint8_t station = kDefaultStation;
    std::uint64_t seed = kDefaultSeed;
    bool frozen = false;
    bool verbose = false;
    bool help = false;
    ReplyFaults faults;
};

struct ParsedOptions {
    std::optional<Options> options; // none on error
    std::string error;
};

// Arguments after the program name; "--name value" and "--name=value" both work.
ParsedOptions parseOptions(std::span<const std::string_view> args);

std::string usage();

// What the tool keeps in comm.set, "4,19200\r\n": the port before the comma, the rate after.
struct CommSet {
    std::optional<int> port;
    std::optional<int> baud;
};
CommSet parseCommSet(std::string_view text);
// The same, read from <dir>/comm.set; nothing when it is missing or damaged.
CommSet readCommSet(const std::filesystem::path& dir);

} // namespace sim
