#include "e2efixture.h"
#include "support/ptypair.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

// The tool against an independent Modbus slave: pymodbus's serial server on a socat pty pair.
class PymodbusTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void singleRead();
    void pollingReachesTheSlaveOnceATick();
    void cleanupTestCase();

private:
    // Presses "单次" until the slave answers: it may still be opening its side.
    bool firstAnswer();

    PtyPair pair_;
    Helper slave_;
    RealWindow w_;
};

void PymodbusTest::initTestCase() {
    if (PtyPair::socat().isEmpty()) {
        QSKIP(PtyPair::kNoSocat);
    }
    const QString slaveSide = w_.dir.filePath(QStringLiteral("slave"));
    QVERIFY2(pair_.start(w_.link(), slaveSide), qPrintable(pair_.errors()));

    const QString script = QStringLiteral(RX_E2E_SOURCE_DIR "/pymodbus_slave.py");
    QVERIFY(slave_.start(QStringLiteral(RX_PYTHON),
                         {script, slaveSide, QStringLiteral("2500,65436,20000,65535")}));
    QTRY_VERIFY2_WITH_TIMEOUT(slave_.output().contains(QStringLiteral("serving")),
                              qPrintable(slave_.output()), 20000);

    w_.start();
    QVERIFY2(w_.form->view().MSComm1->PortOpen(), w_.form->view().MSComm1->device().c_str());
    QVERIFY(w_.messages.shown.isEmpty());
}

bool PymodbusTest::firstAnswer() {
    for (int attempt = 0; attempt < 20; ++attempt) {
        w_.form->comDoOnce_Click();
        if (QTest::qWaitFor([&] { return !w_.form->view().txtState->toPlainText().isEmpty(); },
                            1000)) {
            return true;
        }
    }
    return false;
}

void PymodbusTest::singleRead() {
    frmMain& f = *w_.form;
    const frmMainView v = f.view();
    v.txtDataLength->setText(QStringLiteral("4"));
    QVERIFY2(firstAnswer(), qPrintable(slave_.output()));

    // A clean request now that the line is known to work, once any late answer of the attempts
    // has come.
    QVERIFY(waitForQuiet(v.MSComm1));
    const int errors = v.ErrCount;
    f.comDoOnce_Click();
    QCOMPARE(v.txtCommand->text(), QStringLiteral("01 03 00 00 00 04 44 09 "));
    QTRY_COMPARE_WITH_TIMEOUT(v.txtState->toPlainText().size(), 13 * 3, 5000);
    QCOMPARE(v.txtState->toPlainText().left(12), QStringLiteral(" 01 03 08 09"));
    QCOMPARE(v.txtValue[0]->text(), QStringLiteral("25.00"));
    QCOMPARE(v.txtValue[1]->text(), QStringLiteral("-1.00"));
    QCOMPARE(v.txtValue[2]->text(), QStringLiteral("200.00"));
    QCOMPARE(v.txtValue[3]->text(), QStringLiteral("0"));
    QCOMPARE(v.ErrCount, errors + 2); // the event and the value 65535
    QCOMPARE(valueColour(v, 3), kBlack);
    QCOMPARE(valueColour(v, 4), kRed);
}

void PymodbusTest::pollingReachesTheSlaveOnceATick() {
    frmMain& f = *w_.form;
    const frmMainView v = f.view();
    v.txtDataLength->setText(QStringLiteral("4"));
    const int readsBefore = slave_.countLines(QStringLiteral("read "));
    v.txtTimerSet->setText(QStringLiteral("50"));
    f.cmdOneM_Click();
    QTRY_VERIFY_WITH_TIMEOUT(v.lblCounter->text().toInt() > 10, 10000);
    f.cmdStopOnce_Click();

    const int sent = v.lblCounter->text().toInt() - 1;
    QVERIFY(waitForQuiet(v.MSComm1)); // the last answer
    const int reads = slave_.countLines(QStringLiteral("read ")) - readsBefore;
    QVERIFY2(sent >= 5, qPrintable(QStringLiteral("only %1 ticks").arg(sent)));
    QVERIFY2(reads <= sent && reads >= sent - 2,
             qPrintable(QStringLiteral("%1 ticks sent, the slave read %2").arg(sent).arg(reads)));

    // After "停止" no more requests arrive.
    QVERIFY(!happensWithin(
        300, [&] { return slave_.countLines(QStringLiteral("read ")) - readsBefore != reads; }));
    QCOMPARE(slave_.countLines(QStringLiteral("read ")) - readsBefore, reads);
    QVERIFY(w_.messages.shown.isEmpty());
}

void PymodbusTest::cleanupTestCase() {
    w_.form.reset();
    slave_.stop();
    pair_.kill();
}

QTEST_MAIN(PymodbusTest)
#include "tst_e2e_pymodbus.moc"
