// comm.set: any text parsed as a simple reference reads it (first number, one comma or line
// end, second number; blanks and empty lines before a number, anything after the second);
// the same through the file; and any settings written, then read back unchanged.
#include "serial/commset.h"
#include "input.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A decimal number with an optional sign at text[i], its value if within [lowest, highest].
std::optional<long long> numberAt(std::string_view text, std::size_t& i, long long lowest,
                                  long long highest) {
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t first = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    if (i == first) {
        return std::nullopt;
    }
    std::string_view digits = text.substr(first, i - first);
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.size() > 12) {
        return std::nullopt;
    }
    const long long magnitude = digits.empty() ? 0 : std::stoll(std::string(digits));
    const long long value = negative ? -magnitude : magnitude;
    if (value < lowest || value > highest) {
        return std::nullopt;
    }
    return value;
}

std::optional<serial::CommSettings> reference(std::string_view text) {
    std::size_t i = text.find_first_not_of(" \t\r\n");
    if (i == std::string_view::npos) {
        return std::nullopt;
    }
    const auto port = numberAt(text, i, -32768, 32767);
    if (!port) {
        return std::nullopt;
    }
    i = text.find_first_not_of(" \t", i);
    if (i == std::string_view::npos) {
        return std::nullopt;
    }
    if (text.substr(i, 2) == "\r\n") {
        i += 2;
    } else if (text[i] == ',' || text[i] == '\r' || text[i] == '\n') {
        i += 1;
    } else {
        return std::nullopt;
    }
    i = text.find_first_not_of(" \t\r\n", i);
    if (i == std::string_view::npos) {
        return std::nullopt;
    }
    const auto rate = numberAt(text, i, -2147483648LL, 2147483647LL);
    if (!rate) {
        return std::nullopt;
    }
    return serial::CommSettings{static_cast<std::int16_t>(*port), static_cast<std::int32_t>(*rate)};
}

std::string show(const std::optional<serial::CommSettings>& settings) {
    return settings ? std::to_string(settings->port) + "," + std::to_string(settings->rate)
                    : "none";
}

// A folder of our own, in memory where there is one: every run writes files.
const fs::path& folder() {
    static const fs::path dir = [] {
        const fs::path base =
            fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "fuzz-commset-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(folder(), ec);
        });
        return fs::path(pattern);
    }();
    return dir;
}

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The writer's line: no blanks, no leading zeros, a minus only before a nonzero number.
bool isWritersLine(const std::string& line, const serial::CommSettings& settings) {
    return line == std::to_string(settings.port) + "," + std::to_string(settings.rate) + "\r\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const fs::path& dir = folder();

    const auto parsed = serial::parseCommSettings(text);
    const auto expected = reference(text);
    if (parsed != expected) {
        mismatch(printable(text) + " read as " + show(parsed) + ", expected " + show(expected));
    }
    if (parsed && serial::parseCommSettings(serial::formatCommSettings(*parsed)) != parsed) {
        mismatch(printable(text) + ": " + show(parsed) + " does not read back");
    }

    // The same bytes as a file.
    {
        std::ofstream out(dir / serial::kCommSetName, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const serial::CommSettings read = serial::readCommSettings(dir);
    if (read != parsed.value_or(serial::kDefaultCommSettings)) {
        mismatch(printable(text) + " in the file read as " + show(read));
    }

    // Any settings, from the first six bytes, written and read back.
    if (size >= 6) {
        std::int16_t port = 0;
        std::int32_t rate = 0;
        std::memcpy(&port, data, sizeof port);
        std::memcpy(&rate, data + 2, sizeof rate);
        const serial::CommSettings settings{port, rate};
        if (!serial::writeCommSettings(dir, settings)) {
            mismatch("cannot write " + show(settings));
        }
        const std::string line = fileBytes(dir / serial::kCommSetName);
        if (!isWritersLine(line, settings) || serial::readCommSettings(dir) != settings) {
            mismatch(show(settings) + " written as " + printable(line));
        }
        if (fs::exists(dir / (std::string(serial::kCommSetName) + serial::kTempSuffix))) {
            mismatch("the temporary file stayed");
        }
    }
    return 0;
}
