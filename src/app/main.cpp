#include "frmmain.h"
#include "qtserialbackend.h"
#include "settingsfolder.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);

    frmMain window(std::make_unique<serial::QtSerialBackend>(),
                   serial::settingsFolder(QCoreApplication::applicationDirPath().toStdString()));
    window.Form_Load();

    if (const QScreen* screen = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    return app.exec();
}
