#include "windowfixture.h"

#include "modbus/hex.h"
#include "modbus/rtuframe.h"
#include "modbus/rx4480k.h"

#include <QPlainTextEdit>

namespace {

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

// The same with its CRC, as the module sends it.
QByteArray soundReply(const QList<int>& registers) {
    const QByteArray reply = readReply(registers).chopped(2);
    const auto frame = modbus::withCrc(std::vector<std::uint8_t>(reply.begin(), reply.end()));
    return {reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size())};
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
    void anEchoingAdapterShowsTheModulesReply_data();
    void anEchoingAdapterShowsTheModulesReply();
    void echoOfTheAddressQueryIsPassedOver();
    void echoForcedOrForbidden();
    void addressAnswerFillsTheAddressBox();
};

void RepliesTest::eventOtherThanReceiveIsOnlyCounted() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.txtState->setPlainText(QStringLiteral(" 01"));
    QVERIFY(v.MSComm1->CommEvent() != serial::MSComm::kEvReceive);
    f.MSComm1_OnComm();
    QCOMPARE(v.ErrCount, 1);
    QCOMPARE(v.lblErrCounter->text(), QStringLiteral("1"));
    QCOMPARE(v.txtState->toPlainText(), QStringLiteral(" 01"));
    QCOMPARE(w->lamp(), v.imgNotConnected);
}

void RepliesTest::exampleReply() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.txtDataLength->setText(QStringLiteral("4"));
    f.comDoOnce_Click();
    QCOMPARE(v.ExpectedReplyLength, 13);
    const int errors = v.ErrCount;

    w->fake->deliver(bytes("02 03 08 09 C4 FF 9C 4E 20 FF FF 0C 74"));

    QCOMPARE(v.txtState->toPlainText(), QStringLiteral(" 02 03 08 09 C4 FF 9C 4E 20 FF FF 0C 74"));
    QCOMPARE(v.txtState->toPlainText().size(), 39);
    QCOMPARE(v.ErrCount, errors + 2);
    QCOMPARE(v.lblErrCounter->text(), QString::number(errors + 2));
    const QStringList texts{"25.00", "-1.00", "200.00", "0"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(v.txtValue[i]->text(), texts[i]);
        QCOMPARE(w->valueColour(i), kBlack);
    }
    for (int i = 4; i < frmMain::kValueCount; ++i) {
        QCOMPARE(v.txtValue[i]->text(), QStringLiteral("0"));
        QCOMPARE(w->valueColour(i), kRed);
    }
    QCOMPARE(w->lamp(), v.imgConnected);
    QCOMPARE(v.MSComm1->InBufferCount(), 0);
}

void RepliesTest::replyInPiecesIsHandledOnceWhole() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.txtDataLength->setText(QStringLiteral("4"));
    f.comDoOnce_Click();
    const int errors = v.ErrCount;

    w->fake->deliver(bytes("02 03 08 09"));
    w->fake->deliver(bytes("C4 FF 9C 4E"));
    QCOMPARE(v.ErrCount, errors); // below the threshold: no event yet
    QCOMPARE(w->lamp(), v.ImgYellow);
    w->fake->deliver(bytes("20 FF FF 0C 74"));
    QCOMPARE(v.ErrCount, errors + 2);
    QCOMPARE(v.txtValue[1]->text(), QStringLiteral("-1.00"));
}

void RepliesTest::singleValues_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("counted");
    // clang-format off
    QTest::newRow("0") << 0 << "0.00" << 1;
    QTest::newRow("7") << 7 << "0.07" << 1;
    QTest::newRow("20000") << 20000 << "200.00" << 1;
    QTest::newRow("20001") << 20001 << "-455.35" << 1;
    QTest::newRow("32768") << 32768 << "-327.68" << 1;
    QTest::newRow("65534") << 65534 << "-0.02" << 1;
    QTest::newRow("65535 no reading") << 65535 << "0" << 2;
    // clang-format on
}

