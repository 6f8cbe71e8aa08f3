#include "commandline.h"
#include "frmmain.h"
#include "qtserialbackend.h"
#include "settingsfolder.h"

#include <QApplication>
#include <QScreen>

namespace {

std::filesystem::path settingsFolder() {
    return serial::settingsFolder(QCoreApplication::applicationDirPath().toStdString());
}

} // namespace

int main(int argc, char* argv[]) {
    // Options are served without a display.
    if (argc > 1) {
        QCoreApplication app(argc, argv);
        if (const auto exitCode = runCommandLine(QCoreApplication::arguments(), settingsFolder())) {
            return *exitCode;
        }
    }
    QApplication app(argc, argv);
    frmMain window(std::make_unique<serial::QtSerialBackend>(), settingsFolder());
    window.Form_Load();

    if (const QScreen* screen = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    return app.exec();
}
