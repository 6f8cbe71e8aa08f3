#include "e2efixture.h"
#include "expectedtext.h"
#include "support/ptypair.h"

#include "modbus/crc16.h"
#include "modbus/rtuframe.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

// The tool against the module simulator over a pty, each case with a fresh simulator.
class SimulatorTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void singleReadShowsTheModulesReadings();
    void pollingFollowsTheModule();
    void addressQueryAnswer();
    void replyInPiecesIsDecodedOnceWhole();
    void anEchoingLineShowsTheModulesReadings_data();
    void anEchoingLineShowsTheModulesReadings();
    void noAnswerLeavesTheYellowLamp();
    void wrongCrcIsShownAndDecoded();
    void deviceVanishingWhilePolling();
    void portHeldByAnotherProgram();
    void folderWithChineseName();

private:
    // Starts the simulator on COM4 of the window's folder and waits until it listens.
    void startSim(const QStringList& faults = {});
    void startAll(const QStringList& faults = {});
    const QWidget* lamp() const { return visibleLamp(w_->form->view()); }
    QString replyText() const { return w_->form->view().txtState->toPlainText(); }

    std::unique_ptr<RealWindow> w_;
    std::unique_ptr<Helper> sim_;
};

void SimulatorTest::startSim(const QStringList& faults) {
    // A pty whose lock file another user left would keep a plain Qt program such as
    // hold-port off the simulator's line.
    const LockedPtysTaken passedOver;
    sim_ = std::make_unique<Helper>();
    QVERIFY(sim_->start(QStringLiteral(RX_SIM),
                        QStringList{QStringLiteral("--dir"), w_->folder, QStringLiteral("--port"),
                                    QStringLiteral("4"), QStringLiteral("--frozen")} +
                            faults));
    QTRY_VERIFY2_WITH_TIMEOUT(sim_->output().contains(QStringLiteral("listening")),
                              qPrintable(sim_->output()), 10000);
    QVERIFY(QFileInfo::exists(w_->link()));
}

void SimulatorTest::startAll(const QStringList& faults) {
    w_ = std::make_unique<RealWindow>();
    startSim(faults);
    w_->start();
    QVERIFY2(w_->form->view().MSComm1->PortOpen(), w_->form->view().MSComm1->device().c_str());
    QVERIFY(w_->messages.shown.isEmpty());
}

void SimulatorTest::cleanup() {
    if (w_) {
        w_->form.reset();
    }
    sim_.reset();
    w_.reset();
}

void SimulatorTest::singleReadShowsTheModulesReadings() {
    startAll();
    frmMain& f = *w_->form;
    const frmMainView v = f.view();
    const int errors = v.ErrCount;
    f.comDoOnce_Click();
    QTRY_COMPARE_WITH_TIMEOUT(replyText().size(), 53 * 3, 5000);
    QCOMPARE(replyText().left(9), QStringLiteral(" 01 03 30"));
    for (int i = 0; i < frmMain::kValueCount; ++i) {
        QCOMPARE(v.txtValue[i]->text(), expectedText(i));
        QCOMPARE(valueColour(v, i), kBlack);
    }
    // The channel in the freezer reads below zero, the absent one counts twice.
    QVERIFY(v.txtValue[2 * sim::kBelowZeroChannel - 2]->text().startsWith(QLatin1Char('-')));
    QCOMPARE(v.ErrCount, errors + 1 + 2);
    QCOMPARE(lamp(), v.imgConnected);

    // For a look by eye: the window reading the simulator, beside the test.
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QVERIFY(f.grab().save(QStringLiteral("window-reading.png")));

    // Start address 3 reads from channel 3 into the boxes of channel 3.
    v.txtStartID->setText(QStringLiteral("3"));
    v.txtDataLength->setText(QStringLiteral("2"));
    v.txtValue[4]->setText(QString());
    f.comDoOnce_Click();
    QTRY_COMPARE_WITH_TIMEOUT(replyText().size(), 9 * 3, 5000);
    QCOMPARE(v.txtValue[4]->text(), expectedText(4));
    QCOMPARE(v.txtValue[5]->text(), expectedText(5));
}

void SimulatorTest::pollingFollowsTheModule() {
    startAll();
    frmMain& f = *w_->form;
    const frmMainView v = f.view();
    v.txtTimerSet->setText(QStringLiteral("50"));
    f.cmdOneM_Click();
    QTRY_VERIFY_WITH_TIMEOUT(v.lblCounter->text().toInt() >= 8, 10000);
    f.cmdStopOnce_Click();
    QVERIFY(waitForQuiet(v.MSComm1)); // the last reply
    const int polls = v.lblCounter->text().toInt() - 1;
    // Started at 1: one event and two absent values per reply.
    const int replies = (v.ErrCount - 1) / 3;
    QCOMPARE((v.ErrCount - 1) % 3, 0);
    // A reply that comes after the next tick's request is discarded by it, so a loaded
    // machine may lose a few.
    QVERIFY2(replies >= polls / 2 && replies <= polls,
             qPrintable(QStringLiteral("%1 polls, %2 replies").arg(polls).arg(replies)));
    QCOMPARE(v.txtValue[23]->text(), expectedText(23));
    QVERIFY(w_->messages.shown.isEmpty());
}

