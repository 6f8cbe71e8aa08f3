#include "windowfixture.h"

#include <QPlainTextEdit>

namespace {
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

// A read reply of the given register values, CRC bytes left 0: the tool does not check them.
QByteArray readReply(const QList<int>& registers) {
    QByteArray reply = bytes("01 03");
    reply.append(char(registers.size() * 2));
    for (int value : registers) {
        reply.append(char(value >> 8));
        reply.append(char(value & 0xFF));
    }
    reply.append(2, '\0');
    return reply;
}
} // namespace

class RepliesTest : public QObject {
    Q_OBJECT
private slots:
    void eventOtherThanReceiveIsOnlyCounted();
    void exampleReply();
    void replyInPiecesIsHandledOnceWhole();
    void singleValues_data();
    void singleValues();
    void startAddressPicksTheFirstBox_data();
    void startAddressPicksTheFirstBox();
    void startAddressIsReadWhenTheReplyArrives();
    void surplusBytesAreShownNotDecoded();
    void shortReplyReadsNothingBeyondItsBytes();
    void bytesBeforeAnyRequestAreShownOnly();
};

void RepliesTest::eventOtherThanReceiveIsOnlyCounted() {
    auto w = Window::started();
    frmMain& f = *w->form;
    f.txtState->setPlainText(QStringLiteral(" 01"));
    QVERIFY(f.MSComm1->CommEvent() != serial::MSComm::kEvReceive);
    f.MSComm1_OnComm();
    QCOMPARE(f.ErrCount, 1);
    QCOMPARE(f.lblErrCounter->text(), QStringLiteral("1"));
    QCOMPARE(f.txtState->toPlainText(), QStringLiteral(" 01"));
    QCOMPARE(w->lamp(), f.imgNotConnected);
}

void RepliesTest::exampleReply() {
    auto w = Window::started();
    frmMain& f = *w->form;
    f.txtDataLength->setText(QStringLiteral("4"));
    f.comDoOnce_Click();
    QCOMPARE(f.ExpectedReplyLength, 13);
    const int errors = f.ErrCount;

    w->fake->deliver(bytes("02 03 08 09 C4 FF 9C 4E 20 FF FF 0C 74"));

    QCOMPARE(f.txtState->toPlainText(), QStringLiteral(" 02 03 08 09 C4 FF 9C 4E 20 FF FF 0C 74"));
    QCOMPARE(f.txtState->toPlainText().size(), 39);
    QCOMPARE(f.ErrCount, errors + 2);
    QCOMPARE(f.lblErrCounter->text(), QString::number(errors + 2));
    const QStringList texts{"25.00", "-1.00", "200.00", "0"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(f.txtValue[i]->text(), texts[i]);
        QCOMPARE(w->valueColour(i), kBlack);
    }
    for (int i = 4; i < frmMain::kValueCount; ++i) {
        QCOMPARE(f.txtValue[i]->text(), QStringLiteral("0"));
        QCOMPARE(w->valueColour(i), kRed);
    }
    QCOMPARE(w->lamp(), f.imgConnected);
    QCOMPARE(f.MSComm1->InBufferCount(), 0);
}

void RepliesTest::replyInPiecesIsHandledOnceWhole() {
    auto w = Window::started();
    frmMain& f = *w->form;
    f.txtDataLength->setText(QStringLiteral("4"));
    f.comDoOnce_Click();
    const int errors = f.ErrCount;

    w->fake->deliver(bytes("02 03 08 09"));
    w->fake->deliver(bytes("C4 FF 9C 4E"));
    QCOMPARE(f.ErrCount, errors); // below the threshold: no event yet
    QCOMPARE(w->lamp(), f.ImgYellow);
    w->fake->deliver(bytes("20 FF FF 0C 74"));
    QCOMPARE(f.ErrCount, errors + 2);
    QCOMPARE(f.txtValue[1]->text(), QStringLiteral("-1.00"));
}

void RepliesTest::singleValues_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("counted");
    QTest::newRow("0") << 0 << "0.00" << 1;
    QTest::newRow("7") << 7 << "0.07" << 1;
    QTest::newRow("20000") << 20000 << "200.00" << 1;
    QTest::newRow("20001") << 20001 << "-455.35" << 1;
    QTest::newRow("32768") << 32768 << "-327.68" << 1;
    QTest::newRow("65534") << 65534 << "-0.02" << 1;
    QTest::newRow("65535 no reading") << 65535 << "0" << 2;
}

void RepliesTest::singleValues() {
    QFETCH(int, value);
    QFETCH(QString, text);
    QFETCH(int, counted);
    auto w = Window::started();
    frmMain& f = *w->form;
    f.txtValue[0]->setText(QStringLiteral("9"));
    f.txtDataLength->setText(QStringLiteral("1"));
    f.comDoOnce_Click();
    const int errors = f.ErrCount;
    w->fake->deliver(readReply({value}));
    QCOMPARE(f.txtValue[0]->text(), text);
    QCOMPARE(f.ErrCount, errors + counted);
}

void RepliesTest::startAddressPicksTheFirstBox_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("filled"); // box of each register, -1 for dropped
    QTest::newRow("0") << "0" << 2 << QList<int>{0, 1};
    QTest::newRow("1") << "1" << 2 << QList<int>{0, 1};
    QTest::newRow("2") << "2" << 2 << QList<int>{2, 3};
    QTest::newRow("12 keeps the last two of 24")
        << "12" << 24 << QList<int>{22, 23, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    QTest::newRow("13 wraps to 0") << "13" << 2 << QList<int>{0, 1};
    QTest::newRow("-1 drops four") << "-1" << 6 << QList<int>{-1, -1, -1, -1, 0, 1};
}

