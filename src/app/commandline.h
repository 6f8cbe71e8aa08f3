#pragma once

#include <QStringList>

#include <filesystem>
#include <optional>

// The options of rx4480k-tool besides the window: --help, --version, --list-ports, --link.
// Returns the exit code, or nothing when the window is to start.
std::optional<int> runCommandLine(const QStringList& arguments,
                                  const std::filesystem::path& settingsFolder);
