#pragma once

#include <filesystem>

namespace serial {

// The name of the per-user folder, shared by the tool, the simulator and the logger.
constexpr const char* kSettingsFolderName = "rx4480k";

// The per-user config folder, as QStandardPaths::AppConfigLocation names it for an application
// called rx4480k with no organisation: $XDG_CONFIG_HOME/rx4480k, else ~/.config/rx4480k
// (%LOCALAPPDATA%\rx4480k on Windows, ~/Library/Preferences/rx4480k on macOS). Not created.
std::filesystem::path userConfigFolder();

// Where comm.set and ports/ live: exeDir when this user may create files there (a copied,
// portable tool keeps working as before) and it is no system program folder such as /usr/bin or
// Program Files (an installed tool, even for root or an administrator), else userConfigFolder(),
// created if missing.
std::filesystem::path settingsFolder(const std::filesystem::path& exeDir);

} // namespace serial
