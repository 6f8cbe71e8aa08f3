#include "app/captionfont.h"
#include "app/frmmain.h"
#include "app/windowsfonts.h"
#include "serial/anybackend.h"
#include "serial/commset.h"
#include "serial/mscomm.h"
#include "serial/qtpath.h"
#include "serial/settingsfolder.h"
#include "serial/win32serialbackend.h"
#include "sim/readings.h"
#include "support/recordingmessages.h"
#include "support/windowtesting.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <algorithm>
#include <utility>

// The ports scripts/windows links before it starts this test:
//   COM5  the simulator (--frozen)
//   COM6  one end of a pty pair, COM8 the other
//   COM7  a pty whose other end goes away once it has read one byte
//   COM9  nothing
using serial::Win32SerialBackend;
using transport::CommError;
using transport::LineSettings;

namespace {

std::unique_ptr<Win32SerialBackend> opened(const QString& port, const char* settings) {
    auto backend = std::make_unique<Win32SerialBackend>();
    const CommError error = backend->open(port, *transport::parseLineSettings(settings));
    if (error != CommError::None) {
        qWarning("%s: %s (%s)", qPrintable(port), transport::describe(error),
                 qPrintable(backend->errorString()));
        return nullptr;
    }
    return backend;
}

QString expectedText(int v) {
    const int value = sim::Readings().value(v, 0.0);
    if (value == 65535) {
        return QStringLiteral("0");
    }
    const int hundredths = value <= 20000 ? value : value - 65536;
    return QString::number(hundredths / 100.0, 'f', 2);
}

// Where wine-test finds the buttons it clicks and the areas it compares, in window
// coordinates: "name x y" for a button's centre, "name WxH+X+Y" for an area.
bool writePlaces(const frmMain& form, const frmMainView& v) {
    QRect boxes;
    QRect captions;
    for (int i = 0; i < frmMain::kValueCount; ++i) {
        boxes |= QRect(v.txtValue[i]->mapTo(&form, QPoint()), v.txtValue[i]->size());
    }
    // The left column's captions, channels 1 to 6: no value box among them.
    for (int i = 0; i < frmMain::kValueCount / 2; ++i) {
        captions |= QRect(v.lblValue[i]->mapTo(&form, QPoint()), v.lblValue[i]->size());
    }
    QFile places(QStringLiteral("buttons.txt"));
    if (!places.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return false;
    }
    for (const QWidget* button :
         {static_cast<QWidget*>(v.comDoOnce), static_cast<QWidget*>(v.cmdCom)}) {
        const QPoint centre = button->mapTo(&form, button->rect().center());
        places.write(QStringLiteral("%1 %2 %3\n")
                         .arg(button->objectName())
                         .arg(centre.x())
                         .arg(centre.y())
                         .toUtf8());
    }
    // The channel captions of this untranslated window: 1#温度值 and so on.
    for (const auto& [name, area] : {std::pair{"boxes", boxes}, std::pair{"captions", captions}}) {
        places.write(QStringLiteral("%1 %2x%3+%4+%5\n")
                         .arg(QLatin1String(name))
                         .arg(area.width())
                         .arg(area.height())
                         .arg(area.x())
                         .arg(area.y())
                         .toUtf8());
    }
    return places.flush();
}

} // namespace

class WineTest : public QObject {
    Q_OBJECT
private slots:
    void absentPortIsNoSuchDevice();
    void secondOpenIsPortInUse();
    void settingsReachTheDriver_data();
    void settingsReachTheDriver();
    void piecesRaiseOneOnCommAtTheThreshold();
    void vanishedDeviceIsLost();
    void programFilesIsNoSettingsFolder();
    void installedFolderIsNoSettingsFolder();
    void missingPortIsTold();
    void refusingGatewayIsTold();
    void commSetInAChineseFolder();
    void aFontHasTheCaptions();
    void windowReadsTheSimulatorAndSaves();
};

void WineTest::absentPortIsNoSuchDevice() {
    Win32SerialBackend backend;
    QCOMPARE(backend.open(QStringLiteral("COM9"), {}), CommError::NoSuchDevice);
    QVERIFY(!backend.isOpen());
    QVERIFY(!backend.errorString().isEmpty());
}

void WineTest::secondOpenIsPortInUse() {
    auto first = opened(QStringLiteral("COM6"), "19200,N,8,1");
    QVERIFY(first);
    Win32SerialBackend second;
    QCOMPARE(second.open(QStringLiteral("com6"), {}), CommError::PortInUse);
    QCOMPARE(second.error(), CommError::PortInUse);
    first->close();
    QCOMPARE(second.open(QStringLiteral("COM6"), {}), CommError::None);
}

