/*
 * Exercises cyclic polling in the main window against a fake serial port and a recorder of message
 * boxes. Starting a cycle sets the counter to 1 and arms Timer2; an accepted tick then counts and
 * writes one request frame. Tests that need an exact number of ticks call the tick handler
 * directly, while two let the real timer run at 50 ms. PortReady decides whether a tick counts and
 * sends: a closed port clears it and leaves the timer running, whereas a refused input box stops
 * the timer and leaves PortReady set.
 */
#include "windowfixture.h"

#include <QPushButton>

class PollingTest : public QObject {
    Q_OBJECT
private slots:
    void intervals_data();
    void intervals();
    void refusedIntervalKeepsTheTimer();
    void tickSendsAndCounts();
    void counterWraps();
    void silentWhileNotReadyAndResumesAfterAPortChoice();
    void nonNumericCountBecomesOne();
    void wrongBoxShowsOneMessageAtATime();
    void refusedTickStopsPolling_data();
    void refusedTickStopsPolling();
    void noTickOpensABoxWhileAnotherIsOpen_data();
    void noTickOpensABoxWhileAnotherIsOpen();
    void closedPortSilencesPolling();
    void pollingRunsAndStops();
};

void PollingTest::intervals_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("interval"); // 0: refused
    // clang-format off
    QTest::newRow("50") << "50" << 50;
    QTest::newRow("60000") << "60000" << 60000;
    QTest::newRow("60000.7") << "60000.7" << 60001;
    QTest::newRow("50.5 half to even") << "50.5" << 50;
    QTest::newRow("1e3") << "1e3" << 1000;
    QTest::newRow("49") << "49" << 0;
    QTest::newRow("49.9") << "49.9" << 0;
    QTest::newRow("60001") << "60001" << 0;
    QTest::newRow("-100") << "-100" << 0;
    QTest::newRow("abc") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("huge") << "1e300" << 0;
    // clang-format on
}

// Starting a cycle resets both counters to 1 before the interval is judged, so the reset is
// expected in the refused rows too.
void PollingTest::intervals() {
    QFETCH(QString, text);
    QFETCH(int, interval);
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    // 17 here and 9 below differ from the 1 that the reset writes, so a reset that did not happen
    // shows.
    v.lblCounter->setText(QStringLiteral("17"));
    for (int event = 0; event < 9; ++event) {
        f.MSComm1_OnComm(); // events other than a receipt only count
    }
    QCOMPARE(v.ErrCount, 9);
    v.txtTimerSet->setText(text);
    // A real click also proves that the button is connected, which calling the slot would not.
    QTest::mouseClick(v.cmdOneM, Qt::LeftButton);

    QCOMPARE(v.lblCounter->text(), QStringLiteral("1"));
    QCOMPARE(v.ErrCount, 1);
    QCOMPARE(v.lblErrCounter->text(), QStringLiteral("1"));
    if (interval > 0) {
        QVERIFY(w->messages.shown.isEmpty());
        QCOMPARE(v.Timer2->interval(), interval);
        QVERIFY(v.Timer2->active());
    } else {
        QCOMPARE(
            w->messages.prompts(),
            QStringList{QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!")});
        QVERIFY(!v.Timer2->active());
        // No interval was ever accepted in this window, so the timer still has its initial 0.
        QCOMPARE(v.Timer2->interval(), 0);
    }
    QVERIFY(w->fake->writes().isEmpty()); // the first tick comes one interval later
}

// A refused interval touches nothing: a running timer goes on at its old 5000 ms, and a stopped
// one is not started with the interval it had before.
void PollingTest::refusedIntervalKeepsTheTimer() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.txtTimerSet->setText(QStringLiteral("5000"));
    f.cmdOneM_Click();
    v.txtTimerSet->setText(QStringLiteral("10"));
    f.cmdOneM_Click();
    QVERIFY(v.Timer2->active());
    QCOMPARE(v.Timer2->interval(), 5000);
    f.cmdStopOnce_Click();
    QVERIFY(!v.Timer2->active());
    f.cmdOneM_Click();
    QVERIFY(!v.Timer2->active()); // still refused, still stopped
}

void PollingTest::tickSendsAndCounts() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.txtTimerSet->setText(QStringLiteral("1000"));
    f.cmdOneM_Click();
    f.Timer2_Timer();
    QCOMPARE(v.lblCounter->text(), QStringLiteral("2"));
    // Station 1, function 3, start address 0, count 0x18 = 24 registers, then the CRC with its low
    // byte first.
    QCOMPARE(w->fake->writes(), QList<QByteArray>{bytes("01 03 00 00 00 18 45 C0")});
    // One register per request from here on, to match the reply below with its two data bytes.
    v.txtDataLength->setText(QStringLiteral("1"));
    f.Timer2_Timer();
    // The data bytes 01 00 are 256, shown with two decimals as 2.56. The receipt raises the second
    // counter from the 1 set by the start to 2.
    w->fake->deliver(bytes("01 03 02 01 00 B9 D4"));
    QCOMPARE(v.lblCounter->text(), QStringLiteral("3"));
    QCOMPARE(v.lblErrCounter->text(), QStringLiteral("2"));
    QCOMPARE(v.txtValue[0]->text(), QStringLiteral("2.56"));

    // A single request while polling leaves the polling counter alone.
    f.comDoOnce_Click();
    QCOMPARE(v.lblCounter->text(), QStringLiteral("3"));
    QCOMPARE(w->fake->writes().size(), 3);
}

