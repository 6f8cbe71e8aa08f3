#pragma once

#include <optional>
#include <string>

namespace acquisition {

// Who may open a serial device, as its group and mode say and as this process stands.
struct DeviceAccess {
    std::string group;         // by name, or its number where the system has no name for it
    bool groupMayOpen = false; // the group may read and write the device
    bool inGroup = false;      // this process has the group now
    bool listed = false;       // the user belongs to the group: a later login would have it
};

// What to do about a device that refused to open, in a clause that follows the reason.
std::string permissionAdvice(const std::string& device, const DeviceAccess& access);

// The device's group and mode, and this process's standing; none where the system cannot tell
// (no such device, or no POSIX groups).
std::optional<DeviceAccess> deviceAccess(const std::string& device);

} // namespace acquisition
