// Port names as the window's list takes them and the COM port inventory, against simple
// references: "COM" and digits give their number (saturated), agreeing with parsePortName in
// range; the inventory holds each name once, in upper case, in the order of the numbers, and a
// serial number only from a USB or FTDI instance id, as a piece of it.
#include "serial/comports.h"
#include "input.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

namespace {

std::optional<long long> referenceNumber(std::string_view text) {
    if (text.size() < 4 || text.substr(0, 3) != "COM" ||
        !std::all_of(text.begin() + 3, text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::string_view digits = text.substr(3);
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.size() > 10) {
        return INT_MAX;
    }
    return std::min<long long>(INT_MAX, digits.empty() ? 0 : std::stoll(std::string(digits)));
}

void checkLabel(std::string_view text) {
    const std::optional<int> number = serial::comLabelNumber(text);
    const std::optional<long long> expected = referenceNumber(text);
    if (number.has_value() != expected.has_value() || (number && *number != *expected)) {
        std::abort();
    }
    if (number && *number >= serial::kMinPort && *number <= serial::kMaxPort &&
        serial::parsePortName(text) != number) {
        std::abort();
    }
}

// Whether a serial number could have come from a USB or FTDI instance id given: a piece of one.
bool fromUsbId(const std::string& serialNumber, const std::vector<serial::ComPortDevice>& devices) {
    return std::any_of(devices.begin(), devices.end(), [&](const serial::ComPortDevice& d) {
        std::string id = d.instanceId;
        std::transform(id.begin(), id.end(), id.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return (id.starts_with("USB\\") || id.starts_with("FTDIBUS\\")) &&
               d.instanceId.find(serialNumber) != std::string::npos;
    });
}

void checkInventory(Input& in) {
    std::vector<std::string> names;
    std::vector<serial::ComPortDevice> devices;
    while (in.left() > 0) {
        std::string text(Input::text(in.take(in.byte() % 24)));
        if (in.byte() % 2 == 0) {
            names.push_back(text);
        } else {
            devices.push_back({text, "name", "maker", std::string(Input::text(in.take(32)))});
        }
    }
    const auto ports = serial::comPorts(names, devices);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::string& name = ports[i].device;
        if (name.empty() ||
            std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
            std::abort();
        }
        if (i > 0 && ports[i - 1].device == name) {
            std::abort();
        }
        const auto a = serial::comLabelNumber(i > 0 ? ports[i - 1].device : "");
        const auto b = serial::comLabelNumber(name);
        if (i > 0 && a && b && *a > *b) {
            std::abort();
        }
        if (i > 0 && !a && b) { // names of another form come after every COMn
            std::abort();
        }
        if (!ports[i].serialNumber.empty() && !fromUsbId(ports[i].serialNumber, devices)) {
            mismatch(printable(name) + " has the serial number " +
                     printable(ports[i].serialNumber) + " from no USB or FTDI instance id");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    checkLabel(Input::text(in.take(in.byte() % 32)));
    checkInventory(in);
    return 0;
}
