#include "anybackend.h"
#include "commandline.h"
#include "frmmain.h"
#include "qtpath.h"
#include "quitsignals.h"
#include "settingsfolder.h"
#include "translation.h"

#include <QApplication>
#include <QScreen>
#include <QTranslator>

#include <cstdio>

namespace {

std::filesystem::path exeDir() {
    return serial::toPath(QCoreApplication::applicationDirPath());
}

} // namespace

int main(int argc, char* argv[]) {
    // Options are served without a display.
    if (argc > 1) {
        QCoreApplication app(argc, argv);
        if (const auto exitCode = runCommandLine(QCoreApplication::arguments(), exeDir())) {
            return *exitCode;
        }
    }
    if (const auto problem = noDisplayProblem()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(*problem));
        return 1;
    }
    QApplication app(argc, argv);
    const auto translator = translation::install(translation::forSystemLocale());
    const QuitOnSignals quitOnSignals;
    int exitCode = 0;
    {
        frmMain window(std::make_unique<transport::AnyBackend>(), serial::settingsFolder(exeDir()));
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
