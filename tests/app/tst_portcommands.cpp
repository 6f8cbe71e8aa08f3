/*
 * Covers the two ways of changing the port: picking an entry in the port list and pressing the
 * save button. Both close the open port before they look at the selection, then try to open the
 * new one. A pick keeps the rate in force, leaves comm.set alone and passes over a failed open in
 * silence. A save also applies the rate list, writes comm.set even if the port then fails to open,
 * and ends with one message telling the outcome. The fake transport records the devices and
 * settings, so no hardware is needed.
 */
#include "windowfixture.h"

#include "transport/commerror.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

using transport::CommError;

// List positions count from 0 and port numbers from 1: position 2 is COM3, CommNum 3 and, without
// a link of its own, /dev/ttyS2.
class PortCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void choosingAPortKeepsTheRateInForce();
    void choosingTheSamePortReopensIt();
    void choosingWithNoEntrySelected();
    void choosingAnAbsentPortIsPassedOver();
    void leavingTheListChoosesNothing();
    void saveAppliesAndWrites_data();
    void saveAppliesAndWrites();
    void saveWithNoPortSelected();
    void saveWithAPortThatDoesNotOpen_data();
    void saveWithAPortThatDoesNotOpen();
    void saveThatCannotWriteWarns();
    void portListMarksThePortsThatReachADevice();
};

void PortCommandsTest::choosingAPortKeepsTheRateInForce() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.Combo2->setCurrentIndex(2); // shows 38400, which only saving applies
    w->choosePort(2);

    // The first device was opened at startup; the single close below is that port giving way to
    // the new one.
    QCOMPARE(w->fake->openedDevices(), (QStringList{"/dev/ttyS3", "/dev/ttyS2"}));
    QCOMPARE(w->fake->closeCount(), 1);
    QCOMPARE(w->fake->currentSettings().baud, 19200);
    QCOMPARE(v.CommNum, 3);
    QCOMPARE(v.CommRate, 19200);
    QVERIFY(v.PortReady);
    // With a threshold of 0 the control would raise no receive events, so reopening has to leave
    // it at 1.
    QCOMPARE(v.MSComm1->RThreshold(), 1);
    QVERIFY(w->messages.shown.isEmpty());
    // Picking a port lasts for this run only; the file still names the port and rate of the last
    // save.
    QCOMPARE(w->commSet(), QByteArray("4,19200\r\n"));
}

// Picking the entry that is already current must still reopen the port, so the handler cannot
// depend on the index changing. This is how an operator recovers from a lost device.
void PortCommandsTest::choosingTheSamePortReopensIt() {
    auto w = Window::started();
    w->fake->loseDevice(); // a USB adapter pulled and plugged back
    QVERIFY(!w->form->view().MSComm1->PortOpen());
    w->choosePort(3);
    QVERIFY(w->form->view().MSComm1->PortOpen());
    QCOMPARE(w->fake->openedDevices(), (QStringList{"/dev/ttyS3", "/dev/ttyS3"}));
}

void PortCommandsTest::choosingWithNoEntrySelected() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    // The operator typed over the entry: the list has no selection any more.
    v.Combo1->setEditText(QStringLiteral("ttyUSB0"));
    // Qt sends activated for user actions only, so the test emits it after changing the text from
    // code.
    emit v.Combo1->activated(v.Combo1->currentIndex());

    QCOMPARE(w->messages.prompts(), QStringList{QStringLiteral("请选择端口")});
    QCOMPARE(w->messages.shown.first().caption, QString()); // the application's title
    // The old port is closed before the missing selection is noticed, so the operator is left with
    // no open port. CommNum still names the old one.
    QVERIFY(!v.MSComm1->PortOpen());
    QVERIFY(v.PortReady); // keeps its value
    QCOMPARE(v.CommNum, 4);
}

// A failed open after a pick is silent, yet CommNum already holds the new number. PortReady stays
// true, which is what lets the next request or tick discover the closed port and report it.
void PortCommandsTest::choosingAnAbsentPortIsPassedOver() {
    auto w = Window::started();
    w->fake->setAbsent(QStringLiteral("/dev/ttyS7"));
    w->choosePort(7);
    QVERIFY(w->messages.shown.isEmpty());
    QVERIFY(!w->form->view().MSComm1->PortOpen());
    QVERIFY(w->form->view().PortReady);
    QCOMPARE(w->form->view().CommNum, 8);

    // The next request reports the closed port and silences polling.
    w->form->comDoOnce_Click();
    QCOMPARE(w->messages.prompts(),
             QStringList{QStringLiteral("打开串口出错，请确定串口是否已被占用")});
    QVERIFY(!w->form->view().PortReady);
}