void WineTest::settingsReachTheDriver_data() {
    QTest::addColumn<QString>("settings");
    QTest::newRow("19200,N,8,1") << "19200,N,8,1";
    QTest::newRow("9600,N,8,2") << "9600,N,8,2";
    QTest::newRow("38400,N,8,1") << "38400,N,8,1";
}

// A pseudo-terminal keeps the rate and the stop bits; it takes only 8 bits without parity.
void WineTest::settingsReachTheDriver() {
    QFETCH(QString, settings);
    auto backend = opened(QStringLiteral("COM6"), "4800,N,8,1");
    QVERIFY(backend);
    const LineSettings wanted = *transport::parseLineSettings(settings.toStdString());
    QCOMPARE(backend->configure(wanted), CommError::None);
    const auto got = backend->driverSettings();
    QVERIFY(got);
    QCOMPARE(got->baud, wanted.baud);
    QCOMPARE(got->stopBits, wanted.stopBits);
    QCOMPARE(got->dataBits, 8);
}

void WineTest::piecesRaiseOneOnCommAtTheThreshold() {
    auto peer = opened(QStringLiteral("COM8"), "19200,N,8,1");
    QVERIFY(peer);
    serial::MSComm comm(std::make_unique<Win32SerialBackend>(), {});
    QCOMPARE(comm.setCommPort(6), CommError::None);
    QCOMPARE(comm.setSettings("19200,N,8,1"), CommError::None);
    QCOMPARE(comm.setPortOpen(true), CommError::None);
    QCOMPARE(comm.setRThreshold(6), CommError::None);
    QSignalSpy onComm(&comm, &serial::MSComm::OnComm);
    QSignalSpy toPeer(peer.get(), &serial::SerialBackend::received);
    QCOMPARE(comm.Output(std::vector<std::uint8_t>{'r', 'q'}), CommError::None);
    QTRY_COMPARE_WITH_TIMEOUT(toPeer.count(), 1, 5000);
    QCOMPARE(toPeer.at(0).at(0).toByteArray(), QByteArray("rq"));
    QCOMPARE(peer->write("ab"), CommError::None);
    QTRY_COMPARE_WITH_TIMEOUT(comm.InBufferCount(), 2, 5000);
    QCOMPARE(peer->write("cd"), CommError::None);
    QTRY_COMPARE_WITH_TIMEOUT(comm.InBufferCount(), 4, 5000);
    QCOMPARE(onComm.count(), 0);
    QCOMPARE(peer->write("ef"), CommError::None);
    QTRY_COMPARE_WITH_TIMEOUT(onComm.count(), 1, 5000);
    std::vector<std::uint8_t> got;
    QCOMPARE(comm.Input(got), CommError::None);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(got.data()), qsizetype(got.size())),
             QByteArray("abcdef"));
}

void WineTest::vanishedDeviceIsLost() {
    serial::MSComm comm(std::make_unique<Win32SerialBackend>(), {});
    QCOMPARE(comm.setCommPort(7), CommError::None);
    QCOMPARE(comm.setPortOpen(true), CommError::None);
    // The other end reads this one byte and goes, as an adapter pulled out.
    QCOMPARE(comm.Output(std::vector<std::uint8_t>{'x'}), CommError::None);
    QTRY_VERIFY_WITH_TIMEOUT(!comm.PortOpen(), 10000);
    QVERIFY(comm.problem().lost);
    QVERIFY(comm.problem().error == CommError::IoFailure ||
            comm.problem().error == CommError::NoSuchDevice);
    QCOMPARE(comm.Output(std::vector<std::uint8_t>{'y'}), CommError::PortNotOpen);
}

// Writable under Wine and for an administrator, yet no place for settings.
void WineTest::programFilesIsNoSettingsFolder() {
    const QString programFiles = qEnvironmentVariable("ProgramFiles");
    QVERIFY(!programFiles.isEmpty());
    const QString dir = programFiles + QStringLiteral("/rx4480k-wine-test");
    QVERIFY(QDir().mkpath(dir));
    const auto folder = serial::settingsFolder(serial::toPath(dir));
    QDir(dir).removeRecursively();
    QCOMPARE(folder, serial::userConfigFolder());
    QCOMPARE(QString::fromStdWString(folder.wstring()),
             QDir::toNativeSeparators(qEnvironmentVariable("LOCALAPPDATA") + "/rx4480k"));
    // A portable copy elsewhere keeps its settings beside it.
    QTemporaryDir portable;
    QCOMPARE(serial::settingsFolder(serial::toPath(portable.path())),
             serial::toPath(portable.path()));
}

// Installed anywhere, the tool keeps its settings in the user's folder: the installer's
// uninstaller beside it says it is installed.
void WineTest::installedFolderIsNoSettingsFolder() {
    QTemporaryDir installed;
    QVERIFY(QFile(installed.filePath(QStringLiteral("uninstall.exe"))).open(QIODevice::WriteOnly));
    QCOMPARE(serial::settingsFolder(serial::toPath(installed.path())), serial::userConfigFolder());
}

