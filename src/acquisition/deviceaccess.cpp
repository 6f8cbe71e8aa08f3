/*
 * Finds out why a user may be refused a serial device and words the remedy. deviceAccess() gathers
 * the device's group and mode and the standing of process and user, and permissionAdvice() turns
 * these into one piece of advice. On Windows nothing is gathered.
 */
#include "acquisition/deviceaccess.h"

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>
#endif

namespace acquisition {

// The order of the tests matters: membership is no help while the mode shuts the group out, and
// being listed matters only while the process lacks the group.
std::string permissionAdvice(const std::string& device, const DeviceAccess& access) {
    const std::string& group = access.group;
    if (!access.groupMayOpen) {
        return "only its owner may open " + device + ", not its group " + group +
               ": as root, give the group read and write (chmod g+rw, or a udev rule)";
    }
    if (access.inGroup) {
        return "its group " + group +
               " may open it and this process has that group: something else refuses it (a "
               "service's DevicePolicy, a security module)";
    }
    if (access.listed) {
        return "you belong to its group " + group +
               ", but this login began before that: log out and in again (or: newgrp " + group +
               ")";
    }
    return "it belongs to the group " + group + ": add yourself once (sudo usermod -aG " + group +
           " \"$USER\", or as root: usermod -aG " + group + " USER), then log out and in again";
}

#ifdef _WIN32
std::optional<DeviceAccess> deviceAccess(const std::string&) {
    return std::nullopt;
}
#else
namespace {

// The effective group is tested by itself because getgroups() need not include it.
bool processHas(gid_t gid) {
    if (getegid() == gid) {
        return true;
    }
    // A size of 0 only asks for the count. If that fails, the second call fails too and the loop
    // does not run.
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == gid) {
            return true;
        }
    }
    return false;
}

// The user's membership as the group database says it, which a new login takes.
bool userListed(const group* entry, gid_t gid) {
    const passwd* user = getpwuid(getuid());
    if (user == nullptr) {
        return false;
    }
    // The primary group comes from the user's own entry; the group's member list often leaves such
    // users out.
    if (user->pw_gid == gid) {
        return true;
    }
    for (char** member = entry != nullptr ? entry->gr_mem : nullptr; member && *member; ++member) {
        if (std::strcmp(*member, user->pw_name) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<DeviceAccess> deviceAccess(const std::string& device) {
    struct stat status {};
    if (::stat(device.c_str(), &status) != 0) {
        return std::nullopt;
    }
    const group* entry = getgrgid(status.st_gid);
    DeviceAccess access;
    access.group = entry != nullptr ? entry->gr_name : std::to_string(status.st_gid);
    // Both bits are needed: mode 0660 passes, 0640 does not.
    access.groupMayOpen = (status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    access.inGroup = processHas(status.st_gid);
    access.listed = userListed(entry, status.st_gid);
    return access;
}
#endif

} // namespace acquisition
