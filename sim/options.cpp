#include "options.h"

#include "commset.h"
#include "portname.h"

#include <charconv>
#include <limits>

namespace sim {

namespace {

template <typename T> std::optional<T> number(std::string_view text, T low, T high) {
    T value{};
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

} // namespace

namespace {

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
    return R"(Usage: rx4480k-sim [options]
Simulates the twelve-channel temperature/humidity module on a pseudo-terminal, linked
from <dir>/ports/com<N> where the tool looks for port N.

  --dir DIR       folder holding comm.set and ports/ (default: the tool's settings folder:
                  this program's folder if writable, else ~/.config/rx4480k)
  --port N        port number 1..255 (default: the one in DIR/comm.set, else 4)
  --station S     station address 1..255 (default 1)
  --baud B        line rate for --line-time and the silence gap (default: comm.set, else 9600)
  --seed X        seed of the readings (default 4480)
  --frozen        readings stay as at start
  --verbose       print each request and reply
Faults:
  --delay MS      wait MS milliseconds before replying
  --line-time     take 10 bit times per reply byte at the baud rate
  --pieces K      send each reply in K pieces
  --piece-gap MS  pause between pieces (default 20)
  --no-answer     never reply
  --bad-crc       invert both CRC bytes of each reply
  --short N       send only the first N bytes of each reply
  --help          this text
)";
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
        auto flag = [&](bool& target) {
            if (inlineValue) {
                return false;
            }
            target = true;
            return true;
        };
        std::string_view value;
        auto takeValue = [&]() {
            if (inlineValue) {
                value = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                return false;
            }
            value = args[++i];
            return true;
        };
        auto bad = [&](std::string_view what) {
            return fail(std::string(name) + ": expected " + std::string(what) + ", got '" +
                        std::string(value) + "'");
        };

        if (name == "--help" || name == "-h") {
            o.help = true;
            continue;
        }
        if (name == "--frozen" || name == "--verbose" || name == "--line-time" ||
            name == "--no-answer" || name == "--bad-crc") {
            bool& target = name == "--frozen"      ? o.frozen
                           : name == "--verbose"   ? o.verbose
                           : name == "--line-time" ? o.faults.lineTime
                           : name == "--no-answer" ? o.faults.noAnswer
                                                   : o.faults.badCrc;
            if (!flag(target)) {
                return fail(std::string(name) + " takes no value");
            }
            continue;
        }
        const bool known = name == "--dir" || name == "--port" || name == "--station" ||
                           name == "--baud" || name == "--seed" || name == "--delay" ||
                           name == "--pieces" || name == "--piece-gap" || name == "--short";
        if (!known) {
            return fail("unknown option '" + std::string(args[i]) + "'");
        }
        if (!takeValue()) {
            return fail(std::string(name) + " needs a value");
        }
        if (name == "--dir") {
            if (value.empty()) {
                return bad("a folder");
            }
            o.dir = std::filesystem::path(value);
        } else if (name == "--port") {
            o.port = number<int>(value, serial::kMinPort, serial::kMaxPort);
            if (!o.port) {
                return bad("a port number 1..255");
            }
        } else if (name == "--station") {
            const auto s = number<int>(value, 1, 255);
            if (!s) {
                return bad("a station 1..255");
            }
            o.station = static_cast<std::uint8_t>(*s);
        } else if (name == "--baud") {
            o.baud = number<int>(value, 1, 4'000'000);
            if (!o.baud) {
                return bad("a baud rate");
            }
        } else if (name == "--seed") {
            const auto s =
                number<std::uint64_t>(value, 0, std::numeric_limits<std::uint64_t>::max());
            if (!s) {
                return bad("a whole number");
            }
            o.seed = *s;
        } else if (name == "--delay" || name == "--piece-gap") {
            const auto ms = number<int>(value, 0, 600'000);
            if (!ms) {
                return bad("milliseconds 0..600000");
            }
            (name == "--delay" ? o.faults.delay : o.faults.pieceGap) =
                std::chrono::milliseconds(*ms);
        } else if (name == "--pieces") {
            const auto k = number<int>(value, 1, 255);
            if (!k) {
                return bad("a number of pieces 1..255");
            }
            o.faults.pieces = *k;
        } else { // --short
            const auto n = number<int>(value, 0, 255);
            if (!n) {
                return bad("a byte count 0..255");
            }
            o.faults.shortLength = static_cast<std::size_t>(*n);
        }
    }
    return {o, {}};
}

} // namespace sim
