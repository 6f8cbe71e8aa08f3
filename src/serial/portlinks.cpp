/*
 * Ties port numbers to devices and gateways through links in a folder, and reports what the
 * numbers reach. linkPort and linkGateway build the new link under a temporary name beside the
 * final one and rename it into place; a gateway's link carries its URL as the target or, on
 * Windows, is a small file holding the URL as text. The listing side compares devices by resolved
 * path, so that different names for one device match. describePorts builds on reachingPorts and
 * adds the links that lead elsewhere.
 */
#include "serial/portlinks.h"

#include "text/number.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace serial {

namespace fs = std::filesystem;

namespace {

// "COM3" without its "COM" (any case); other names as they are.
std::string_view withoutCom(std::string_view name) {
    // A bare "COM" keeps its letters and so fails the later digit test instead of turning into an
    // empty number. The casts are needed because toupper is undefined for negative char values.
    if (name.size() > 3 && std::toupper(static_cast<unsigned char>(name[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(name[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(name[2])) == 'M') {
        name.remove_prefix(3);
    }
    return name;
}

std::string joined(const std::vector<int>& ports) {
    std::string text;
    for (int port : ports) {
        text += (text.empty() ? "" : ", ") + portLabel(port);
    }
    return text;
}

// The resolved device, so that /dev/ttyUSB0 and a link to it compare equal.
std::string resolved(const fs::path& path) {
    std::error_code ec;
    // canonical fails when the path does not exist; the tidied text then stands in, so that a
    // missing device can still be compared.
    const fs::path real = fs::canonical(path, ec);
    return ec ? path.lexically_normal().string() : real.string();
}

// Links to what the system does not list: a gateway, a simulator's pty, an unplugged adapter.
std::string otherLinks(const std::vector<int>& linked, const std::vector<std::string>& shown,
                       const fs::path& folder) {
    std::ostringstream out;
    for (int port : linked) {
        const fs::path link = portLink(folder, port);
        const std::string real = resolved(portDevice(port, folder));
        // This link leads to a device that the listing has already shown with its ports.
        if (std::find(shown.begin(), shown.end(), real) != shown.end()) {
            continue;
        }
        // Nothing written yet means this is the first link to report, so the heading appears only
        // when a line follows it.
        if (out.tellp() == 0) {
            out << "\nOther links in " << (folder / "ports").string() << ":\n";
        }
        std::error_code ec;
        // The gateway test decides first, because a URL is no existing file and would otherwise
        // read as missing. status follows the link, so a link whose target has gone is not
        // present.
        const std::optional<std::string> gateway = linkedGateway(link);
        const std::string target = gateway ? *gateway : fs::read_symlink(link, ec).string();
        const bool present = fs::exists(fs::status(link, ec));
        out << "  " << portLabel(port) << " -> " << target
            << (gateway   ? " (gateway)"
                : present ? ""
                          : " (missing)")
            << '\n';
    }
    return out.str();
}

} // namespace

std::optional<int> parsePortName(std::string_view name) {
    return numtext::wholeNumberIn(withoutCom(name), kMinPort, kMaxPort);
}

std::optional<int> comLabelNumber(std::string_view label) {
    // Capitals are required here, while parsePortName takes any case. After both tests at least
    // one digit follows and nothing else, which the loop relies on when it subtracts '0'.
    if (!label.starts_with("COM") || !hasPortNameForm(label)) {
        return std::nullopt;
    }
    int number = 0;
    for (const char c : label.substr(3)) {
        const int digit = c - '0';
        constexpr int kMost = std::numeric_limits<int>::max();
        // The limit is tested before multiplying, so that int never overflows. With a 32-bit int,
        // 214748364 followed by 8 exceeds (2147483647 - 8) / 10 = 214748363 and becomes INT_MAX,
        // where further digits keep it; followed by 7 it still fits exactly.
        number = number > (kMost - digit) / 10 ? kMost : number * 10 + digit;
    }
    return number;
}

bool hasPortNameForm(std::string_view name) {
    const std::string_view digits = withoutCom(name);
    // all_of is true for an empty range, so an empty name has to be refused separately.
    return !digits.empty() &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string replaceLink(const fs::path& link, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(link.parent_path(), ec);
    if (ec) {
        return "cannot create " + link.parent_path().string() + ": " + ec.message();
    }
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as a
    // link and may be replaced, while a real file or folder stops here.
    const fs::file_status status = fs::symlink_status(link, ec);
    if (fs::exists(status) && !fs::is_symlink(status)) {
        return link.string() + " exists and is not a link; leaving it alone";
    }
#ifdef _WIN32
    const std::string unique = "0";
#else
    const std::string unique = std::to_string(getpid());
#endif
    // The process id keeps two processes from sharing a temporary name. It lies in the link's own
    // folder because a rename cannot cross file systems.
    const fs::path temporary = link.string() + ".tmp" + unique;
    // A leftover of this name would make create_symlink fail; removing a name that is not there is
    // no error.
    fs::remove(temporary, ec);
    fs::create_symlink(target, temporary, ec);
    if (!ec) {
        fs::rename(temporary, link, ec);
    }
    if (ec) {
        // A separate code keeps the cleanup from overwriting the error that the message reports.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return "cannot link " + link.string() + ": " + ec.message();
    }
    return {};
}

#ifdef _WIN32
namespace {

// A file holding the URL in the link's place (symbolic links need an administrator on Windows),
// written beside it and renamed over it, so that a reader never finds half of it.
std::string replaceLinkFile(const fs::path& link, const std::string& url) {
    std::error_code ec;
    fs::create_directories(link.parent_path(), ec);
    if (ec) {
        return "cannot create " + link.parent_path().string() + ": " + ec.message();
    }
    // Only a file that already reads as a gateway may be overwritten; anything else at this name
    // belongs to someone else.
    if (fs::exists(fs::symlink_status(link, ec)) && !linkedGateway(link)) {
        return link.string() + " exists and names no gateway; leaving it alone";
    }
    const fs::path temporary = link.string() + ".tmp";
    {
        // The stream lives in its own block so that it is closed before the rename, which Windows
        // can refuse for an open file.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << url << "\r\n";
        if (!file.flush()) {
            fs::remove(temporary, ec);
            return "cannot write " + temporary.string();
        }
    }
    fs::rename(temporary, link, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return "cannot write " + link.string() + ": " + ec.message();
    }
    return {};
}

} // namespace

std::string linkGateway(const fs::path& folder, int port, const std::string& url) {
    return replaceLinkFile(portLink(folder, port), url);
}

std::string linkPort(const fs::path&, int port, const fs::path& device) {
    return device.string() + ": on Windows " + portLabel(port) +
           " is the COM port of that number itself; only a gateway can be linked to it "
           "(tcp://HOST[:PORT] or rtu+tcp://HOST:PORT)";
}
#else
std::string linkGateway(const fs::path& folder, int port, const std::string& url) {
    return replaceLink(portLink(folder, port), fs::path(url));
}

std::string linkPort(const fs::path& folder, int port, const fs::path& device) {
    std::error_code ec;
    // A relative target would be read from the link's folder instead of the current one, hence
    // absolute. lexically_normal only tidies the text; canonical would replace a by-id name with
    // the device behind it.
    const fs::path target = fs::absolute(device, ec).lexically_normal();
    const fs::file_status status = fs::status(target, ec);
    if (!fs::exists(status)) {
        return device.string() + " does not exist (is the adapter plugged in? see --list-ports)";
    }
    if (!fs::is_character_file(status)) {
        return device.string() + " is not a serial device (not a character device)";
    }
    return replaceLink(portLink(folder, port), target);
}
#endif

namespace {

// The stable names under byIdDir of the devices they lead to.
std::map<std::string, std::string> byIdNames(const fs::path& byIdDir) {
    std::map<std::string, std::string> names;
    std::error_code ec;
    // If the folder is missing, the error code makes the loop run zero times and the map stays
    // empty. When two names lead to one device, emplace keeps the one met first.
    for (const auto& entry : fs::directory_iterator(byIdDir, ec)) {
        names.emplace(resolved(entry.path()), entry.path().string());
    }
    return names;
}

} // namespace

std::vector<PortReach> reachingPorts(const std::vector<SerialDeviceInfo>& devices,
                                     const fs::path& folder, int first, int last,
                                     const fs::path& byIdDir) {
    std::map<std::string, const SerialDeviceInfo*> listed;
    for (const SerialDeviceInfo& d : devices) {
        listed.emplace(resolved(d.device), &d);
    }
    const std::map<std::string, std::string> byId = byIdNames(byIdDir);
    std::vector<PortReach> reach;
    // The range is cut to the valid ports; one that lies wholly outside them, or has first above
    // last, gives an empty result.
    for (int port = std::max(first, kMinPort); port <= std::min(last, kMaxPort); ++port) {
        const fs::path link = portLink(folder, port);
        // Gateways are settled before any path is resolved, since a URL names no device; it serves
        // as both device and name.
        if (const auto url = linkedGateway(link)) {
            reach.push_back({port, *url, *url, {}, true});
            continue;
        }
        const std::string real = resolved(portDevice(port, folder));
        const auto device = listed.find(real);
        std::error_code ec;
        // Lets in devices the system does not list, such as a pty: the entry itself must be a
        // link, and what it leads to a character device. A port without a link counts only when
        // its device is listed.
        const bool linkedDevice = fs::is_symlink(fs::symlink_status(link, ec)) &&
                                  fs::is_character_file(fs::status(link, ec));
        if (device == listed.end() && !linkedDevice) {
            continue;
        }
        const auto id = byId.find(real);
        reach.push_back({port, real, id == byId.end() ? real : id->second,
                         device == listed.end() ? std::string() : device->second->description,
                         false});
    }
    return reach;
}

std::string describePorts(const std::vector<SerialDeviceInfo>& devices, const fs::path& folder,
                          const fs::path& byIdDir) {
    // Which port numbers reach each device, by the tool's own rule.
    std::map<std::string, std::vector<int>> portsOf;
    // Ports 3 and 7 both linked to /dev/ttyUSB0 gather under that one resolved path, in ascending
    // order.
    for (const PortReach& r : reachingPorts(devices, folder, kMinPort, kMaxPort, byIdDir)) {
        portsOf[r.device].push_back(r.port);
    }
    std::vector<int> linked;
    for (int port = kMinPort; port <= kMaxPort; ++port) {
        std::error_code ec;
        const fs::path link = portLink(folder, port);
        // Unlike reachingPorts, this keeps links that lead nowhere, so that they can be reported
        // as missing. The second test catches gateways whose link is a plain file.
        if (fs::is_symlink(fs::symlink_status(link, ec)) || linkedGateway(link)) {
            linked.push_back(port);
        }
    }
    const std::map<std::string, std::string> byIdOf = byIdNames(byIdDir);

    std::ostringstream out;
    std::vector<std::string> shown;
    for (const SerialDeviceInfo& d : devices) {
        const std::string real = resolved(d.device);
        shown.push_back(real);
        out << d.device << '\n';
        const auto field = [&out](const char* name, const std::string& value) {
            // A value the system does not report leaves out its whole row.
            if (!value.empty()) {
                out << "  " << name << value << '\n';
            }
        };
        field("description:   ", d.description);
        field("manufacturer:  ", d.manufacturer);
        field("serial number: ", d.serialNumber);
        if (const auto id = byIdOf.find(real); id != byIdOf.end()) {
            field("by-id:         ", id->second);
        }
        const auto ports = portsOf.find(real);
        field("tool port:     ",
              ports == portsOf.end() ? "none (link one with --link)" : joined(ports->second));
    }
    if (devices.empty()) {
        out << "No serial devices found.\n";
    }

    // This has to come after the device loop, as otherLinks skips whatever shown holds by then.
    out << otherLinks(linked, shown, folder);
    return out.str();
}

} // namespace serial
