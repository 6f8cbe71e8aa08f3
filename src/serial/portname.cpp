#include "serial/portname.h"

#include "transport/endpoint.h"

#include <fstream>
#include <system_error>

namespace serial {

namespace fs = std::filesystem;

fs::path portLink(const fs::path& folder, int port) {
    return folder / "ports" / ("com" + std::to_string(port));
}

std::optional<std::string> linkedGateway(const fs::path& link) {
    std::error_code ec;
    std::string target = fs::read_symlink(link, ec).string();
    // Windows lets only administrators make symbolic links: a gateway's link is a small file
    // holding the URL there.
    if (ec && fs::is_regular_file(link, ec) && fs::file_size(link, ec) <= kMaxLinkFileSize) {
        std::ifstream file(link, std::ios::binary);
        std::getline(file, target);
        if (!target.empty() && target.back() == '\r') {
            target.pop_back();
        }
    }
    if (!transport::isGatewayUrl(target)) {
        return std::nullopt;
    }
    return target;
}

std::string portLabel(int port) {
    return "COM" + std::to_string(port);
}

std::string portDevice(int port, const fs::path& exeDir, Platform platform) {
    const fs::path link = portLink(exeDir, port);
    if (platform == Platform::Windows) {
        return linkedGateway(link).value_or(portLabel(port));
    }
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