// As on Linux: startup tells a port that is not there, with what to do, in the window's words.
void WineTest::missingPortIsTold() {
    QTemporaryDir dir;
    QVERIFY(writeCommSet(dir.path(), "9,9600\r\n"));
    RecordingMessages messages;
    frmMain form(std::make_unique<serial::AnyBackend>(), serial::toPath(dir.path()), &messages);
    form.Form_Load();
    QCOMPARE(messages.prompts(), QStringList{QStringLiteral("请检查串口端口,串口端口9无法打开!")});
    const QString detail = messages.shown.first().detail;
    QVERIFY2(detail.contains(QStringLiteral("设备：COM9")) &&
                 detail.contains(QStringLiteral("设备管理器")) && !detail.contains(u'/'),
             qPrintable(detail));
}

// A gateway that refuses: the loss of the port, then the next request tells it, as on Linux.
void WineTest::refusingGatewayIsTold() {
    QTcpServer probe; // a port that was free a moment ago: nobody listens there
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("rtu+tcp://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    QTemporaryDir dir;
    QVERIFY(writeCommSet(dir.path(), "24,9600\r\n"));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("ports")));
    QFile link(dir.filePath(QStringLiteral("ports/com24")));
    QVERIFY(link.open(QIODevice::WriteOnly) && link.write(url.toUtf8() + "\r\n") > 0);
    link.close();
    RecordingMessages messages;
    frmMain form(std::make_unique<serial::AnyBackend>(), serial::toPath(dir.path()), &messages);
    form.Form_Load();
    const frmMainView v = form.view();
    QVERIFY(messages.shown.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!v.MSComm1->PortOpen(), 10000);
    form.comDoOnce_Click();
    QCOMPARE(messages.prompts(),
             QStringList{QStringLiteral("打开串口出错，请确定串口是否已被占用")});
    const QString detail = messages.shown.first().detail;
    QVERIFY2(detail.contains(url) && detail.contains(QStringLiteral("refused")) &&
                 detail.contains(QStringLiteral("网关")),
             qPrintable(detail));
}

void WineTest::commSetInAChineseFolder() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("温湿度工具"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(serial::writeCommSettings(serial::toPath(folder), {7, 38400}));
    QFile file(commSetPath(folder));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().trimmed(), QByteArray("7,38400"));
    const auto back = serial::readCommSettings(serial::toPath(folder));
    QCOMPARE(back.port, 7);
    QCOMPARE(back.rate, 38400);
}

// What Windows programs see of fonts (Wine's, and the CJK font linked into the prefix): the
// window's own check finds the captions' characters, so it warns of nothing.
void WineTest::aFontHasTheCaptions() {
    QVERIFY2(someFontHas(kCaptionSample),
             qPrintable(QFontDatabase::families().join(QStringLiteral(", "))));
}

void WineTest::windowReadsTheSimulatorAndSaves() {
    QTemporaryDir dir;
    QVERIFY(writeCommSet(dir.path(), "5,9600\r\n"));
    RecordingMessages messages;
    frmMain form(std::make_unique<Win32SerialBackend>(), serial::toPath(dir.path()), &messages);
    form.Form_Load();
    const frmMainView v = form.view();
    QVERIFY2(v.MSComm1->PortOpen(), qPrintable(messages.prompts().join('\n')));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QTest::mouseClick(v.comDoOnce, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(v.txtValue[frmMain::kValueCount - 1]->text(),
                              expectedText(frmMain::kValueCount - 1), 10000);
    for (int i = 0; i < frmMain::kValueCount; ++i) {
        QCOMPARE(v.txtValue[i]->text(), expectedText(i));
        QCOMPARE(valueColour(v, i), kBlack);
    }
    QVERIFY(v.txtValue[2 * sim::kBelowZeroChannel - 2]->text().startsWith(QLatin1Char('-')));
    // For wine-test, which compares the installed window on the screen with this one and
    // clicks its buttons.
    QVERIFY(form.grab().save(QStringLiteral("wine-window.png")));
    QVERIFY(writePlaces(form, v));

    // 保存设置 with another rate keeps port and rate.
    v.Combo2->setCurrentIndex(v.Combo2->findText(QStringLiteral("19200")));
    QTest::mouseClick(v.cmdCom, Qt::LeftButton);
    QFile saved(commSetPath(dir.path()));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll().trimmed(), QByteArray("5,19200"));
    QVERIFY(v.MSComm1->PortOpen());
}

int main(int argc, char* argv[]) {
    chooseWindowsFontEngine(); // as the tool does
    QApplication app(argc, argv);
    WineTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_wine.moc"
