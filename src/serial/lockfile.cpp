/*
 * Reads, judges, takes and releases the lock files by which programs claim a serial device.
 * lockFilePath turns a device into a path, readLockAt loads the file there, parseLockFile extracts
 * its PID and names, and judgeLock compares them with this machine to tell a live holder from a
 * stale one. takeLockFile writes a draft and links it into place, and reports the holder through
 * readLockAt when the path exists already. releaseLockFile reads the file again before removing
 * it. On Windows no lock file's content is read and none is written.
 */
#include "serial/lockfile.h"

#include "text/optiontable.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace serial {

namespace fs = std::filesystem;

using cli::trimmed;

namespace {

// More than any lock file holds; a larger file is read in part.
constexpr std::size_t kMaxLockFile = 4096;

// A PID, all digits: a PID of 0 or below would make kill() ask a whole process group.
bool pidIn(std::string_view text, long long& pid) {
    // from_chars would accept the "123" of "123x", so the end must be reached too. The INT_MAX
    // limit lets the PID pass through pid_t unchanged.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    return ec == std::errc() && end == text.data() + text.size() && pid > 0 && pid <= INT_MAX;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> result;
    while (!(line = trimmed(line)).empty()) {
        const auto end = line.find_first_of(" \t\r");
        result.push_back(line.substr(0, end));
        line = end == std::string_view::npos ? std::string_view() : line.substr(end);
    }
    return result;
}

// Empty lines are kept as empty entries, because parseLockFile finds its fields by line position.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    while (!text.empty()) {
        const auto end = text.find('\n');
        result.push_back(trimmed(text.substr(0, end)));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return result;
}