// An editable combo box can match its text to an entry when editing ends. Here the text COM4 does
// match one, so merely passing the focus through the box must not open that port.
void PortCommandsTest::leavingTheListChoosesNothing() {
    auto w = Window::started("300,19200\r\n"); // out of range: "COM4" shown, none selected
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    f.show();
    // Focus changes reach a widget only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(&f));
    v.Combo1->setFocus();
    // The edit line must really have had the focus, or leaving it would prove nothing.
    QTRY_VERIFY(v.Combo1->lineEdit()->hasFocus());
    v.txtTimerSet->setFocus();
    QTRY_VERIFY(v.txtTimerSet->hasFocus());
    // The list of attempts includes opens that failed, so even a try would show here.
    QVERIFY(w->fake->openAttempts().isEmpty());
    QCOMPARE(v.Combo1->currentIndex(), -1);
}

// The rate list holds 9600, 19200 and 38400 at positions 0 to 2.
void PortCommandsTest::saveAppliesAndWrites_data() {
    QTest::addColumn<QByteArray>("startFile");
    QTest::addColumn<int>("portEntry");
    QTest::addColumn<int>("rateEntry"); // -1: as startup shows it
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QByteArray>("saved");

    // clang-format off
    QTest::newRow("COM3 at 38400") << QByteArray("4,19200\r\n") << 2 << 2 << "/dev/ttyS2" << 38400 << QByteArray("3,38400\r\n");
    QTest::newRow("COM12 at 9600") << QByteArray("4,19200\r\n") << 11 << 0 << "/dev/ttyS11" << 9600 << QByteArray("12,9600\r\n");
    // 4800 matches no entry, so the rate list has no selection and the save falls back on the rate
    // in force instead of writing an empty or default one.
    QTest::newRow("a stored rate that is no entry is kept") << QByteArray("5,4800\r\n") << 4 << -1 << "/dev/ttyS4" << 4800 << QByteArray("5,4800\r\n");
    // Port and rate may stand on separate lines when read. Saving rewrites the file as one line,
    // and the surplus third line is gone.
    QTest::newRow("over several lines") << QByteArray("4\r\n19200\r\nold\r\n") << 0 << 1 << "/dev/ttyS0" << 19200 << QByteArray("1,19200\r\n");
    // clang-format on
}

void PortCommandsTest::saveAppliesAndWrites() {
    QFETCH(QByteArray, startFile);
    QFETCH(int, portEntry);
    QFETCH(int, rateEntry);
    QFETCH(QString, device);
    QFETCH(int, rate);
    QFETCH(QByteArray, saved);

    auto w = Window::started(startFile.constData());
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.Combo1->setCurrentIndex(portEntry);
    if (rateEntry >= 0) {
        v.Combo2->setCurrentIndex(rateEntry);
    }
    // For the row with -1 this confirms that startup selected nothing, which the row relies on.
    QVERIFY(v.Combo2->currentIndex() == rateEntry);
    QTest::mouseClick(v.cmdCom, Qt::LeftButton);

    QCOMPARE(w->fake->device(), device);
    QCOMPARE(w->fake->currentSettings().baud, rate);
    QVERIFY(v.MSComm1->PortOpen());
    QVERIFY(v.PortReady);
    QCOMPARE(v.CommRate, rate);
    QCOMPARE(w->commSet(), saved);
    QCOMPARE(w->messages.shown.size(), 1);
    QCOMPARE(w->messages.shown.first().prompt, QStringLiteral("串口设置保存成功"));
    QCOMPARE(w->messages.shown.first().caption, QStringLiteral("系统提示"));
    QCOMPARE(w->messages.shown.first().icon, MessageIcon::None);

    // A later port choice keeps the saved rate.
    w->choosePort(5);
    // The port is reopened at the saved rate, so the save has changed the rate in force and not
    // only the file.
    QCOMPARE(w->fake->currentSettings().baud, rate);
}

// Without a selection the save stops after closing the port: it writes nothing, so the stored
// choice survives for the next start.
void PortCommandsTest::saveWithNoPortSelected() {
    auto w = Window::started();
    w->form->view().Combo1->setCurrentIndex(-1);
    w->form->cmdCom_Click();
    QVERIFY(!w->form->view().MSComm1->PortOpen()); // closed first
    QCOMPARE(w->messages.prompts(), QStringList{QStringLiteral("请选择端口")});
    QCOMPARE(w->commSet(), QByteArray("4,19200\r\n"));
}

// All rows expect the same outcome whatever the cause. The last one starts with a stored port out
// of range, so there is no open port to close first.
void PortCommandsTest::saveWithAPortThatDoesNotOpen_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("wasOpen"); // the port before the save
    QTest::newRow("busy") << int(CommError::PortInUse) << true;
    QTest::newRow("absent") << int(CommError::NoSuchDevice) << true;
    QTest::newRow("no permission") << int(CommError::PermissionDenied) << true;
    QTest::newRow("not a tty") << int(CommError::NotATty) << true;
    QTest::newRow("none open before") << int(CommError::PortInUse) << false;
}

