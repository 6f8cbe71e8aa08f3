#include "portproblem.h"

#include <system_error>

namespace serial {

namespace fs = std::filesystem;

namespace {

const std::string kSerialPorts = "(README, section \"Serial ports\")";

std::string quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

// "the program minicom (PID 1234)", or the PID alone when the file names no program.
std::string holderName(const LockContent& content) {
    const std::string pid = "PID " + std::to_string(content.pid);
    return content.app.empty() ? "the process " + pid
                               : "the program " + content.app + " (" + pid + ")";
}

// The command that removes a lock file: its owner or root may, in the sticky lock folder.
std::string removal(const LockFile& lock) {
    std::string text = "\n    sudo rm " + lock.path + "\n";
    if (!lock.owner.empty() && lock.owner != "root") {
        text += "(or, as " + lock.owner + ", rm " + lock.path + ") ";
    }
    return text;
}

std::string lockAdvice(const LockFile& lock, const std::string& com) {
    const std::string file = "The lock file " + lock.path +
                             (lock.owner.empty() ? std::string() : " (owner " + lock.owner + ")");
    const std::string again = "choose " + com + " again " + kSerialPorts + ".";
    switch (lock.holder) {
    case LockHolder::Live:
        return file + " says that " + holderName(*lock.content) + " holds the device, and it " +
               "is running. Close that program and " + again;
    case LockHolder::Stale:
        return file + " is stale: " + holderName(*lock.content) + ", which took it, is gone, " +
               "and no program holds the device. Qt removes a stale lock file itself when it " +
               "may delete it; this one only its owner or root may delete. Remove it:" +
               removal(lock) + "and " + again;
    case LockHolder::OtherHost:
        return file + " was taken by " + holderName(*lock.content) + " on the host " +
               lock.content->host + ", not on this one, which cannot tell whether that " +
               "program still holds the device. If it does not, remove the file:" + removal(lock) +
               "and " + again;
    case LockHolder::Unknown:
        break;
    }
    return file + " keeps the device locked but names no process (its first line is no " +
           "PID, or it cannot be read). If no program uses the device, remove the file:" +
           removal(lock) + "and " + again;
}

} // namespace

std::string explain(const PortProblem& problem, const fs::path& exeDir, Platform platform) {
    if (problem.error == CommError::None && !problem.lost) {
        return "No port is open. Choose one in the port list.";
    }
    const bool posix = platform == Platform::Unix;
    const std::string com = portLabel(problem.port);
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
    } else if (problem.error == CommError::PortInUse && problem.lock) {
        text += lockAdvice(*problem.lock, com);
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
