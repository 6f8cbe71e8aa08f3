/*
 * Follows the reason for a port failure from the transport to the places where an operator can
 * read it. A failed open or a lost device leaves a reason behind, which startup and later requests
 * show as the detail under their prompt; the startup warning is logged as well, and opening a port
 * successfully clears the reason. The tip of the port list describes the current state in the same
 * words. Failures are staged in the fake transport, with links in a temporary ports directory,
 * while the last test opens a real message box to check how the detail is displayed.
 */
#include "support/logcapture.h"
#include "windowfixture.h"

#include "transport/commerror.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>

using transport::CommError;

// A message about a port says why, in its details and on the log.
class PortProblemsTest : public QObject {
    Q_OBJECT
private slots:
    void startupAndRequestSayWhy_data();
    void startupAndRequestSayWhy();
    void lostDeviceSaysSo();
    void noPortChosenSaysSo();
    void portListTipTellsTheState();
    void realBoxShowsTheDetail();
};

namespace {

const QString kCategory = QStringLiteral("rx4480k.serial");

// Selects the failure that the test stages; the data rows carry it as an int.
enum Kind { Permission, HeldElsewhere, LiveLock, StaleLock, DanglingLink, NotATty, Missing };

} // namespace

// The texts to be found are fragments, so wording around them may change. Those to be absent guard
// against contradictory advice: a live lock must not suggest deleting the file, and a stale one
// must not blame a running program.
void PortProblemsTest::startupAndRequestSayWhy_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("told");   // all of them in the detail
    QTest::addColumn<QStringList>("untold"); // none of them
    // clang-format off
    QTest::newRow("permission denied") << int(Permission) << QStringList{"/dev/ttyS3", "Permission denied", "dialout", "sudo usermod -aG dialout", "README", "Serial ports"} << QStringList{};
    QTest::newRow("held elsewhere") << int(HeldElsewhere) << QStringList{"/dev/ttyS3", "Permission error while locking the device", "另一个程序占用着该设备"} << QStringList{};
    // Same error code and system text as the row above. Only the lock file lets the detail name
    // the program and its PID.
    QTest::newRow("live lock file") << int(LiveLock) << QStringList{"锁文件 /run/lock/LCK..ttyS3（所有者 tester）", "程序 minicom（PID 4242）", "正在运行", "请关闭那个程序"} << QStringList{"过期", "rm "};
    QTest::newRow("stale lock file") << int(StaleLock) << QStringList{"/dev/ttyS3", "锁文件 /run/lock/LCK..ttyS3（所有者 root） 已过期", "程序 rx4480k-tool（PID 4242）", "sudo rm /run/lock/LCK..ttyS3"} << QStringList{"另一个程序", "请关闭那个程序"};
    QTest::newRow("dangling link") << int(DanglingLink) << QStringList{"gone/ttyUSB7", "ports/com4", "No such file or directory", "链接指向的设备不存在", "--link COM4"} << QStringList{};
    QTest::newRow("not a tty") << int(NotATty) << QStringList{"notatty", "Inappropriate ioctl for device", "不是串口设备"} << QStringList{};
    QTest::newRow("missing device") << int(Missing) << QStringList{"/dev/ttyS3", "No such file or directory", "设备不存在", "ports/com4"} << QStringList{};
    // clang-format on
}

