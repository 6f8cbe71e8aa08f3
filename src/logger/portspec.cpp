#include "logger/portspec.h"

#include "serial/portlinks.h"
#include "transport/endpoint.h"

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

std::string deviceFor(std::string_view port, const fs::path& dir) {
    if (transport::isGatewayUrl(port)) {
        return std::string(port);
    }
    if (const auto number = serial::parsePortName(port)) {
        return serial::portDevice(*number, dir);
    }
    if (port.find('/') != std::string_view::npos) {
        return resolved(fs::path(port));
    }
    const fs::path link = dir / "ports" / fs::path(port);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(link, ec))) {
        if (auto gateway = serial::linkedGateway(link)) {
            return std::move(*gateway);
        }
        return resolved(link);
    }
    return "/dev/" + std::string(port);
}

} // namespace logger
