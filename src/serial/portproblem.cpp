#include "portproblem.h"

#include <system_error>

namespace serial {

namespace fs = std::filesystem;

namespace {

const std::string kSerialPorts = "(README, section \"Serial ports\")";

// How an operator chooses a port, for whoever finds none open.
const std::string kHowToChoose =
    "Choose one: pick its entry in the port list (the name the list shows before that is no "
    "choice), or press 保存设置 to open the port shown and keep it for the next start. "
    "rx4480k-tool --list-ports tells which device each port is " +
    kSerialPorts + ".";

std::string quoted(const fs::path& path) {
    return "\"" + path.string() + "\"";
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

// What to do about a port that did not open, from what the folder and the error say.
struct Situation {
    bool posix;
    std::string com;
    std::string device;
    fs::path link;
    bool linked;
    bool exists;
    bool character;
};

std::string advice(const PortProblem& problem, const Situation& at) {
    // The tool's own way to make the link.
    const std::string linkCommand = "rx4480k-tool --link " + at.com + " /dev/ttyUSB0";
    if (problem.lost) {
        return "The device went away while the port was open (an adapter unplugged?). Plug it "
               "in again and choose " +
               at.com + " in the port list.";
    }
    if (at.linked && !at.exists) {
        return "The link points to a device that does not exist. Plug the adapter in, or point "
               "the link at the device (" +
               linkCommand + "), then choose " + at.com + " again " + kSerialPorts + ".";
    }
    if (at.exists && (problem.error == CommError::NotATty || !at.character)) {
        return at.device + " is not a serial device. Point the link at one (" + linkCommand + ") " +
               kSerialPorts + ".";
    }
    switch (problem.error) {
    case CommError::PermissionDenied:
        return at.posix ? "You may not open the device. Serial devices belong to the group "
                          "dialout: add yourself once with\n    sudo usermod -aG dialout "
                          "\"$USER\"\nand log in again " +
                              kSerialPorts + "."
                        : "Windows refused the port; another program may hold it. Close that "
                          "program and choose " +
                              at.com + " again.";
    case CommError::NoLockFolder:
        return "The port stays closed, for no other program would see its lock file. Let this "
               "program write /run/lock: under systemd, ReadWritePaths=/run/lock in the "
               "service; elsewhere, ask the administrator " +
               kSerialPorts + ".";
    case CommError::PortInUse:
        return problem.lock ? lockAdvice(*problem.lock, at.com)
                            : "Another program holds the device (an open port or its lock "
                              "file). Close that program and choose " +
                                  at.com + " again " + kSerialPorts + ".";
    case CommError::NoSuchDevice:
        return at.posix ? "The device does not exist. For a USB adapter, link " + quoted(at.link) +
                              " to it (" + linkCommand + ") " + kSerialPorts + "."
                        : "There is no such port. Check the adapter and its COM number in the "
                          "Device Manager.";
    case CommError::InvalidSettings:
        return "The device does not take the baud rate or the line settings. Choose another "
               "rate and press 保存设置.";
    default:
        return "The device could not be used. Choose the port again; if it keeps failing, "
               "check the adapter and its cable.";
    }
}

} // namespace

std::string explain(const PortProblem& problem, const fs::path& exeDir, Platform platform) {
    if (problem.error == CommError::None && !problem.lost) {
        return "No port is open. " + kHowToChoose;
    }
    Situation at;
    at.posix = platform == Platform::Unix;
    at.com = portLabel(problem.port);
    at.device = problem.device.empty() ? at.com : problem.device;
    at.link = portLink(exeDir, problem.port);
    std::error_code ec;
    at.linked = at.posix && fs::is_symlink(fs::symlink_status(at.link, ec));
    const fs::file_status status = fs::status(at.device, ec);
    at.exists = at.posix && !ec && fs::exists(status);
    at.character = fs::is_character_file(status);

    std::string text = "Device: " + at.device;
    if (at.linked) {
        text += " (" + at.com + ", the link " + quoted(at.link) + ")";
    } else if (at.posix) {
        text += " (" + at.com + ": there is no link " + quoted(at.link) + ")";
    }
    text += "\nReason: ";
    text += problem.reason.empty() ? describe(problem.error) : problem.reason;
    return text + "\n" + advice(problem, at);
}

std::string portStatus(bool open, int port, const std::string& device, int baud) {
    if (!open) {
        return "No port is open. " + kHowToChoose;
    }
    return "COM" + std::to_string(port) + " is open: " + device + ", " + std::to_string(baud) +
           " baud. Pick another entry to change the port; 保存设置 keeps the port and the rate "
           "for the next start.";
}

} // namespace serial
