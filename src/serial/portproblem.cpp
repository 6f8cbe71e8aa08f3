#include "portproblem.h"

#include <system_error>

namespace serial {

namespace fs = std::filesystem;

namespace {

const std::string kSerialPorts = "(README, section \"Serial ports\")";

std::string quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

} // namespace

std::string explain(const PortProblem& problem, const fs::path& exeDir, Platform platform) {
    if (problem.error == CommError::None && !problem.lost) {
        return "No port is open. Choose one in the port list.";
    }
    const bool posix = platform == Platform::Unix;
    const std::string com = "COM" + std::to_string(problem.port);
    const std::string device = problem.device.empty() ? com : problem.device;
    const fs::path link = portLink(exeDir, problem.port);
    // The tool's own way to make the link.
    const std::string linkCommand = "rx4480k-tool --link " + com + " /dev/ttyUSB0";

    std::error_code ec;
    const bool linked = posix && fs::is_symlink(fs::symlink_status(link, ec));
    const fs::file_status status = fs::status(device, ec);
    const bool exists = posix && !ec && fs::exists(status);

    std::string text = "Device: " + device;
    if (linked) {
        text += " (" + com + ", the link " + quoted(link) + ")";
    } else if (posix) {
        text += " (" + com + ": there is no link " + quoted(link) + ")";
    }
    text += "\nReason: ";
    text += problem.reason.empty() ? describe(problem.error) : problem.reason;
    text += "\n";

    if (problem.lost) {
        text += "The device went away while the port was open (an adapter unplugged?). ";
        text += "Plug it in again and choose " + com + " in the port list.";
    } else if (linked && !exists) {
        text += "The link points to a device that does not exist. Plug the adapter in, or ";
        text += "point the link at the device (" + linkCommand + "), then choose " + com;
        text += " again " + kSerialPorts + ".";
    } else if (exists && (problem.error == CommError::NotATty || !fs::is_character_file(status))) {
        text += device + " is not a serial device. Point the link at one (" + linkCommand + ") ";
        text += kSerialPorts + ".";
    } else if (problem.error == CommError::PermissionDenied && posix) {
        text += "You may not open the device. Serial devices belong to the group dialout: add ";
        text += "yourself once with\n    sudo usermod -aG dialout \"$USER\"\nand log in again ";
        text += kSerialPorts + ".";
    } else if (problem.error == CommError::PermissionDenied) {
        text += "Windows refused the port; another program may hold it. Close that program and ";
        text += "choose " + com + " again.";
    } else if (problem.error == CommError::PortInUse) {
        text += "Another program holds the device (an open port or its lock file). Close that ";
        text += "program and choose " + com + " again " + kSerialPorts + ".";
    } else if (problem.error == CommError::NoSuchDevice && posix) {
        text += "The device does not exist. For a USB adapter, link " + quoted(link);
        text += " to it (" + linkCommand + ") " + kSerialPorts + ".";
    } else if (problem.error == CommError::NoSuchDevice) {
        text += "There is no such port. Check the adapter and its COM number in the Device ";
        text += "Manager.";
    } else if (problem.error == CommError::InvalidSettings) {
        text += "The device does not take the baud rate or the line settings. Choose another ";
        text += "rate and press 保存设置.";
    } else {
        text += "The device could not be used. Choose the port again; if it keeps failing, ";
        text += "check the adapter and its cable.";
    }
    return text;
}

} // namespace serial
