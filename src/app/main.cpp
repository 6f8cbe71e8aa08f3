#include "commandline.h"
#include "frmmain.h"
#include "qtpath.h"
#include "quitsignals.h"
#include "settingsfolder.h"
#include "translation.h"
#include "windowsfonts.h"

#include <QApplication>
#include <QScreen>
#include <QTranslator>

#include <cstdio>

#ifdef _WIN32
// A port number names a COM port and nothing else there, so no gateway can be chosen.
#include "win32serialbackend.h"
using SystemBackend = serial::Win32SerialBackend;
#else
#include "anybackend.h"
using SystemBackend = transport::AnyBackend;
#endif

namespace {

std::filesystem::path exeDir() {
    return serial::toPath(QCoreApplication::applicationDirPath());
}

std::unique_ptr<SystemBackend> systemBackend(const WindowOptions& options) {
#ifdef _WIN32
    static_cast<void>(options);
    return std::make_unique<SystemBackend>();
#else
    return std::make_unique<SystemBackend>(nullptr, options.rs485);
#endif
}

} // namespace

int main(int argc, char* argv[]) {
    // Options are served without a display.
    WindowOptions options;
    if (argc > 1) {
        QCoreApplication app(argc, argv);
        if (const auto exitCode =
                runCommandLine(QCoreApplication::arguments(), exeDir(), &options)) {
            return *exitCode;
        }
    }
    if (const auto problem = noDisplayProblem()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(*problem));
        return 1;
    }
    chooseWindowsFontEngine();
    std::optional<DisplayConnection> connecting(std::in_place);
    QApplication app(argc, argv);
    connecting.reset();
    const auto translator = translation::install(translation::forSystemLocale());
    const QuitOnSignals quitOnSignals;
    int exitCode = 0;
    {
        frmMain window(systemBackend(options), serial::settingsFolder(exeDir()));
        window.Form_Load();

        if (const QScreen* screen = window.screen()) {
            QRect frame = window.frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window.move(frame.topLeft());
        }
        window.show();
        // The event loop forgets a request to end made before it runs.
        if (!quitOnSignals.caught()) {
            exitCode = app.exec();
        }
    } // the window closes its port here
    quitOnSignals.endAsSignalled();
    return exitCode;
}
