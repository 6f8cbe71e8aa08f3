#pragma once

#include "modbus/replystart.h"
#include "serial/rs485.h"

#include <QStringList>

#include <filesystem>
#include <optional>

// What the command line asks of the window it starts.
struct WindowOptions {
    serial::Rs485 rs485; // --rs485: the kernel's RS-485 mode on serial ports (not on Windows)
    modbus::Echo echo = modbus::Echo::Auto; // --echo
};

// The options of rx4480k-tool besides the window: --help, --version, --list-ports, --link.
// Returns the exit code, or nothing when the window is to start, with what it is to start with
// in `window`. The settings folder is looked up (and made) only by the options that use it.
std::optional<int> runCommandLine(const QStringList& arguments, const std::filesystem::path& exeDir,
                                  WindowOptions* window = nullptr);

// A window program on Windows has no console: its options write to the one they were typed
// in, where their output is not redirected. Nothing elsewhere.
void useStartingConsole();

// Where the window has no graphical session to open on (on X11 and Wayland systems: neither
// DISPLAY nor WAYLAND_DISPLAY is set, and no Qt platform is chosen with QT_QPA_PLATFORM), the
// one line that says so and how to run it; nothing where it may start. Qt itself would abort
// with a text about platform plugins.
std::optional<QString> noDisplayProblem();

// Held while QApplication connects to the display. A display that is named but cannot be
// reached (ssh -X with no X server on the user's side, a desktop session that has ended) ends
// the program with one line of ours and status 1, where Qt would abort with its platform
// plugin text; what Qt's platform layer says meanwhile is passed on once it has connected.
class DisplayConnection {
public:
    DisplayConnection();
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;
};
