#pragma once

#include <QStringList>

#include <filesystem>
#include <optional>

// The options of rx4480k-tool besides the window: --help, --version, --list-ports, --link.
// Returns the exit code, or nothing when the window is to start. The settings folder is looked
// up (and made) only by the options that use it.
std::optional<int> runCommandLine(const QStringList& arguments,
                                  const std::filesystem::path& exeDir);