// The window is created but not loaded, so that each failure is in place before startup tries the
// stored port COM4.
void PortProblemsTest::startupAndRequestSayWhy() {
    QFETCH(int, kind);
    QFETCH(QStringList, told);
    QFETCH(QStringList, untold);
    auto w = std::make_unique<Window>();
    const std::filesystem::path dir = w->dir.path().toStdString();
    std::filesystem::create_directories(dir / "ports");
    // The device of COM4 when the ports directory has no link for it; the rows with a link replace
    // it.
    QString device = QStringLiteral("/dev/ttyS3");
    switch (kind) {
    case Permission:
        w->fake->setOpenError(device, CommError::PermissionDenied, "Permission denied");
        break;
    case HeldElsewhere:
        w->fake->setOpenError(device, CommError::PortInUse,
                              "Permission error while locking the device");
        break;
    case LiveLock:
        // The lock file passed along holds its path, its owner, the parsed contents and the
        // verdict on whether the holder still runs.
        w->fake->setOpenError(device, CommError::PortInUse,
                              "Permission error while locking the device",
                              serial::LockFile{"/run/lock/LCK..ttyS3",
                                               "tester",
                                               serial::LockContent{4242, "minicom", "", ""},
                                               serial::LockHolder::Live,
                                               {}});
        break;
    case StaleLock:
        w->fake->setOpenError(device, CommError::PortInUse,
                              "Permission error while locking the device",
                              serial::LockFile{"/run/lock/LCK..ttyS3",
                                               "root",
                                               serial::LockContent{4242, "rx4480k-tool", "vm", ""},
                                               serial::LockHolder::Stale,
                                               {}});
        break;
    case DanglingLink:
        // The link's target is what gets opened, so the failure is registered under that path and
        // not under ports/com4.
        device = QString::fromStdString((dir / "gone" / "ttyUSB7").string());
        // Nothing exists at the target, and creating a symbolic link does not require it to.
        std::filesystem::create_symlink(dir / "gone" / "ttyUSB7", dir / "ports" / "com4");
        w->fake->setOpenError(device, CommError::NoSuchDevice, "No such file or directory");
        break;
    case NotATty:
        device = QString::fromStdString((dir / "notatty").string());
        QVERIFY(writeCommSet(w->dir.path(), "4,19200\r\n")); // keeps the file beside it
        // Creates an empty regular file, closed again at once, so that the link resolves to
        // something that exists but is no terminal.
        QFile(device).open(QIODevice::WriteOnly);
        std::filesystem::create_symlink(dir / "notatty", dir / "ports" / "com4");
        w->fake->setOpenError(device, CommError::NotATty, "Inappropriate ioctl for device");
        break;
    case Missing:
        w->fake->setOpenError(device, CommError::NoSuchDevice, "No such file or directory");
        break;
    }

    // Installed before loading, because both expected log entries are written during startup.
    LogCapture log;
    w->form->Form_Load();
    // One attempt only, on the resolved device: startup does not retry and does not fall back to
    // another path.
    QCOMPARE(w->fake->openAttempts(), QStringList{device});
    QCOMPARE(w->messages.shown.size(), 1);
    const Shown startup = w->messages.shown.first();
    QCOMPARE(startup.prompt, QStringLiteral("请检查串口端口,串口端口4无法打开!"));
    QCOMPARE(startup.caption, QStringLiteral("VEXO系统出错提示"));
    for (const QString& part : told) {
        // Prints the missing part together with the whole detail, as a bare failure would not tell
        // which fragment was missing.
        QVERIFY2(startup.detail.contains(part), qPrintable(part + " not in:\n" + startup.detail));
    }
    for (const QString& part : untold) {
        QVERIFY2(!startup.detail.contains(part), qPrintable(part + " in:\n" + startup.detail));
    }
    // Beside the failed open that the port list's handler passed over.
    const QList<LogCapture::Entry> logged = log.in(kCategory);
    QCOMPARE(logged.size(), 2);
    QCOMPARE(logged.last().type, QtWarningMsg);
    // The log repeats the box, prompt first and the detail on the next line, so a report can be
    // read without having seen the window.
    QCOMPARE(logged.last().text, startup.prompt + QLatin1Char('\n') + startup.detail);

    // The request that finds the port closed tells the same reason.
    w->form->comDoOnce_Click();
    QCOMPARE(w->messages.shown.size(), 2);
    const Shown request = w->messages.shown.last();
    QCOMPARE(request.prompt, QStringLiteral("打开串口出错，请确定串口是否已被占用"));
    // The prompt differs but the detail is the same word for word, so the reason outlives the
    // startup message.
    QCOMPARE(request.detail, startup.detail);
}

// Here the port opened normally and failed later, so the detail has to say that the device went
// away while open, along with the system's own error text.
void PortProblemsTest::lostDeviceSaysSo() {
    auto w = Window::started();
    w->fake->loseDevice(QStringLiteral("Input/output error"));
    w->form->comDoOnce_Click();
    QCOMPARE(w->messages.shown.size(), 1);
    const QString detail = w->messages.shown.first().detail;
    QVERIFY2(detail.contains(QStringLiteral("/dev/ttyS3")), qPrintable(detail));
    QVERIFY2(detail.contains(QStringLiteral("Input/output error")), qPrintable(detail));
    QVERIFY2(detail.contains(QStringLiteral("端口打开时设备断开了")), qPrintable(detail));

    // Choosing the port again opens it, and the reason is gone with it.
    w->choosePort(3);
    w->form->comDoOnce_Click();
    // Still one message: the request found an open port and had nothing to report.
    QCOMPARE(w->messages.shown.size(), 1);
}

