#include "windowfixture.h"

#include <QApplication>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

// A system without a font that has the captions' characters (fontconfig shown an empty font
// folder): every caption would draw as boxes, and the window says so, in words that draw.
class NoCaptionFontTest : public QObject {
    Q_OBJECT
private slots:
    void startupWarns();
};

void NoCaptionFontTest::startupWarns() {
    auto w = Window::started();
    QVERIFY(!w->messages.shown.isEmpty());
    const Shown& shown = w->messages.shown.first();
    QVERIFY2(shown.prompt.contains(QStringLiteral("No font on this computer has Chinese")),
             qPrintable(shown.prompt));
    QCOMPARE(shown.caption, QStringLiteral("RX4480K Tool"));
    QCOMPARE(shown.icon, MessageIcon::Warning);
    // The rest of startup ran: the stored port is open.
    QVERIFY(w->form->view().MSComm1->PortOpen());
}

int main(int argc, char* argv[]) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("rx4480k-nofont-" + std::to_string(::getpid()));
    fs::create_directories(dir / "fonts");
    std::ofstream(dir / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (dir / "fonts").string()
        << "</dir><cachedir>" << (dir / "cache").string() << "</cachedir></fontconfig>\n";
    qputenv("FONTCONFIG_FILE", QByteArray::fromStdString((dir / "fonts.conf").string()));
    int status = 0;
    {
        QApplication app(argc, argv);
        NoCaptionFontTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    fs::remove_all(dir);
    return status;
}

#include "tst_nocaptionfont.moc"