void RepliesTest::singleValues() {
    QFETCH(int, value);
    QFETCH(QString, text);
    QFETCH(int, counted);
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.txtValue[0]->setText(QStringLiteral("9"));
    v.txtDataLength->setText(QStringLiteral("1"));
    f.comDoOnce_Click();
    const int errors = v.ErrCount;
    w->fake->deliver(readReply({value}));
    QCOMPARE(v.txtValue[0]->text(), text);
    QCOMPARE(v.ErrCount, errors + counted);
}

void RepliesTest::startAddressPicksTheFirstBox_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("filled"); // box of each register, -1 for dropped
    // clang-format off
    QTest::newRow("0") << "0" << 2 << QList<int>{0, 1};
    QTest::newRow("1") << "1" << 2 << QList<int>{0, 1};
    QTest::newRow("2") << "2" << 2 << QList<int>{2, 3};
    QTest::newRow("12 keeps the last two of 24") << "12" << 24 << QList<int>{22, 23, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    QTest::newRow("13 wraps to 0") << "13" << 2 << QList<int>{0, 1};
    QTest::newRow("-1 drops four") << "-1" << 6 << QList<int>{-1, -1, -1, -1, 0, 1};
    // clang-format on
}

void RepliesTest::startAddressPicksTheFirstBox() {
    QFETCH(QString, start);
    QFETCH(int, count);
    QFETCH(QList<int>, filled);

    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.txtStartID->setText(start);
    v.txtDataLength->setText(QString::number(count));
    // A negative start address is refused on sending; the box is read again on arrival.
    if (start.startsWith('-')) {
        v.txtStartID->setText(QStringLiteral("0"));
    }
    f.comDoOnce_Click();
    QVERIFY(w->messages.shown.isEmpty());
    v.txtStartID->setText(start);

    QList<int> registers;
    for (int k = 0; k < count; ++k) {
        registers.append(100 * (k + 1)); // register k reads k + 1
    }
    w->fake->deliver(readReply(registers));

    QSet<int> written;
    for (int k = 0; k < count; ++k) {
        if (filled[k] >= 0) {
            QCOMPARE(v.txtValue[filled[k]]->text(), QStringLiteral("%1.00").arg(k + 1));
            QCOMPARE(w->valueColour(filled[k]), kBlack);
            written.insert(filled[k]);
        }
    }
    for (int i = 0; i < frmMain::kValueCount; ++i) {
        if (!written.contains(i)) {
            QCOMPARE(v.txtValue[i]->text(), QStringLiteral("0"));
            QCOMPARE(w->valueColour(i), kRed);
        }
    }
}

void RepliesTest::startAddressIsReadWhenTheReplyArrives() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.txtDataLength->setText(QStringLiteral("2"));
    f.comDoOnce_Click();
    v.txtStartID->setText(QStringLiteral("3"));
    w->fake->deliver(readReply({1234, 5678}));
    QCOMPARE(v.txtValue[4]->text(), QStringLiteral("12.34"));
    QCOMPARE(v.txtValue[5]->text(), QStringLiteral("56.78"));
    QCOMPARE(v.txtValue[0]->text(), QStringLiteral("0"));
}

void RepliesTest::surplusBytesAreShownNotDecoded() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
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
    const int errors = v.ErrCount;
    w->fake->deliver(reply);
    QCOMPARE(v.txtState->toPlainText().size(), 60 * 3);
    QCOMPARE(v.ErrCount, errors + 1);
    QCOMPARE(v.txtValue[0]->text(), QStringLiteral("0.01"));
    QCOMPARE(v.txtValue[23]->text(), QStringLiteral("0.24"));
}