// The counter may reach 65536 and goes back to 1, not 0, on the tick after that. Both ticks still
// send. The cycle is never started here, since the handler itself does not need the timer to be
// active.
void PollingTest::counterWraps() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.lblCounter->setText(QStringLiteral("65535"));
    f.Timer2_Timer();
    QCOMPARE(v.lblCounter->text(), QStringLiteral("65536"));
    f.Timer2_Timer();
    QCOMPARE(v.lblCounter->text(), QStringLiteral("1"));
    QCOMPARE(w->fake->writes().size(), 2);
}

// While PortReady is false a tick neither counts, sends nor complains, yet the timer keeps
// running. Choosing a port is therefore enough to resume, without starting the cycle again.
void PollingTest::silentWhileNotReadyAndResumesAfterAPortChoice() {
    auto w = Window::started("300,19200\r\n"); // a stored port out of range: none opened
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    QVERIFY(!v.PortReady);
    f.cmdOneM_Click();
    QVERIFY(v.Timer2->active());
    for (int i = 0; i < 3; ++i) {
        f.Timer2_Timer();
    }
    QCOMPARE(v.lblCounter->text(), QStringLiteral("1"));
    QVERIFY(w->fake->writes().isEmpty());
    QVERIFY(w->messages.shown.isEmpty());

    // The argument is the list position counted from 0, so 3 is COM4.
    w->choosePort(3);
    f.Timer2_Timer();
    QCOMPARE(v.lblCounter->text(), QStringLiteral("2"));
    QCOMPARE(w->fake->writes().size(), 1);
}

// Unlike the other boxes, a count that is no number is not refused but replaced by 1. The
// replacement comes before the test of PortReady, so the box changes even when nothing is sent.
void PollingTest::nonNumericCountBecomesOne() {
    auto w = Window::started("300,19200\r\n");
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.txtDataLength->setText(QString());
    f.Timer2_Timer(); // even while the port is not ready
    QCOMPARE(v.txtDataLength->text(), QStringLiteral("1"));

    w->choosePort(3);
    v.txtDataLength->setText(QStringLiteral("many"));
    f.Timer2_Timer();
    QCOMPARE(w->fake->writes(), QList<QByteArray>{bytes("01 03 00 00 00 01 84 0A")});
}

void PollingTest::wrongBoxShowsOneMessageAtATime() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.txtStationID->setText(QStringLiteral("x"));
    // Ticks that come while the box is open, as its nested event loop serves them.
    int ticksWhileOpen = 0;
    w->messages.whileShown = [&] {
        // The limit ends the recursion if nested ticks should open boxes of their own; without it
        // such a failure would never return.
        if (ticksWhileOpen < 3) {
            ++ticksWhileOpen;
            f.Timer2_Timer();
        }
    };
    f.Timer2_Timer();
    // The callback runs once per box, so 1 means that the nested tick opened none.
    QCOMPARE(ticksWhileOpen, 1);
    QCOMPARE(w->messages.shown.size(), 1);
    // Only the outer tick counted; one that arrives while a box is open leaves the counter alone.
    QCOMPARE(v.lblCounter->text(), QStringLiteral("1"));

    // Once it is closed, the next tick tells again.
    w->messages.whileShown = {};
    f.Timer2_Timer();
    QCOMPARE(w->messages.shown.size(), 2);
    QVERIFY(v.PortReady);
    QVERIFY(w->fake->writes().isEmpty());
}

// Each row spoils one input box, named by its object name. The count is spoiled with 0 because an
// empty count would turn into 1 and be accepted.
void PollingTest::refusedTickStopsPolling_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // clang-format off
    QTest::newRow("station empty")  << "txtStationID"  << ""  << "你输入的设备地址格式有误!";
    QTest::newRow("function empty") << "txtFunID"      << ""  << "你输入的功能码格式有误!";
    QTest::newRow("start empty")    << "txtStartID"    << ""  << "你输入的起始地址格式有误!";
    QTest::newRow("count 0")        << "txtDataLength" << "0" << "你输入的数据长度格式有误,正确的值应该为1-24!";
    // clang-format on
}

