#pragma once

#include "serial/portname.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace serial {

// "COM3", "com3" or "3": the port number kMinPort..kMaxPort; none for anything else.
std::optional<int> parsePortName(std::string_view name);
// Whether the name has that form, "COM" and digits or digits alone, whatever the number: one
// out of range is a mistake, not another device's name.
bool hasPortNameForm(std::string_view name);
// A port as the window's list names it, "COM" and digits exactly: its number, which may be out
// of range (past int, INT_MAX); none for other text.
std::optional<int> comLabelNumber(std::string_view label);

// Makes link point to target, replacing a link already there in one rename, so that a reader
// never finds it missing. A file that is not a link is left alone. Empty on success, else why
// not.
std::string replaceLink(const std::filesystem::path& link, const std::filesystem::path& target);

// Links port <port> to device: refuses a device that is not a character device. The device's
// name is kept as given (made absolute), so that a /dev/serial/by-id name keeps following its
// adapter. Empty on success, else a message for the operator.
std::string linkPort(const std::filesystem::path& folder, int port,
                     const std::filesystem::path& device);

// Links port <port> to a gateway: the link's target is the URL, which the caller has checked.
// Empty on success, else a message for the operator.
std::string linkGateway(const std::filesystem::path& folder, int port, const std::string& url);

// What the system reports about one serial device.
struct SerialDeviceInfo {
    std::string device; // the full path, /dev/ttyUSB0
    std::string description;
    std::string manufacturer;
    std::string serialNumber;
};

// A port number that reaches something now, by the tool's own rule: a device the system lists,
// a link to a device that is there (a pty, say), or a link to a gateway.
struct PortReach {
    int port = 0;
    std::string device;      // the resolved device, or the gateway's URL
    std::string name;        // what the operator knows it by: the by-id name, else the device
    std::string description; // the system's words for a listed device
    bool gateway = false;
};

// Which of the ports first..last reach which device, in port order; the ports that reach
// nothing are left out. Both --list-ports and the port list's marks read this.
std::vector<PortReach> reachingPorts(const std::vector<SerialDeviceInfo>& devices,
                                     const std::filesystem::path& folder, int first, int last,
                                     const std::filesystem::path& byIdDir = "/dev/serial/by-id");

// The listing of --list-ports: each device with its stable name under byIdDir and the port
// numbers that reach it, then the links in <folder>/ports/ to anything else: gateways, and
// devices that are missing or not listed.
std::string describePorts(const std::vector<SerialDeviceInfo>& devices,
                          const std::filesystem::path& folder,
                          const std::filesystem::path& byIdDir = "/dev/serial/by-id");

} // namespace serial