void RepliesTest::shortReplyReadsNothingBeyondItsBytes() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    f.comDoOnce_Click(); // RequestKind 1, 24 registers expected
    // Choosing a port sets the threshold back to 1 while RequestKind stays 1.
    w->choosePort(3);
    QCOMPARE(v.MSComm1->RThreshold(), 1);
    const int errors = v.ErrCount;
    // A Modbus exception reply: read by position, its CRC bytes are register 0 (0xC0F1).
    w->fake->deliver(bytes("01 83 02 C0 F1"));
    QCOMPARE(v.txtState->toPlainText(), QStringLiteral(" 01 83 02 C0 F1"));
    QCOMPARE(v.ErrCount, errors + 1);
    QCOMPARE(v.txtValue[0]->text(), QStringLiteral("-161.43"));
    for (int i = 1; i < frmMain::kValueCount; ++i) {
        QCOMPARE(w->valueColour(i), kRed);
    }
    // Then a reply that holds only two registers.
    w->fake->deliver(bytes("01 03 30 00 64 00 C8 00"));
    QCOMPARE(v.txtValue[0]->text(), QStringLiteral("1.00"));
    QCOMPARE(v.txtValue[1]->text(), QStringLiteral("2.00"));
    QCOMPARE(w->valueColour(2), kRed);
    QCOMPARE(v.txtValue[2]->text(), QStringLiteral("0"));
}

void RepliesTest::bytesBeforeAnyRequestAreShownOnly() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    QCOMPARE(v.RequestKind, 0);
    w->fake->deliver(bytes("01 03 02 00 64"));
    QCOMPARE(v.ErrCount, 1);
    QCOMPARE(v.txtState->toPlainText(), QStringLiteral(" 01 03 02 00 64"));
    QCOMPARE(v.txtValue[0]->text(), QStringLiteral("0"));
    QCOMPARE(w->lamp(), v.imgConnected);
    // Nothing was sent, so nothing can be its echo: zeros are shown at once too.
    w->fake->deliver(bytes("00 00 00"));
    QCOMPARE(v.ErrCount, 2);
    QCOMPARE(v.txtState->toPlainText(), QStringLiteral(" 00 00 00"));
}

// An adapter that hands back what is sent: its echo comes first, in pieces as they come, and
// the threshold was reached with the reply still to come. The boxes are the module's 24
// values and the reply box shows the module's bytes, the echo left out.
void RepliesTest::anEchoingAdapterShowsTheModulesReply_data() {
    QTest::addColumn<QByteArray>("before"); // after the echo, ahead of the reply
    QTest::addColumn<int>("piece");         // bytes a delivery
    QTest::newRow("echo, reply whole") << QByteArray() << 1000;
    QTest::newRow("echo and reply in pieces of 7") << QByteArray() << 7;
    QTest::newRow("echo, then 00 at the turnaround") << bytes("00") << 1000;
    QTest::newRow("echo, then ff, byte by byte") << bytes("FF") << 1;
}

void RepliesTest::anEchoingAdapterShowsTheModulesReply() {
    QFETCH(QByteArray, before);
    QFETCH(int, piece);
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.txtDataLength->setText(QStringLiteral("24"));
    f.comDoOnce_Click();
    QCOMPARE(v.ExpectedReplyLength, 53);
    const int errors = v.ErrCount;
    QList<int> registers;
    for (int r = 0; r < 24; ++r) {
        registers << 1000 + r;
    }
    QByteArray reply = readReply(registers);
    reply[0] = w->fake->writes().last()[0];
    // Sound, as a module's reply is: only a sound frame is looked for past a stray byte.
    reply.chop(2);
    const auto sound = modbus::withCrc(std::vector<std::uint8_t>(reply.begin(), reply.end()));
    reply = QByteArray(reinterpret_cast<const char*>(sound.data()), qsizetype(sound.size()));
    const QByteArray line = w->fake->writes().last() + before + reply;
    for (qsizetype at = 0; at < line.size(); at += piece) {
        w->fake->deliver(line.mid(at, piece));
    }
    QCOMPARE(v.ErrCount, errors + 1); // one event, for the reply
    const std::vector<std::uint8_t> shown(before.begin(), before.end());
    std::vector<std::uint8_t> module = shown;
    module.insert(module.end(), reply.begin(), reply.end());
    QCOMPARE(v.txtState->toPlainText(),
             QString::fromStdString(modbus::hexPrecededByBlanks(module)));
    for (int i = 0; i < frmMain::kValueCount; ++i) {
        QCOMPARE(v.txtValue[i]->text(), QString::number(10 + i * 0.01, 'f', 2));
        QCOMPARE(w->valueColour(i), kBlack);
    }
}