void RepliesTest::startAddressPicksTheFirstBox() {
    QFETCH(QString, start);
    QFETCH(int, count);
    QFETCH(QList<int>, filled);

    auto w = Window::started();
    frmMain& f = *w->form;
    f.txtStartID->setText(start);
    f.txtDataLength->setText(QString::number(count));
    // A negative start address is refused on sending; the box is read again on arrival.
    if (start.startsWith('-')) {
        f.txtStartID->setText(QStringLiteral("0"));
    }
    f.comDoOnce_Click();
    QVERIFY(w->messages.shown.isEmpty());
    f.txtStartID->setText(start);

    QList<int> registers;
    for (int k = 0; k < count; ++k) {
        registers.append(100 * (k + 1)); // register k reads k + 1
    }
    w->fake->deliver(readReply(registers));

    QSet<int> written;
    for (int k = 0; k < count; ++k) {
        if (filled[k] >= 0) {
            QCOMPARE(f.txtValue[filled[k]]->text(), QStringLiteral("%1.00").arg(k + 1));
            QCOMPARE(w->valueColour(filled[k]), kBlack);
            written.insert(filled[k]);
        }
    }
    for (int i = 0; i < frmMain::kValueCount; ++i) {
        if (!written.contains(i)) {
            QCOMPARE(f.txtValue[i]->text(), QStringLiteral("0"));
            QCOMPARE(w->valueColour(i), kRed);
        }
    }
}

void RepliesTest::startAddressIsReadWhenTheReplyArrives() {
    auto w = Window::started();
    frmMain& f = *w->form;
    f.txtDataLength->setText(QStringLiteral("2"));
    f.comDoOnce_Click();
    f.txtStartID->setText(QStringLiteral("3"));
    w->fake->deliver(readReply({1234, 5678}));
    QCOMPARE(f.txtValue[4]->text(), QStringLiteral("12.34"));
    QCOMPARE(f.txtValue[5]->text(), QStringLiteral("56.78"));
    QCOMPARE(f.txtValue[0]->text(), QStringLiteral("0"));
}

void RepliesTest::surplusBytesAreShownNotDecoded() {
    auto w = Window::started();
    frmMain& f = *w->form;
    f.comDoOnce_Click(); // 24 registers: 53 bytes
    QByteArray reply(60, '\0');
    reply[0] = 1;
    reply[1] = 3;
    reply[2] = 48;
    for (int k = 0; k < 24; ++k) {
        reply[4 + 2 * k] = char(k + 1);
    }
    // Bytes 53..59 would decode as 0xFF 0xFF if read as registers.
    for (int i = 53; i < 60; ++i) {
        reply[i] = char(0xFF);
    }
    const int errors = f.ErrCount;
    w->fake->deliver(reply);
    QCOMPARE(f.txtState->toPlainText().size(), 60 * 3);
    QCOMPARE(f.ErrCount, errors + 1);
    QCOMPARE(f.txtValue[0]->text(), QStringLiteral("0.01"));
    QCOMPARE(f.txtValue[23]->text(), QStringLiteral("0.24"));
}

void RepliesTest::shortReplyReadsNothingBeyondItsBytes() {
    auto w = Window::started();
    frmMain& f = *w->form;
    f.comDoOnce_Click(); // RequestKind 1, 24 registers expected
    // Choosing a port sets the threshold back to 1 while RequestKind stays 1.
    w->choosePort(3);
    QCOMPARE(f.MSComm1->RThreshold(), 1);
    const int errors = f.ErrCount;
    // A Modbus exception reply: read by position, its CRC bytes are register 0 (0xC0F1).
    w->fake->deliver(bytes("01 83 02 C0 F1"));
    QCOMPARE(f.txtState->toPlainText(), QStringLiteral(" 01 83 02 C0 F1"));
    QCOMPARE(f.ErrCount, errors + 1);
    QCOMPARE(f.txtValue[0]->text(), QStringLiteral("-161.43"));
    for (int i = 1; i < frmMain::kValueCount; ++i) {
        QCOMPARE(w->valueColour(i), kRed);
    }
    // Then a reply that holds only two registers.
    w->fake->deliver(bytes("01 03 30 00 64 00 C8 00"));
    QCOMPARE(f.txtValue[0]->text(), QStringLiteral("1.00"));
    QCOMPARE(f.txtValue[1]->text(), QStringLiteral("2.00"));
    QCOMPARE(w->valueColour(2), kRed);
    QCOMPARE(f.txtValue[2]->text(), QStringLiteral("0"));
}

void RepliesTest::bytesBeforeAnyRequestAreShownOnly() {
    auto w = Window::started();
    frmMain& f = *w->form;
    QCOMPARE(f.RequestKind, 0);
    w->fake->deliver(bytes("01 03 02 00 64"));
    QCOMPARE(f.ErrCount, 1);
    QCOMPARE(f.txtState->toPlainText(), QStringLiteral(" 01 03 02 00 64"));
    QCOMPARE(f.txtValue[0]->text(), QStringLiteral("0"));
    QCOMPARE(w->lamp(), f.imgConnected);
}

QTEST_MAIN(RepliesTest)
#include "tst_replies.moc"
