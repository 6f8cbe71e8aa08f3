#pragma once

#include "transport/linesettings.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace serial {

// What comm.set keeps: the port number and the baud rate.
struct CommSettings {
    std::int16_t port = 0;
    std::int32_t rate = 0;
    friend bool operator==(const CommSettings&, const CommSettings&) = default;
};

// A missing or damaged file gives this: no port (0 is in no list) and rate 0, which
// storedRate turns into the default.
constexpr CommSettings kDefaultCommSettings{0, 0};

constexpr const char* kCommSetName = "comm.set";
// Appended to comm.set's name for the file that a save writes before renaming it.
constexpr const char* kTempSuffix = ".tmp";

// The rate the file names; none for 0 (no file, a damaged one) or below.
constexpr std::optional<std::int32_t> namedRate(const CommSettings& settings) {
    return settings.rate > 0 ? std::optional<std::int32_t>(settings.rate) : std::nullopt;
}

// The stored rate, and for none the default.
constexpr std::int32_t storedRate(const CommSettings& settings) {
    return namedRate(settings).value_or(transport::kDefaultRate);
}

// "4,19200\r\n".
std::string formatCommSettings(const CommSettings& settings);

// The first two numbers, separated by a comma or a line end; blanks and empty lines before a
// number are skipped, whatever follows the second number is ignored. No value for fewer than
// two numbers, text before the second number, or a number too large for its field.
std::optional<CommSettings> parseCommSettings(std::string_view text);

// More than comm.set ever holds; a larger file is taken as damaged.
constexpr std::size_t kMaxCommSetSize = 4096;

// Reads <dir>/comm.set; kDefaultCommSettings when it is missing, unreadable, damaged, larger
// than kMaxCommSetSize or no regular file (a FIFO, a device), as for a missing file. For the
// last two, `refused` gets why ("is no regular file").
CommSettings readCommSettings(const std::filesystem::path& dir, std::string* refused = nullptr);

// Writes <dir>/comm.set through <dir>/comm.set.tmp renamed over it, so that a failure never
// leaves it empty or half written, and removes temporary files that older versions left.
// False when it could not be written; the old file stays.
[[nodiscard]] bool writeCommSettings(const std::filesystem::path& dir,
                                     const CommSettings& settings);

} // namespace serial