// The address query's echo too; its reply's station is what is asked, so nothing else is
// passed over.
void RepliesTest::echoOfTheAddressQueryIsPassedOver() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    f.cmdReadAdd_Click();
    const QByteArray query = w->fake->writes().last();
    QCOMPARE(query.size(), 8);
    const QByteArray reply = bytes("07 25 02 00 07 00");
    w->fake->deliver(query + reply);
    QCOMPARE(v.txtState->toPlainText(), QStringLiteral(" 07 25 02 00 07 00"));
}

// --echo on: the first eight bytes are the echo whatever they hold (a garbled one here);
// --echo off: nothing is, and the request's bytes stay in the reply box, though the decode
// still starts at the sound reply behind them.
void RepliesTest::echoForcedOrForbidden() {
    for (const modbus::Echo echo : {modbus::Echo::On, modbus::Echo::Off}) {
        auto w = Window::started();
        frmMain& f = *w->form;
        const frmMainView v = f.view();
        f.setEcho(echo);
        v.txtDataLength->setText(QStringLiteral("2"));
        f.comDoOnce_Click();
        const QByteArray sent = w->fake->writes().last();
        std::vector<std::uint8_t> frame{
            static_cast<std::uint8_t>(sent[0]), 3, 4, 0x03, 0xE8, 0x07, 0xD0};
        frame = modbus::withCrc(frame);
        const QByteArray reply(reinterpret_cast<const char*>(frame.data()),
                               qsizetype(frame.size()));
        const bool on = echo == modbus::Echo::On;
        const QByteArray front = on ? QByteArray(8, '\xFF') : sent;
        w->fake->deliver(front + reply);
        const QByteArray shown = on ? reply : front + reply;
        QCOMPARE(v.txtState->toPlainText(),
                 QString::fromStdString(modbus::hexPrecededByBlanks(
                     std::vector<std::uint8_t>(shown.begin(), shown.end()))));
        QCOMPARE(v.txtValue[0]->text(), QStringLiteral("10.00"));
        QCOMPARE(v.txtValue[1]->text(), QStringLiteral("20.00"));
    }
}

void RepliesTest::addressAnswerFillsTheAddressBox() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    QCOMPARE(v.txtSetID_0->text(), QStringLiteral("1"));
    f.cmdReadAdd_Click();
    const auto answer = rx4480k::addressReply(7);
    const QByteArray bytes(reinterpret_cast<const char*>(answer.data()), answer.size());
    // In two pieces, as an adapter delivers them.
    w->fake->deliver(bytes.left(2));
    w->fake->deliver(bytes.mid(2));
    QCOMPARE(v.txtSetID_0->text(), QStringLiteral("7"));
    QCOMPARE(v.txtState->toPlainText(),
             QStringLiteral(" FA 25 01 07 ") + QString::fromStdString(modbus::hexByte(answer[4])) +
                 u' ' + QString::fromStdString(modbus::hexByte(answer[5])));

    // A corrupt answer, and a register read's reply, leave the box alone.
    f.cmdReadAdd_Click();
    QByteArray corrupt =
        QByteArray(reinterpret_cast<const char*>(rx4480k::addressReply(9).data()), 6);
    corrupt[5] = static_cast<char>(corrupt[5] ^ 0x01);
    w->fake->deliver(corrupt);
    QCOMPARE(v.txtSetID_0->text(), QStringLiteral("7"));
    f.comDoOnce_Click();
    w->fake->deliver(soundReply(QList<int>(24, 2000)));
    QCOMPARE(v.txtSetID_0->text(), QStringLiteral("7"));
}

QTEST_MAIN(RepliesTest)
#include "tst_replies.moc"
