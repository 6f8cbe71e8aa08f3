#include "sim/livelink.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>

namespace sim {

namespace {

// Linux's pty slaves, /dev/pts/N.
constexpr unsigned kPtySlaveFirstMajor = 136;
constexpr unsigned kPtySlaveLastMajor = 143;

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace

std::optional<std::filesystem::path> liveLinkTarget(const std::filesystem::path& link) {
    struct stat own {};
    struct stat target {};
    if (lstat(link.c_str(), &own) != 0 || !S_ISLNK(own.st_mode) ||
        stat(link.c_str(), &target) != 0 || !S_ISCHR(target.st_mode)) {
        return std::nullopt;
    }
    // A pty's inode is made when its master is opened; only a chmod or chown changes its
    // ctime later.
    const unsigned deviceMajor = major(target.st_rdev);
    if (deviceMajor >= kPtySlaveFirstMajor && deviceMajor <= kPtySlaveLastMajor &&
        before(own.st_ctim, target.st_ctim)) {
        return std::nullopt;
    }
    std::error_code ec;
    std::filesystem::path to = std::filesystem::read_symlink(link, ec);
    if (ec) {
        return std::nullopt;
    }
    return to;
}

} // namespace sim