#ifndef _WIN32
bool processAlive(long long pid) {
    // Signal 0 delivers nothing and only checks the PID. An error other than ESRCH, such as EPERM
    // for another user's process, still means that it exists.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// The name of the program a process runs, as the kernel keeps it: readable for anyone's
// process, unlike /proc/PID/exe.
std::string processProgram(long long pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

std::string ownerOf(const struct stat& info) {
    passwd account{};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    // An unknown uid gives 0 with `found` left null, so both are checked. pw_name points into
    // `buffer` and is copied by the return.
    if (::getpwuid_r(info.st_uid, &account, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
        return found->pw_name;
    }
    return "uid " + std::to_string(info.st_uid);
}

// The first bytes of a regular file; nothing of anything else, which may block or never end,
// nor of one that cannot be opened (why in `unreadable`).
std::optional<std::string> readRegular(const std::string& path, struct stat& info,
                                       std::string& unreadable) {
    // O_NONBLOCK lets the open of a FIFO return at once, so that the check below can turn it down;
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        unreadable = std::strerror(errno);
        return std::nullopt;
    }
    std::optional<std::string> text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        text.emplace(kMaxLockFile, '\0');
        const ssize_t got = ::read(fd, text->data(), text->size());
        // An empty file or a failed read gives an empty text, which parseLockFile finds no PID in.
        text->resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    ::close(fd);
    return text;
}
#endif

} // namespace

// Tries the text forms first, then the binary one. The order matters for a file of four bytes:
// "123\n" is PID 123 as text, though its size would also fit the binary form.
std::optional<LockContent> parseLockFile(std::string_view text) {
    const std::vector<std::string_view> parts = lines(text);
    const std::vector<std::string_view> first = words(parts.empty() ? "" : parts[0]);
    LockContent content;
    if (!first.empty() && pidIn(first[0], content.pid)) {
        if (first.size() > 1) { // minicom: PID, program, user on one line
            content.app = first[1];
            content.user = first.size() > 2 ? first[2] : std::string_view();
            return content;
        }
        if (parts.size() > 1) {
            content.app = parts[1];
        }
        if (parts.size() > 2) {
            content.host = parts[2];
        }
        // The fourth line is passed over; lockText leaves it empty.
        if (parts.size() > 4) {
            content.bootId = parts[4];
        }
        return content;
    }
    // Binary: the PID as the writer's int, nothing else.
    std::int32_t binary = 0;
    if (text.size() == sizeof binary) {
        // Copied in this machine's byte order: on a little-endian one the bytes D2 04 00 00 are
        // PID 1234.
        std::memcpy(&binary, text.data(), sizeof binary);
        if (binary > 0) {
            content.pid = binary;
            return content;
        }
    }
    return std::nullopt;
}

// Writes five lines, the fourth empty, at the positions parseLockFile reads. An empty field still
// takes up its line, so the later ones do not shift.
std::string lockText(const LockContent& content) {
    return std::to_string(content.pid) + "\n" + content.app + "\n" + content.host + "\n\n" +
           content.bootId + "\n";
}

Machine thisMachine() {
    Machine here;
#ifndef _WIN32
    char host[256] = {};
    // The buffer starts zeroed and its last byte is not offered, so the name is terminated even
    // when cut short.
    if (::gethostname(host, sizeof host - 1) == 0) {
        here.host = host;
    }
    std::ifstream boot("/proc/sys/kernel/random/boot_id");
    // Where the file cannot be read the id stays empty, and judgeLock then skips the boot
    // comparison.
    std::getline(boot, here.bootId);
    here.bootId = std::string(trimmed(here.bootId));
#endif
    return here;
}

// The host is judged first, since a boot id and a PID mean something only on the machine that
// wrote them. A field the file leaves empty is no evidence and is skipped.
LockHolder judgeLock(const std::optional<LockContent>& content, const Machine& here) {
    if (!content) {
        return LockHolder::Unknown;
    }
    if (!content->host.empty() && content->host != here.host) {
        return LockHolder::OtherHost;
    }
    if (!content->bootId.empty() && !here.bootId.empty() && content->bootId != here.bootId) {
        return LockHolder::Stale; // its PID is from before the restart
    }
#ifdef _WIN32
    return LockHolder::Unknown;
#else
    // Live says only that some process has this PID now.
    return processAlive(content->pid) ? LockHolder::Live : LockHolder::Stale;
#endif
}

// The order counts: lockFilePath stops at the first folder that suits.
const std::vector<std::string>& lockFolders() {
    static const std::vector<std::string> folders{
        "/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
        "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock",
    };
    return folders;
}

// Gives "LCK..ttyUSB0" for /dev/ttyUSB0 and "LCK..pts_3" for /dev/pts/3, in the first readable
// folder that holds such a file or can be written to. The result is empty when no folder
// qualifies.
std::string lockFilePath(const std::string& device, const std::vector<std::string>& folders) {
#ifdef _WIN32
    (void)device;
    (void)folders;
    return {};
#else
    std::string name = device.starts_with("/dev/") ? device.substr(5) : device;
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    name = "LCK.." + name;
    for (const std::string& folder : folders) {
        if (::access(folder.c_str(), R_OK) != 0) {
            continue;
        }
        std::error_code ec;
        const fs::path path = fs::path(folder) / name;
        // symlink_status does not follow a link, so a dangling one counts as an existing lock. A
        // lock in a folder without write access is still found and can be reported.
        if (fs::exists(fs::symlink_status(path, ec)) || ::access(folder.c_str(), W_OK) == 0) {
            // /var/lock is mostly a link to /run/lock: name the file where it is.
            const fs::path real = fs::canonical(folder, ec);
            return ((ec ? fs::path(folder) : real) / name).string();
        }
    }
    return {};
#endif
}

namespace {

std::optional<LockFile> readLockAt(const std::string& path) {
    LockFile lock;
    lock.path = path;
    std::error_code ec;
    if (lock.path.empty() || !fs::exists(fs::symlink_status(lock.path, ec))) {
        return std::nullopt;
    }
#ifndef _WIN32
    struct stat info {};
    // lstat gives the owner of a link itself, not of its target. This comes before readRegular,
    // which fills `info` again from the opened file.
    if (::lstat(lock.path.c_str(), &info) == 0) {
        lock.owner = ownerOf(info);
    }
    if (const std::optional<std::string> text = readRegular(lock.path, info, lock.unreadable)) {
        lock.content = parseLockFile(*text);
    }
#endif
    // Without content, whether unreadable or not understood, the holder is Unknown.
    lock.holder = judgeLock(lock.content, thisMachine());
#ifndef _WIN32
    if (lock.holder == LockHolder::Live) {
        lock.running = processProgram(lock.content->pid);
    }
#endif
    return lock;
}

} // namespace

std::optional<LockFile> readLockFile(const std::string& device,
                                     const std::vector<std::string>& folders) {
    return readLockAt(lockFilePath(device, folders));
}

LockContent ownLock() {
    LockContent own;
#ifndef _WIN32
    own.pid = ::getpid();
    std::error_code ec;
    // When the link cannot be read, the name stays empty.
    own.app = fs::read_symlink("/proc/self/exe", ec).filename().string();
    const Machine here = thisMachine();
    own.host = here.host;
    own.bootId = here.bootId;
#endif
    return own;
}

// link() fails if the path exists, so of two programs only one gets the lock, and the file appears
// with its whole text. The draft is unlinked on success too; the lock lives on under its own name.
TakenLock takeLockFile(const std::string& path, const LockContent& content) {
    TakenLock result;
#ifdef _WIN32
    static_cast<void>(path);
    static_cast<void>(content);
#else
    // The draft sits beside the lock, as a hard link cannot cross file systems.
    std::string draft = path + ".XXXXXX";
    const int fd = ::mkstemp(draft.data());
    if (fd < 0) {
        result.error = std::strerror(errno);
        return result;
    }
    const std::string text = lockText(content);
    // Anyone may read it: other programs judge it by its PID.
    const bool written = ::fchmod(fd, 0644) == 0 &&
                         ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Saved at once, since close() may change errno.
    const int writeErrno = errno;
    ::close(fd);
    if (!written) {
        result.error = std::strerror(writeErrno);
    } else if (::link(draft.c_str(), path.c_str()) == 0) {
        result.taken = true;
    } else if (errno == EEXIST) {
        // May be empty if the holder removes its file in the meantime. Reading can change errno,
        // so the message below uses the constant.
        result.other = readLockAt(path);
        result.error = std::strerror(EEXIST);
    } else {
        result.error = std::strerror(errno);
    }
    ::unlink(draft.c_str());
#endif
    return result;
}

void releaseLockFile(const std::string& path, long long pid) {
    const std::optional<LockFile> lock = readLockAt(path);
    // A lock that names another PID, or none, is left alone.
    if (lock && lock->content && lock->content->pid == pid) {
        std::error_code ec;
        fs::remove(path, ec);
    }
}

bool inTempFolder(const std::string& lockPath) {
    // Compares the path's text: /tmp/LCK..ttyS0 matches, a file in a folder below /tmp does not.
    const fs::path folder = fs::path(lockPath).parent_path();
    return folder == "/tmp" || folder == "/var/tmp";
}

std::string holderName(const LockContent& content) {
    const std::string pid = "PID " + std::to_string(content.pid);
    return content.app.empty() ? "the process " + pid
                               : "the program " + content.app + " (" + pid + ")";
}

std::string programOf(const LockFile& lock) {
    // The name in the file goes before the one the kernel gives, which is known only for a live
    // holder.
    return lock.content && !lock.content->app.empty() ? lock.content->app : lock.running;
}

// Builds text such as "/run/lock/LCK..ttyS0 (owner root), which names the process PID 1234, which
// runs cat".
std::string describeLock(const LockFile& lock) {
    std::string text =
        lock.path + (lock.owner.empty() ? std::string() : " (owner " + lock.owner + ")");
    if (!lock.content) {
        return text + ", which names no process";
    }
    text += ", which names " + holderName(*lock.content);
    if (lock.holder == LockHolder::OtherHost) {
        text += " on the host " + lock.content->host;
    } else if (lock.content->app.empty() && !lock.running.empty()) {
        text += ", which runs " + lock.running;
    }
    return text;
}

} // namespace serial