void SimulatorTest::addressQueryAnswer() {
    startAll();
    frmMain& f = *w_->form;
    const frmMainView v = f.view();
    f.cmdReadAdd_Click();
    QTRY_COMPARE_WITH_TIMEOUT(replyText().size(), 6 * 3, 5000);
    const std::uint8_t answer[] = {0xFA, 0x25, 0x01, 0x01};
    const std::uint16_t crc = modbus::crc16(answer);
    QCOMPARE(replyText(), QStringLiteral(" FA 25 01 01 %1 %2")
                              .arg(crc & 0xFF, 2, 16, QLatin1Char('0'))
                              .arg(crc >> 8, 2, 16, QLatin1Char('0'))
                              .toUpper());
    QCOMPARE(valueColour(v, 0), kRed);
}

void SimulatorTest::replyInPiecesIsDecodedOnceWhole() {
    startAll({QStringLiteral("--pieces"), QStringLiteral("5")});
    frmMain& f = *w_->form;
    const frmMainView v = f.view();
    const int errors = v.ErrCount;
    f.comDoOnce_Click();
    QTRY_COMPARE_WITH_TIMEOUT(replyText().size(), 53 * 3, 5000);
    QVERIFY(waitForQuiet(v.MSComm1));     // nothing more comes
    QCOMPARE(v.ErrCount, errors + 1 + 2); // one event, not one per piece
    QCOMPARE(v.txtValue[0]->text(), expectedText(0));
}

// Adapters as users have them: one that echoes what is sent, a glitch at the turnaround, a
// USB adapter's batches at the line's pace. The window shows the module's 24 values and its
// bytes, never the echo.
void SimulatorTest::anEchoingLineShowsTheModulesReadings_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("replyStart");
    QTest::newRow("echo") << QStringList{QStringLiteral("--echo")} << QStringLiteral(" 01 03 30");
    QTest::newRow("echo and 00") << QStringList{QStringLiteral("--echo"), QStringLiteral("--stray"),
                                                QStringLiteral("0")}
                                 << QStringLiteral(" 00 01 03 30");
    QTest::newRow("ff, batches of 16 ms at 9600 baud")
        << QStringList{QStringLiteral("--echo"),
                       QStringLiteral("--stray"),
                       QStringLiteral("0xFF"),
                       QStringLiteral("--line-time"),
                       QStringLiteral("--latency-timer"),
                       QStringLiteral("16")}
        << QStringLiteral(" FF 01 03 30");
}

void SimulatorTest::anEchoingLineShowsTheModulesReadings() {
    QFETCH(QStringList, faults);
    QFETCH(QString, replyStart);
    startAll(faults);
    frmMain& f = *w_->form;
    const frmMainView v = f.view();
    const int errors = v.ErrCount;
    f.comDoOnce_Click();
    QTRY_VERIFY_WITH_TIMEOUT(v.ErrCount > errors, 5000);
    QVERIFY(waitForQuiet(v.MSComm1));
    QCOMPARE(replyText().left(replyStart.size()), replyStart);
    QCOMPARE(replyText().size(), replyStart.size() - 9 + 53 * 3);
    for (int i = 0; i < frmMain::kValueCount; ++i) {
        QCOMPARE(v.txtValue[i]->text(), expectedText(i));
        QCOMPARE(valueColour(v, i), kBlack);
    }
    QCOMPARE(v.ErrCount, errors + 1 + 2);
}

void SimulatorTest::noAnswerLeavesTheYellowLamp() {
    startAll({QStringLiteral("--no-answer")});
    frmMain& f = *w_->form;
    const frmMainView v = f.view();
    f.comDoOnce_Click();
    QCOMPARE(lamp(), v.ImgYellow);
    QSignalSpy events(v.MSComm1, &serial::MSComm::OnComm);
    QVERIFY(!events.wait(500)); // an answer would have come by now
    QCOMPARE(lamp(), v.ImgYellow);
    QCOMPARE(replyText(), QString());
    QCOMPARE(v.ErrCount, 0);
}

void SimulatorTest::wrongCrcIsShownAndDecoded() {
    startAll({QStringLiteral("--bad-crc")});
    frmMain& f = *w_->form;
    const frmMainView v = f.view();
    v.txtDataLength->setText(QStringLiteral("1"));
    f.comDoOnce_Click();
    QTRY_COMPARE_WITH_TIMEOUT(replyText().size(), 7 * 3, 5000);
    const QByteArray reply = QByteArray::fromHex(replyText().toLatin1());
    QVERIFY(!modbus::hasValidCrc(
        {reinterpret_cast<const std::uint8_t*>(reply.constData()), std::size_t(reply.size())}));
    QCOMPARE(v.txtValue[0]->text(), expectedText(0));
    QCOMPARE(valueColour(v, 0), kBlack);
}

