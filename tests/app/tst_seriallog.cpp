/*
 * Makes serial failures happen behind a form that shows no message for them, and checks the log
 * instead. A table pairs a step on the form with the handler name and the reason that its one
 * warning must contain. The counterpart runs a request that succeeds and expects the category to
 * stay empty.
 */
#include "support/logcapture.h"
#include "windowfixture.h"

// Serial failures that the handlers pass over are still logged, under rx4480k.serial.
class SerialLogTest : public QObject {
    Q_OBJECT
private slots:
    void passedOverFailureIsLogged_data();
    void passedOverFailureIsLogged();
    void cleanRequestLogsNothing();
};

namespace {
enum Step { ReadRequest, AddressQuery, AbsentPortChosen };
const QString kCategory = QStringLiteral("rx4480k.serial");
} // namespace

void SerialLogTest::passedOverFailureIsLogged_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QString>("reason");
    // clang-format off
    QTest::newRow("read request, write refused") << int(ReadRequest) << "readRequest" << "serial input/output failure";
    QTest::newRow("address query, write refused") << int(AddressQuery) << "cmdReadAdd_Click" << "serial input/output failure";
    QTest::newRow("absent port chosen") << int(AbsentPortChosen) << "Combo1_Click" << "no such serial device";
    // clang-format on
}

void SerialLogTest::passedOverFailureIsLogged() {
    QFETCH(int, step);
    QFETCH(QString, handler);
    QFETCH(QString, reason);
    auto w = Window::started();
    // Both faults are set after startup, so the stored port has already been opened and the
    // failure belongs to the step below.
    w->fake->setRefuseWrites(true);
    w->fake->setAbsent(QStringLiteral("/dev/ttyS2"));

    LogCapture log;
    switch (step) {
    case ReadRequest:
        w->form->comDoOnce_Click();
        break;
    case AddressQuery:
        w->form->cmdReadAdd_Click();
        break;
    case AbsentPortChosen:
        // Index 2 is COM3, hence /dev/ttyS2, the device made absent above.
        w->choosePort(2);
        break;
    }

    // Passed over as before: the operator is told nothing.
    QVERIFY(w->messages.shown.isEmpty());
    const QList<LogCapture::Entry> logged = log.in(kCategory);
    QCOMPARE(logged.size(), 1);
    QCOMPARE(logged.first().type, QtWarningMsg);
    QVERIFY2(logged.first().text.contains(handler), qPrintable(logged.first().text));
    QVERIFY2(logged.first().text.contains(reason), qPrintable(logged.first().text));
}

void SerialLogTest::cleanRequestLogsNothing() {
    auto w = Window::started();
    w->form->view().txtDataLength->setText(QStringLiteral("1"));
    // The reply carries one register, matching the data length of 1: 0x0929 is 2345, shown as
    // 23.45.
    w->fake->setWriteHandler(
        [&](const QByteArray&) { w->fake->deliverLater(bytes("01 03 02 09 29 7F CA")); });
    LogCapture log;
    w->form->comDoOnce_Click();
    // The reply arrives through the event loop, so the next request waits until it has been shown.
    QTRY_COMPARE(w->form->view().txtValue[0]->text(), QStringLiteral("23.45"));
    w->form->cmdReadAdd_Click();
    QVERIFY(log.in(kCategory).isEmpty());
}

QTEST_MAIN(SerialLogTest)
#include "tst_seriallog.moc"
