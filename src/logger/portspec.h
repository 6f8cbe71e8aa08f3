#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace logger {

// The device that --port names, looked up afresh at every open:
// - "COM4" (any case) or "4": port 4 by the tool's rule (<dir>/ports/com4, else /dev/ttyS3);
// - a path ("/dev/ttyUSB0", "ports/x"): that path, its links resolved when they resolve;
// - another name ("hall"): the link <dir>/ports/hall, else the device /dev/hall;
// - a gateway URL (tcp://gw:502, rtu+tcp://gw:4001): the URL itself. A ports/ link may hold
//   a URL too (rx4480k-tool --link COM5 tcp://gw); it is followed as the tool follows it.
std::string deviceFor(std::string_view port, const std::filesystem::path& dir);

} // namespace logger