void PollingTest::refusedTickStopsPolling() {
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, message);
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.txtTimerSet->setText(QStringLiteral("50"));
    f.cmdOneM_Click();
    f.findChild<QLineEdit*>(box)->setText(text);
    // Starts as true so that a callback that never runs fails the check below.
    bool pollingWhileShown = true;
    w->messages.whileShown = [&] { pollingWhileShown = v.Timer2->active(); };

    // The timer itself delivers this tick, so the test has to spin the event loop until the box
    // appears.
    QTRY_COMPARE_WITH_TIMEOUT(w->messages.shown.size(), 1, 10000);
    QCOMPARE(w->messages.shown.first().prompt, message);
    QVERIFY(!pollingWhileShown); // stopped before the box opened
    QVERIFY(!v.Timer2->active());
    QCOMPARE(v.lblCounter->text(), QStringLiteral("2")); // the tick had counted
    QVERIFY(v.PortReady);
    QVERIFY(w->fake->writes().isEmpty());

    // Mended box, "循环" again: polling sends.
    f.findChild<QLineEdit*>(box)->setText(box == QLatin1String("txtDataLength") ? "24" : "1");
    f.cmdOneM_Click();
    QTRY_VERIFY_WITH_TIMEOUT(!w->fake->writes().isEmpty(), 10000);
    QCOMPARE(w->messages.shown.size(), 1);
}

// Whatever opened a box, a tick that its event loop serves opens none of its own.
void PollingTest::noTickOpensABoxWhileAnotherIsOpen_data() {
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("单次 refused") << "once"
                                  << "你输入的设备地址格式有误!";
    QTest::newRow("单次 on a closed port") << "once closed"
                                           << "打开串口出错，请确定串口是否已被占用";
    QTest::newRow("保存设置") << "save"
                              << "串口设置保存成功";
    QTest::newRow("循环 with a wrong interval")
        << "cycle"
        << "你输入的定时时长格式有误，应该为数字，值范围为50-60000!";
    QTest::newRow("startup") << "startup"
                             << "请检查串口端口,串口端口4无法打开!";
}

// The window is built without being started, because the startup row must prepare its failure
// before Form_Load runs.
void PollingTest::noTickOpensABoxWhileAnotherIsOpen() {
    QFETCH(QString, opener);
    QFETCH(QString, prompt);
    Window w;
    frmMain& f = *w.form;
    const frmMainView v = f.view();
    int ticks = 0;
    const auto tickWhileShown = [&] {
        w.messages.whileShown = [&] {
            // Counts the boxes shown, as the callback runs once for each, and stops feeding ticks
            // after three so that a failure cannot recurse without end.
            if (ticks++ < 3) {
                f.Timer2_Timer();
            }
        };
    };
    if (opener == QLatin1String("startup")) {
        // COM4, the stored port, stands for this device, so loading the form reports port 4.
        w.fake->setAbsent(QStringLiteral("/dev/ttyS3"));
        tickWhileShown();
        f.Form_Load();
    } else {
        f.Form_Load();
        v.txtTimerSet->setText(QStringLiteral("1000"));
        f.cmdOneM_Click();
        // Every tick would have a message of its own to show.
        if (opener == QLatin1String("once closed")) {
            // The station stays valid here, because the closed port alone gives a tick its reason
            // for a message.
            w.fake->loseDevice();
        } else {
            v.txtStationID->setText(QStringLiteral("x"));
        }
        tickWhileShown();
        if (opener.startsWith(QLatin1String("once"))) {
            f.comDoOnce_Click();
        } else if (opener == QLatin1String("save")) {
            f.cmdCom_Click();
        } else {
            // 10 is below the minimum of 50. The cycle started above keeps running at 1000 ms.
            v.txtTimerSet->setText(QStringLiteral("10"));
            f.cmdOneM_Click();
        }
    }
    QCOMPARE(ticks, 1);
    QCOMPARE(w.messages.prompts(), QStringList{prompt});
}

// The first tick that finds the port closed counts, clears PortReady and shows one box. The tick
// nested in that box and the one after it do nothing, so the counter stops at 2.
void PollingTest::closedPortSilencesPolling() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    f.cmdOneM_Click();
    w->fake->loseDevice();
    w->messages.whileShown = [&] { f.Timer2_Timer(); };
    f.Timer2_Timer();
    QCOMPARE(w->messages.prompts(),
             QStringList{QStringLiteral("打开串口出错，请确定串口是否已被占用")});
    QCOMPARE(v.lblCounter->text(), QStringLiteral("2"));
    QVERIFY(!v.PortReady);
    f.Timer2_Timer();
    QCOMPARE(w->messages.shown.size(), 1);
    QCOMPARE(v.lblCounter->text(), QStringLiteral("2"));
    QVERIFY(v.Timer2->active()); // not stopped
}

void PollingTest::pollingRunsAndStops() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.txtTimerSet->setText(QStringLiteral("50"));
    f.cmdOneM_Click();
    QTRY_VERIFY_WITH_TIMEOUT(w->fake->writes().size() >= 3, 10000);
    f.cmdStopOnce_Click();
    // Read after the stop, since more than three requests may have gone out by then.
    const qsizetype sent = w->fake->writes().size();
    QVERIFY(!v.Timer2->active());
    // 200 ms is four intervals, long enough for a timer still running to be noticed.
    QVERIFY(!happensWithin(200, [&] { return w->fake->writes().size() != sent; }));
    QCOMPARE(w->fake->writes().size(), sent);
    // The counter starts at 1 and rises with each request: three writes leave it at 4.
    QCOMPARE(v.lblCounter->text(), QString::number(sent + 1));
    QVERIFY(v.MSComm1->PortOpen());
}

QTEST_MAIN(PollingTest)
#include "tst_polling.moc"