// Nothing was tried, so there is no failure to explain. The detail says that no port is open and
// points to the port list instead.
void PortProblemsTest::noPortChosenSaysSo() {
    auto w = Window::started("300,19200\r\n"); // out of range: nothing is opened
    w->form->comDoOnce_Click();
    QCOMPARE(w->messages.shown.size(), 1);
    const QString detail = w->messages.shown.first().detail;
    QVERIFY2(detail.startsWith(QStringLiteral("没有打开的端口。")), qPrintable(detail));
    QVERIFY2(detail.contains(QStringLiteral("端口列表")), qPrintable(detail));
}

// Hovering the list's edit line, as the mouse does: the tip is written for that moment.
QString portListTip(const Window& w) {
    QComboBox* list = w.form->view().Combo1;
    QWidget* hovered = list->lineEdit();
    // The event carries the position twice, in the widget's own coordinates and in screen
    // coordinates.
    QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2), hovered->mapToGlobal(QPoint(2, 2)));
    // Delivered synchronously, so the tip is already up to date when it is read from the list
    // below. The event goes to the edit line, but the tip belongs to the list.
    QApplication::sendEvent(hovered, &hover);
    return list->toolTip();
}

// Walks through three states: no settings file yet, a port open, and that same port lost. The last
// reading must differ from the one before it, which a tip written once at opening time would not
// manage.
void PortProblemsTest::portListTipTellsTheState() {
    // Although COM4 is displayed, nothing has been opened, so the tip directs the operator to the
    // save button.
    auto first = Window::started(nullptr); // a first start: no comm.set, COM4 shown
    QCOMPARE(first->form->view().Combo1->currentText(), QStringLiteral("COM4"));
    QString tip = portListTip(*first);
    QVERIFY2(tip.startsWith(QStringLiteral("没有打开的端口。")), qPrintable(tip));
    QVERIFY2(tip.contains(QStringLiteral("“保存设置”")), qPrintable(tip));

    auto w = Window::started("5,19200\r\n");
    tip = portListTip(*w);
    QVERIFY2(tip.startsWith(QStringLiteral("COM5 已打开：/dev/ttyS4，19200 波特。")),
             qPrintable(tip));
    w->fake->loseDevice(QStringLiteral("Input/output error"));
    tip = portListTip(*w);
    QVERIFY2(tip.startsWith(QStringLiteral("没有打开的端口。")), qPrintable(tip));
}

// The real message box: the prompt as its first line, the detail in sight under it, not
// behind a details button.
void PortProblemsTest::realBoxShowsTheDetail() {
    QWidget parent;
    MessageBoxes boxes(&parent);
    // The starting values differ from the expected ones, here and for the icon below, so the test
    // fails if the timer never finds the box.
    QString text, title, detail, hidden = QStringLiteral("unset");
    QStringList shown;
    QMessageBox::Icon icon = QMessageBox::Warning;
    // Showing the box blocks until it is closed, so a timer served by the box's own event loop has
    // to inspect and dismiss it.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            title = box->windowTitle();
            detail = box->informativeText();
            hidden = box->detailedText();
            icon = box->icon();
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                // Empty labels are left out, and so are hidden ones, which leaves just the texts a
                // user can see.
                if (label->isVisible() && !label->text().isEmpty()) {
                    shown << label->text();
                }
            }
            // Ends the box's event loop and lets the blocked call return. It happens in the same
            // tick that read the labels, so they are collected once.
            box->accept();
        }
    });
    closer.start();
    boxes.show(QStringLiteral("请检查串口端口,串口端口4无法打开!"),
               QStringLiteral("VEXO系统出错提示"), MessageIcon::None,
               QStringLiteral("Device: /dev/ttyS3"));
    QCOMPARE(text, QStringLiteral("请检查串口端口,串口端口4无法打开!"));
    QCOMPARE(title, QStringLiteral("VEXO系统出错提示"));
    QCOMPARE(detail, QStringLiteral("Device: /dev/ttyS3"));
    // Text here would put the detail behind a button, where it is easily missed.
    QCOMPARE(hidden, QString());
    // Exactly these two texts in this order: the detail appears once, after the prompt.
    QCOMPARE(shown, (QStringList{QStringLiteral("请检查串口端口,串口端口4无法打开!"),
                                 QStringLiteral("Device: /dev/ttyS3")}));
    QCOMPARE(icon, QMessageBox::NoIcon);
}

QTEST_MAIN(PortProblemsTest)
#include "tst_portproblems.moc"
