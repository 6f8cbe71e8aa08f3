#include "serial/settingsfolder.h"

#include <cstdlib>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fstream>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace serial {

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

fs::path homeFolder() {
    if (std::string home = environment("HOME"); !home.empty()) {
        return home;
    }
    // Without HOME, the account's own home rather than the root folder.
    if (const passwd* account = getpwuid(getuid()); account != nullptr && account->pw_dir) {
        return account->pw_dir;
    }
    return "/";
}
#endif

#ifdef _WIN32
std::wstring lowered(std::wstring text) {
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// The system's Program Files folders, and anything below them: writable for an administrator
// and under Wine, yet an installed tool keeps its settings in the user's folder.
bool systemProgramFolder(const fs::path& dir) {
    std::error_code ec;
    const std::wstring real = lowered(fs::weakly_canonical(dir, ec).wstring());
    for (const KNOWNFOLDERID& id : {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86}) {
        wchar_t* found = nullptr;
        if (SHGetKnownFolderPath(id, 0, nullptr, &found) == S_OK) {
            const std::wstring system = lowered(fs::path(found).lexically_normal().wstring());
            CoTaskMemFree(found);
            if (!ec && !system.empty() && real.starts_with(system) &&
                (real.size() == system.size() || real[system.size()] == L'\\')) {
                return true;
            }
        } else {
            CoTaskMemFree(found);
        }
    }
    return false;
}
#else
// The system's program folders hold installed programs and nothing they write, even where root
// may write: an installed tool run by root keeps its settings in root's config folder, not
// among the package's files.
bool systemProgramFolder(const fs::path& dir) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(dir, ec);
    for (const char* system :
         {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin", "/bin", "/sbin"}) {
        if (!ec && real == fs::path(system)) {
            return true;
        }
    }
    return false;
}
#endif

bool writableFolder(const fs::path& dir) {
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) {
        return false;
    }
#ifdef _WIN32
    // An installed tool keeps its settings in the user's folder wherever it was installed: its
    // folder holds the installer's uninstaller.
    if (systemProgramFolder(dir) || fs::exists(dir / kUninstallerName, ec)) {
        return false;
    }
    // Access bits say little on Windows: try it.
    const fs::path probe = dir / ".rx4480k-write-probe";
    const bool created = std::ofstream(probe).good();
    fs::remove(probe, ec);
    return created;
#else
    // Also false on a read-only mount, even for root.
    return !systemProgramFolder(dir) && access(dir.c_str(), W_OK | X_OK) == 0;
#endif
}

} // namespace

fs::path userConfigFolder() {
#if defined(_WIN32)
    // Wide: the narrow form goes through the ANSI code page and loses a user name in another
    // script.
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    return fs::path(local == nullptr ? L"" : local) / kSettingsFolderName;
#elif defined(__APPLE__)
    return homeFolder() / "Library" / "Preferences" / kSettingsFolderName;
#else
    // A relative XDG_CONFIG_HOME is to be ignored.
    const fs::path xdg = environment("XDG_CONFIG_HOME");
    const fs::path base = xdg.is_absolute() ? xdg : homeFolder() / ".config";
    return (base / kSettingsFolderName).lexically_normal();
#endif
}

fs::path settingsFolder(const fs::path& exeDir) {
    if (writableFolder(exeDir)) {
        return exeDir;
    }
    fs::path folder = userConfigFolder();
    // A folder that cannot be made shows up later, as comm.set failing to save.
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

} // namespace serial
