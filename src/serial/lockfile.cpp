#include "lockfile.h"

#include <charconv>
#include <climits>
#include <filesystem>
#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace serial {

namespace fs = std::filesystem;

namespace {

// More than any lock file holds; a larger file is read in part.
constexpr std::size_t kMaxLockFile = 4096;

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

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
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// As Qt names a process in its lock files: the file name of its executable.
std::string processProgram(long long pid) {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) {
        return {};
    }
    std::string name = exe.filename().string();
    const std::string deleted = " (deleted)"; // an executable replaced while it runs
    if (name.size() > deleted.size() && name.ends_with(deleted)) {
        name.resize(name.size() - deleted.size());
    }
    return name;
}

std::string ownerOf(const struct stat& info) {
    passwd account{};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        unreadable = std::strerror(errno);
        return std::nullopt;
    }
    std::optional<std::string> text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        text.emplace(kMaxLockFile, '\0');
        const ssize_t got = ::read(fd, text->data(), text->size());
        text->resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    ::close(fd);
    return text;
}
#endif

} // namespace

std::optional<LockContent> parseLockFile(std::string_view text) {
    const std::vector<std::string_view> parts = lines(text);
    if (parts.empty()) {
        return std::nullopt;
    }
    LockContent content;
    const std::string_view pid = parts[0];
    const auto [end, ec] = std::from_chars(pid.data(), pid.data() + pid.size(), content.pid);
    // A PID of 0 or below would make kill() ask a whole process group.
    if (ec != std::errc() || end != pid.data() + pid.size() || content.pid <= 0 ||
        content.pid > INT_MAX) {
        return std::nullopt;
    }
    if (parts.size() > 1) {
        content.app = parts[1];
    }
    if (parts.size() > 2) {
        content.host = parts[2];
    }
    if (parts.size() > 4) {
        content.bootId = parts[4];
    }
    return content;
}

Machine thisMachine() {
    Machine here;
#ifndef _WIN32
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) {
        here.host = host;
    }
    std::ifstream boot("/proc/sys/kernel/random/boot_id");
    std::getline(boot, here.bootId);
    here.bootId = std::string(trimmed(here.bootId));
#endif
    return here;
}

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
    if (!processAlive(content->pid)) {
        return LockHolder::Stale;
    }
    // A file that names no program (cu, minicom) cannot tell a reused PID.
    const std::string program = content->app.empty() ? std::string() : processProgram(content->pid);
    if (!program.empty() && program != fs::path(content->app).filename().string()) {
        return LockHolder::Stale;
    }
    return LockHolder::Live;
#endif
}

const std::vector<std::string>& lockFolders() {
    static const std::vector<std::string> folders{
        "/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
        "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock",
    };
    return folders;
}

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
        if (fs::exists(fs::symlink_status(path, ec)) || ::access(folder.c_str(), W_OK) == 0) {
            // /var/lock is mostly a link to /run/lock: name the file where it is.
            const fs::path real = fs::canonical(folder, ec);
            return ((ec ? fs::path(folder) : real) / name).string();
        }
    }
    return {};
#endif
}

std::optional<LockFile> readLockFile(const std::string& device,
                                     const std::vector<std::string>& folders) {
    LockFile lock;
    lock.path = lockFilePath(device, folders);
    std::error_code ec;
    if (lock.path.empty() || !fs::exists(fs::symlink_status(lock.path, ec))) {
        return std::nullopt;
    }
#ifndef _WIN32
    struct stat info {};
    if (::lstat(lock.path.c_str(), &info) == 0) {
        lock.owner = ownerOf(info);
    }
    if (const std::optional<std::string> text = readRegular(lock.path, info, lock.unreadable)) {
        lock.content = parseLockFile(*text);
    }
#endif
    lock.holder = judgeLock(lock.content, thisMachine());
    return lock;
}

bool inTempFolder(const std::string& lockPath) {
    const fs::path folder = fs::path(lockPath).parent_path();
    return folder == "/tmp" || folder == "/var/tmp";
}

std::string holderName(const LockContent& content) {
    const std::string pid = "PID " + std::to_string(content.pid);
    return content.app.empty() ? "the process " + pid
                               : "the program " + content.app + " (" + pid + ")";
}

std::string describeLock(const LockFile& lock) {
    return lock.path + (lock.owner.empty() ? std::string() : " (owner " + lock.owner + ")") +
           (lock.content ? ", which names " + holderName(*lock.content)
                         : std::string(", which names no process"));
}

} // namespace serial
