#include "app/commandline.h"
#include "app/frmmain.h"
#include "app/placement.h"
#include "app/quitsignals.h"
#include "app/translation.h"
#include "app/windowsfonts.h"
#include "serial/qtpath.h"
#include "serial/settingsfolder.h"

#include <QApplication>
#include <QScreen>
#include <QTranslator>

#include <cstdio>

#include "serial/anybackend.h"

namespace {

std::filesystem::path exeDir() {
    return serial::toPath(QCoreApplication::applicationDirPath());
}

} // namespace

int main(int argc, char* argv[]) {
    // Options are served without a display.
    WindowOptions options;
    if (argc > 1) {
        useStartingConsole();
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
    const auto qtTranslator = translation::installQt(translation::forSystemLocale());
    const QuitOnSignals quitOnSignals;
    int exitCode = 0;
    {
        frmMain window(std::make_unique<serial::AnyBackend>(nullptr, options.rs485),
                       serial::settingsFolder(exeDir()));
        window.setEcho(options.echo);
        window.Form_Load();

        if (const QScreen* screen = window.screen()) {
            window.move(
                placedOnScreen(window.frameGeometry(), screen->availableGeometry()).topLeft());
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
