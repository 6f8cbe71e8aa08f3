#pragma once

#include <filesystem>

namespace serial {

// The name of the per-user folder, shared by the tool, the simulator and the logger.
constexpr const char* kSettingsFolderName = "rx4480k";

// The per-user config folder, as QStandardPaths::AppConfigLocation names it for an application
// called rx4480k with no organisation: $XDG_CONFIG_HOME/rx4480k, else ~/.config/rx4480k
// (%LOCALAPPDATA%\rx4480k on Windows, ~/Library/Preferences/rx4480k on macOS). Not created.
std::filesystem::path userConfigFolder();

// The uninstaller that the Windows installer puts beside the program (data/windows/installer.nsi).
constexpr const char* kUninstallerName = "uninstall.exe";

// Where comm.set and ports/ live: exeDir when this user may create files there (a copied,
// portable tool keeps working as before) and it is no system program folder such as /usr/bin or
// Program Files, nor on Windows a folder the installer installed into (it holds the
// uninstaller), else userConfigFolder(), created if missing.
std::filesystem::path settingsFolder(const std::filesystem::path& exeDir);

} // namespace serial
