#include "commandline.h"
#include "frmmain.h"
#include "qtpath.h"
#include "qtserialbackend.h"
#include "settingsfolder.h"

#include <QApplication>
#include <QScreen>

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
    QApplication app(argc, argv);
    frmMain window(std::make_unique<serial::QtSerialBackend>(), serial::settingsFolder(exeDir()));
    window.Form_Load();

    if (const QScreen* screen = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    return app.exec();
}
