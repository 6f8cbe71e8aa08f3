#include "portproblem.h"

#include <system_error>

namespace serial {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSerialPorts = "(README, section \"Serial ports\")";

std::string quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

} // namespace

std::string explain(const PortProblem& problem, const fs::path& exeDir, Platform platform) {
    const std::string com = "COM" + std::to_string(problem.port);
    if (problem.error == CommError::None && !problem.lost) {
        return "No port is open. Choose one in the port list.";
    }
    const std::string device = problem.device.empty() ? com : problem.device;
    const fs::path link = exeDir / "ports" / ("com" + std::to_string(problem.port));

    std::error_code ec;
    const bool linked = platform == Platform::Unix && fs::is_symlink(fs::symlink_status(link, ec));
    const fs::file_status status = fs::status(device, ec);
    const bool exists = !ec && fs::exists(status);

    std::string text = "Device: " + device;
    if (linked) {
        text += " (" + com + ", the link " + quoted(link) + ")";
    } else if (platform == Platform::Unix) {
        text += " (" + com + ": there is no link " + quoted(link) + ")";
    }
    text += "\nReason: ";
    text += problem.reason.empty() ? describe(problem.error) : problem.reason;
    text += "\n";

    if (problem.lost) {
        return text +
               "The device went away while the port was open (an adapter unplugged?). "
               "Plug it in again and choose " +
               com + " in the port list.";
    }
    if (platform == Platform::Unix && linked && !exists) {
        return text +
               "The link points to a device that does not exist. Plug the adapter in, or "
               "link " +
               quoted(link) + " to the device, then choose " + com + " again " + kSerialPorts + ".";
    }
    if (platform == Platform::Unix && exists &&
        (problem.error == CommError::NotATty || !fs::is_character_file(status))) {
        return text + device + " is not a serial device. Link " + quoted(link) +
               " to the serial device, such as /dev/ttyUSB0 " + kSerialPorts + ".";
    }
    switch (problem.error) {
    case CommError::PermissionDenied:
        if (platform == Platform::Unix) {
            return text +
                   "You may not open the device. Serial devices belong to the group dialout: "
                   "add yourself once with\n    sudo usermod -aG dialout \"$USER\"\nand log in "
                   "again " +
                   kSerialPorts + ".";
        }
        return text +
               "Windows refused the port; another program may hold it. Close that "
               "program and choose " +
               com + " again.";
    case CommError::PortInUse:
        return text +
               "Another program holds the device (an open port or its lock file). Close "
               "that program and choose " +
               com + " again " + kSerialPorts + ".";
    case CommError::NoSuchDevice:
        if (platform == Platform::Unix) {
            return text + "The device does not exist. For a USB adapter, link " + quoted(link) +
                   " to it, for example /dev/ttyUSB0 " + kSerialPorts + ".";
        }
        return text + "There is no such port. Check the adapter and its COM number in the "
                      "Device Manager.";
    case CommError::InvalidSettings:
        return text + "The device does not take the baud rate or the line settings. Choose "
                      "another rate and press 保存设置.";
    default:
        return text + "The device could not be used. Choose the port again; if it keeps "
                      "failing, check the adapter and its cable.";
    }
}

} // namespace serial