void SimulatorTest::deviceVanishingWhilePolling() {
    startAll();
    frmMain& f = *w_->form;
    const frmMainView v = f.view();
    v.txtTimerSet->setText(QStringLiteral("100"));
    f.cmdOneM_Click();
    QTRY_VERIFY_WITH_TIMEOUT(v.ErrCount >= 1 + 3 * 2, 10000);

    sim_->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!v.MSComm1->PortOpen(), 10000);
    // The next tick reports the closed port once, then polling is silent.
    QTRY_COMPARE_WITH_TIMEOUT(w_->messages.shown.size(), 1, 10000);
    QCOMPARE(w_->messages.shown.first().prompt,
             QStringLiteral("打开串口出错，请确定串口是否已被占用"));
    QVERIFY(!v.PortReady);
    const QString counter = v.lblCounter->text();
    QVERIFY(!happensWithin(300, [&] { return v.lblCounter->text() != counter; }));
    QCOMPARE(v.lblCounter->text(), counter);

    // Back again, and chosen again: polling sends without a new "循环".
    startSim();
    w_->form->view().Combo1->setCurrentIndex(3);
    emit w_->form->view().Combo1->activated(3);
    QVERIFY(v.MSComm1->PortOpen());
    v.txtValue[0]->setText(QString());
    QTRY_COMPARE_WITH_TIMEOUT(v.txtValue[0]->text(), expectedText(0), 10000);
    QVERIFY(v.lblCounter->text().toInt() > counter.toInt());
    QCOMPARE(w_->messages.shown.size(), 1);
    f.cmdStopOnce_Click();
}

void SimulatorTest::portHeldByAnotherProgram() {
    w_ = std::make_unique<RealWindow>();
    startSim();
    Helper holder;
    // By the device's own name, as any other program names it.
    QVERIFY(
        holder.start(QStringLiteral(RX_HOLD_PORT), {QFileInfo(w_->link()).canonicalFilePath()}));
    QTRY_VERIFY2_WITH_TIMEOUT(holder.output().contains(QStringLiteral("ready")),
                              qPrintable(holder.output()), 10000);

    w_->start();
    frmMain& f = *w_->form;
    const frmMainView v = f.view();
    QCOMPARE(w_->messages.shown.size(), 1);
    QCOMPARE(w_->messages.shown.first().prompt,
             QStringLiteral("请检查串口端口,串口端口4无法打开!"));
    QCOMPARE(w_->messages.shown.first().caption, QStringLiteral("VEXO系统出错提示"));
    QVERIFY(!v.PortReady);
    QVERIFY(!v.MSComm1->PortOpen());

    // Released, the operator chooses it again and it works. Killed instead, the holder would
    // leave the pty exclusive for all but root until the simulator ends.
    holder.closeInput();
    w_->form->view().Combo1->setCurrentIndex(3);
    emit w_->form->view().Combo1->activated(3);
    QVERIFY(v.MSComm1->PortOpen());
    f.comDoOnce_Click();
    QTRY_COMPARE_WITH_TIMEOUT(replyText().size(), 53 * 3, 5000);
}

// Both read comm.set in a folder that is not ASCII; the port's link lies there too, and the
// settings are saved there.
void SimulatorTest::folderWithChineseName() {
    w_ = std::make_unique<RealWindow>(QStringLiteral("温湿度工具"), "7,19200\r\n");
    QVERIFY(w_->folder.endsWith(QStringLiteral("/温湿度工具")));
    sim_ = std::make_unique<Helper>();
    // The port comes from comm.set.
    QVERIFY(sim_->start(QStringLiteral(RX_SIM),
                        {QStringLiteral("--dir"), w_->folder, QStringLiteral("--frozen")}));
    QTRY_VERIFY2_WITH_TIMEOUT(sim_->output().contains(QStringLiteral("listening")),
                              qPrintable(sim_->output()), 10000);
    QVERIFY2(sim_->output().contains(w_->link(7)), qPrintable(sim_->output()));
    QVERIFY(QFileInfo(w_->link(7)).isSymLink());

    w_->start();
    frmMain& f = *w_->form;
    const frmMainView v = f.view();
    QCOMPARE(v.CommNum, 7);
    QCOMPARE(v.CommRate, 19200);
    QVERIFY2(v.MSComm1->PortOpen(), v.MSComm1->device().c_str());
    f.comDoOnce_Click();
    QTRY_COMPARE_WITH_TIMEOUT(replyText().size(), 53 * 3, 5000);
    QCOMPARE(v.txtValue[0]->text(), expectedText(0));

    v.Combo2->setCurrentIndex(v.Combo2->findText(QStringLiteral("38400")));
    f.cmdCom_Click();
    QFile saved(w_->folder + QStringLiteral("/comm.set"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("7,38400\r\n"));
    QCOMPARE(QDir(w_->folder).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("comm.set")});
}

QTEST_MAIN(SimulatorTest)
#include "tst_e2e_sim.moc"
