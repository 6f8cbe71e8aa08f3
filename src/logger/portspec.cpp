#include "portspec.h"

#include "portname.h"

#include <charconv>
#include <system_error>

namespace logger {

namespace fs = std::filesystem;

namespace {

std::string resolved(const fs::path& path) {
    std::error_code ec;
    const fs::path target = fs::canonical(path, ec);
    return ec ? path.string() : target.string();
}

} // namespace

std::optional<int> comPortNumber(std::string_view port) {
    if (port.size() < 4 || (port[0] != 'C' && port[0] != 'c') ||
        (port[1] != 'O' && port[1] != 'o') || (port[2] != 'M' && port[2] != 'm')) {
        return std::nullopt;
    }
    const std::string_view digits = port.substr(3);
    int n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc{} || end != digits.data() + digits.size() || n < serial::kMinPort ||
        n > serial::kMaxPort || digits.front() == '+') {
        return std::nullopt;
    }
    return n;
}

std::string deviceFor(std::string_view port, const fs::path& dir) {
    if (const auto number = comPortNumber(port)) {
        return serial::portDevice(*number, dir);
    }
    if (port.find('/') != std::string_view::npos) {
        return resolved(fs::path(port));
    }
    const fs::path link = dir / "ports" / fs::path(port);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(link, ec))) {
        return resolved(link);
    }
    return "/dev/" + std::string(port);
}

} // namespace logger
