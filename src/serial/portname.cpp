#include "portname.h"

#include "endpoint.h"

#include <system_error>

namespace serial {

namespace fs = std::filesystem;

fs::path portLink(const fs::path& folder, int port) {
    return folder / "ports" / ("com" + std::to_string(port));
}

std::optional<std::string> linkedGateway(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    if (ec || !transport::isGatewayUrl(target.string())) {
        return std::nullopt;
    }
    return target.string();
}

std::string portLabel(int port) {
    return "COM" + std::to_string(port);
}

std::string portDevice(int port, const fs::path& exeDir, Platform platform) {
    if (platform == Platform::Windows) {
        return portLabel(port);
    }
    const fs::path link = portLink(exeDir, port);
    std::error_code ec;
    const auto status = fs::symlink_status(link, ec);
    if (ec || !fs::exists(status)) {
        return "/dev/ttyS" + std::to_string(port - 1);
    }
    if (auto gateway = linkedGateway(link)) {
        return std::move(*gateway);
    }
    const fs::path resolved = fs::canonical(link, ec);
    if (!ec) {
        return resolved.string();
    }
    // A dangling link: name its missing target so that opening fails as "no such device"
    // instead of falling back to some other port.
    if (fs::is_symlink(status)) {
        const fs::path target = fs::read_symlink(link, ec);
        if (!ec && !target.empty()) {
            return (target.is_absolute() ? target : link.parent_path() / target)
                .lexically_normal()
                .string();
        }
    }
    return link.string();
}

} // namespace serial
