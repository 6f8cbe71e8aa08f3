#include "frmmain.h"
#include "qtserialbackend.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);

    // comm.set and ports/ live beside the executable, wherever it is started from.
    frmMain window(std::make_unique<serial::QtSerialBackend>(),
                   QCoreApplication::applicationDirPath().toStdString());
    window.Form_Load();

    if (const QScreen* screen = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    return app.exec();
}
