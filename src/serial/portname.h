#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace serial {

enum class Platform { Windows, Unix };

#ifdef _WIN32
constexpr Platform kThisPlatform = Platform::Windows;
#else
constexpr Platform kThisPlatform = Platform::Unix;
#endif

// Port numbers the control accepts.
constexpr int kMinPort = 1;
constexpr int kMaxPort = 256; // Windows numbers its ports up to COM256

// "COM4": how the window's lists, messages and options name port 4, on every platform.
std::string portLabel(int port);

// <folder>/ports/com<port>, the link that names port <port>'s device.
std::filesystem::path portLink(const std::filesystem::path& folder, int port);

// The gateway URL (tcp://..., rtu+tcp://...) that a link holds as its target, or a small file
// in the link's place as its first line, if it holds one.
std::optional<std::string> linkedGateway(const std::filesystem::path& link);
constexpr std::uintmax_t kMaxLinkFileSize = 4096;

// The device behind port number n: on Windows the gateway that <exeDir>/ports/com<n> names, else
// COMn; elsewhere the device that
// <exeDir>/ports/com<n> links to (resolved, so that two links to one device lock alike), or
// the gateway URL it holds, else /dev/ttyS<n-1>.
std::string portDevice(int port, const std::filesystem::path& exeDir,
                       Platform platform = kThisPlatform);

} // namespace serial
