/*
 * Merges two lists of COM ports, the drivers' names and the device setup's entries, into one
 * sorted list. comPorts keys both by upper-case name, so a port in both appears once, with the
 * device's details. namedDevice then looks up a description in such a list.
 */
#include "serial/comports.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>

namespace serial {

namespace {

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// COM2 before COM10; names of another form after every COMn, by their text.
auto order(const std::string& name) {
    const std::optional<int> number = comLabelNumber(name);
    // false sorts before true, so COM2 gives (false, 2) and COM10 (false, 10), while a name
    // without a number gives (true, 0) and comes last.
    return std::make_tuple(!number, number.value_or(0), name);
}

// The serial number that a USB adapter's instance id carries: USB\VID_10C4&PID_EA60\0001 (the
// last part, unless Windows made it up: "5&2a3f...&0&2") or
// FTDIBUS\VID_0403+PID_6001+A50285BIA\0000 (after the last '+').
std::string usbSerialNumber(const std::string& instanceId) {
    // Upper case serves only to match the prefix; the serial number is cut from the original at
    // the same positions, so its case is kept.
    const std::string id = upper(instanceId);
    const std::size_t first = id.find('\\');
    const std::size_t last = id.rfind('\\');
    if (first == std::string::npos || first == last) {
        return {};
    }
    if (id.starts_with("USB\\")) {
        const std::string tail = instanceId.substr(last + 1);
        return tail.find('&') == std::string::npos ? tail : std::string();
    }
    if (id.starts_with("FTDIBUS\\")) {
        const std::string middle = instanceId.substr(first + 1, last - first - 1);
        const std::size_t plus = middle.rfind('+');
        return plus == std::string::npos ? std::string() : middle.substr(plus + 1);
    }
    return {};
}

} // namespace

std::vector<SerialDeviceInfo> comPorts(const std::vector<std::string>& serialComm,
                                       const std::vector<ComPortDevice>& devices) {
    std::map<std::string, SerialDeviceInfo> byName;
    for (const std::string& name : serialComm) {
        if (!name.empty()) {
            byName.try_emplace(upper(name), SerialDeviceInfo{upper(name), {}, {}, {}});
        }
    }
    for (const ComPortDevice& device : devices) {
        if (device.portName.empty()) {
            continue;
        }
        SerialDeviceInfo& info = byName[upper(device.portName)];
        // Replaces the bare entry a driver name left, or adds one for a port the drivers did not
        // list.
        info = {upper(device.portName), device.friendlyName, device.manufacturer,
                usbSerialNumber(device.instanceId)};
    }
    std::vector<SerialDeviceInfo> ports;
    for (auto& [name, info] : byName) {
        ports.push_back(std::move(info));
    }
    // The map is in text order, which puts COM10 before COM2.
    std::sort(ports.begin(), ports.end(),
              [](const auto& a, const auto& b) { return order(a.device) < order(b.device); });
    return ports;
}

std::string namedDevice(const std::string& device, const std::vector<SerialDeviceInfo>& devices) {
    for (const SerialDeviceInfo& info : devices) {
        if (upper(info.device) == upper(device) && !info.description.empty()) {
            return device + ": " + info.description;
        }
    }
    return device;
}

} // namespace serial