void PortCommandsTest::saveWithAPortThatDoesNotOpen() {
    QFETCH(int, error);
    QFETCH(bool, wasOpen);
    auto w = Window::started(wasOpen ? "4,19200\r\n" : "300,19200\r\n");
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    QCOMPARE(v.PortReady, wasOpen);
    w->fake->setOpenError(QStringLiteral("/dev/ttyS2"), CommError(error));
    v.Combo1->setCurrentIndex(2);
    v.Combo2->setCurrentIndex(2);
    f.cmdCom_Click();

    QVERIFY(!v.MSComm1->PortOpen());
    // Unlike a pick from the list, a save reports the failure at once and clears PortReady, so
    // polling has nothing left to tell.
    QVERIFY(!v.PortReady);
    QCOMPARE(w->commSet(), QByteArray("3,38400\r\n")); // the choice is kept all the same
    QCOMPARE(w->messages.shown.size(), 1);
    const Shown& shown = w->messages.shown.first();
    QCOMPARE(shown.prompt, QStringLiteral("请检查串口端口,串口端口3无法打开!"));
    QCOMPARE(shown.caption, QStringLiteral("VEXO系统出错提示"));
    QCOMPARE(shown.icon, MessageIcon::None);
    QVERIFY2(shown.detail.contains(QStringLiteral("/dev/ttyS2")), qPrintable(shown.detail));

    // Polling stays silent; "单次" still tells of the closed port.
    f.Timer2_Timer();
    QVERIFY(w->fake->writes().isEmpty());
    // A single request is an explicit act of the operator, so it answers even while PortReady is
    // false.
    f.comDoOnce_Click();
    QCOMPARE(w->messages.shown.last().prompt,
             QStringLiteral("打开串口出错，请确定串口是否已被占用"));
}

void PortCommandsTest::saveThatCannotWriteWarns() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.Combo1->setCurrentIndex(2);
    v.Combo2->setCurrentIndex(2);

    // A full disk: no file may grow. (Permission bits would not stop a test run as root.)
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it turns
    // into an ordinary write error that the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = old;
    // Only the soft limit is lowered; the hard one stays, so the process may raise it again
    // without privileges.
    none.rlim_cur = 0;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &none), 0);
    f.cmdCom_Click();
    // Both are restored before any check, because a failing check returns from the function at
    // once and would leave the limit on for the rest of the run. The limit goes first, so no write
    // meets it with the default signal action back in place.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(v.MSComm1->PortOpen()); // the port is reopened all the same
    QCOMPARE(w->fake->device(), QStringLiteral("/dev/ttyS2"));
    // The old contents survive a failed write unharmed, rather than being cut to nothing.
    QCOMPARE(w->commSet(), QByteArray("4,19200\r\n"));
    QCOMPARE(w->messages.shown.size(), 1);
    QCOMPARE(w->messages.shown.first().prompt, QStringLiteral("串口设置保存失败!"));
    QCOMPARE(w->messages.shown.first().caption, QStringLiteral("系统信息"));
    QCOMPARE(w->messages.shown.first().icon, MessageIcon::Warning);
    // No temporary file is left beside it.
    QCOMPARE(QDir(w->dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("comm.set")});
}

// Links named com1, com2 and so on in the ports directory beside comm.set decide what an entry
// reaches. Bold type marks an entry that leads somewhere, and the tip names its target.
void PortCommandsTest::portListMarksThePortsThatReachADevice() {
    auto w = Window::started();
    const std::filesystem::path ports = serial::toPath(w->dir.path()) / "ports";
    std::filesystem::create_directories(ports);
    // Any existing device node will do, as the list is only asked whether the target is there.
    std::filesystem::create_symlink("/dev/zero", ports / "com3");
    // The target is an address and not a path, so the link dangles for the file system but still
    // counts as reachable.
    std::filesystem::create_symlink("rtu+tcp://127.0.0.1:4001", ports / "com5");
    std::filesystem::create_symlink(ports / "unplugged", ports / "com6");

    QComboBox* list = w->form->view().Combo1;
    // The marks are worked out when the list opens, so it has to be shown before they are read.
    list->showPopup();
    QTRY_VERIFY(list->view()->isVisible());
    const auto bold = [list](int position) {
        return list->itemData(position, Qt::FontRole).value<QFont>().bold();
    };
    const auto tip = [list](int position) {
        return list->itemData(position, Qt::ToolTipRole).toString();
    };
    QVERIFY(bold(2));
    QCOMPARE(tip(2), QStringLiteral("COM3：/dev/zero"));
    QVERIFY(bold(4));
    QCOMPARE(tip(4), QStringLiteral("COM5：网关 rtu+tcp://127.0.0.1:4001"));
    QVERIFY(!bold(5));
    QCOMPARE(tip(5), QStringLiteral("COM6：没有设备"));
    // The entries keep their texts, and the list its 16 entries.
    QCOMPARE(list->count(), 16);
    QCOMPARE(list->itemText(2), QStringLiteral("COM3"));
    list->hidePopup();

    // The adapter goes: the next opening of the list says so.
    std::filesystem::remove(ports / "com3");
    list->showPopup();
    QTRY_VERIFY(list->view()->isVisible());
    QVERIFY(!bold(2));
    list->hidePopup();
}

QTEST_MAIN(PortCommandsTest)
#include "tst_portcommands.moc"
