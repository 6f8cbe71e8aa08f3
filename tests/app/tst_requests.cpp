/*
 * Checks what the register read and the address query put on the line and what they leave on the
 * form. A started Window supplies the form and a fake port that records writes; a test fills the
 * boxes, triggers a command by mouse click or direct call, then compares the recorded bytes with
 * the command box, lamp, box colours, reply threshold and RequestKind. Refused input, a closed
 * port and a failing write are covered as well, since each leaves a different mix of old and new
 * state. The CRC and hex helpers behind the frames are tested directly.
 */
#include "windowfixture.h"

#include <QPlainTextEdit>
#include <QPushButton>

// Qt Test runs the private slots as tests, except those ending in _data, which fill the rows that
// the slot of the same name fetches by column name.
class RequestsTest : public QObject {
    Q_OBJECT
private slots:
    void defaultRequest();
    void frames_data();
    void frames();
    void refusedBoxes_data();
    void refusedBoxes();
    void eachRequestReadsTheBoxesAsTheyAreNow();
    void closedPort();
    void failedWriteStillShowsTheFrame();
    void crc16Operation();
    void formatHexOperation();
    void addressQueryOpen();
    void addressQueryWhoseWriteFails();
    void addressQueryClosed();
};

// The reply length follows from the count: address, function and byte count, two bytes a register,
// then two CRC bytes, so 24 registers give 3 + 48 + 2 = 53. The port's threshold takes the same
// number, so that the receive event waits for the whole reply.
void RequestsTest::defaultRequest() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.txtState->setPlainText(QStringLiteral(" 01 02"));
    // Taken just before the click, because starting the window may already have discarded input;
    // only an increase shows that the request itself did so.
    const int discards = w->fake->discardInputCount();
    QTest::mouseClick(v.comDoOnce, Qt::LeftButton);

    QCOMPARE(w->fake->writes(), QList<QByteArray>{bytes("01 03 00 00 00 18 45 C0")});
    QCOMPARE(v.txtCommand->text(), QStringLiteral("01 03 00 00 00 18 45 C0 "));
    QCOMPARE(v.CommandText, v.txtCommand->text());
    QCOMPARE(v.ExpectedReplyLength, 53);
    QCOMPARE(v.MSComm1->RThreshold(), 53);
    QCOMPARE(v.RequestKind, 1);
    // HiByte is the CRC byte that goes out first and LoByte the one after it, matching the 45 C0
    // at the end of the frame.
    QCOMPARE(v.HiByte, 0x45);
    QCOMPARE(v.LoByte, 0xC0);
    QCOMPARE(w->lamp(), v.ImgYellow);
    QCOMPARE(v.txtState->toPlainText(), QString());
    QVERIFY(w->fake->discardInputCount() > discards);
    for (int i = 0; i < frmMain::kValueCount; ++i) {
        QCOMPARE(w->valueColour(i), kRed);
    }
    QVERIFY(w->messages.shown.isEmpty());
}

void RequestsTest::frames_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("threshold");

    // clang-format off
    QTest::newRow("station 2") << "2" << "3" << "0" << "24" << bytes("02 03 00 00 00 18 45 F3") << 53;
    QTest::newRow("one register") << "1" << "3" << "0" << "1" << bytes("01 03 00 00 00 01 84 0A") << 7;
    QTest::newRow("station floor") << "2.9" << "3" << "0" << "24" << bytes("02 03 00 00 00 18 45 F3") << 53;
    QTest::newRow("function 3.5 to 4") << "1" << "3.5" << "0" << "1" << bytes("01 04 00 00 00 01 31 CA") << 7;
    QTest::newRow("function 2.5 to 2") << "1" << "2.5" << "0" << "1" << bytes("01 02 00 00 00 01 B9 CA") << 7;
    QTest::newRow("count 24.9 sends 24") << "1" << "3" << "0" << "24.9" << bytes("01 03 00 00 00 18 45 C0") << 53;
    // 255 is the highest start address accepted and leaves as 00 FF; 256 is among the refused
    // rows. Blanks around a number do no harm.
    QTest::newRow("start 255, blanks") << " 1 " << "3" << "255" << " 2" << bytes("01 03 00 FF 00 02 F4 3B") << 9;
    QTest::newRow("exponent") << "1e0" << "3" << "0" << "2.4e1" << bytes("01 03 00 00 00 18 45 C0") << 53;
    // clang-format on
}

void RequestsTest::frames() {
    QFETCH(QString, station);
    QFETCH(QString, function);
    QFETCH(QString, start);
    QFETCH(QString, count);
    QFETCH(QByteArray, frame);
    QFETCH(int, threshold);

    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.txtStationID->setText(station);
    v.txtFunID->setText(function);
    v.txtStartID->setText(start);
    v.txtDataLength->setText(count);
    f.comDoOnce_Click();

    QVERIFY2(w->messages.shown.isEmpty(), qPrintable(w->messages.prompts().join('|')));
    QCOMPARE(w->fake->writes(), QList<QByteArray>{frame});
    QCOMPARE(v.MSComm1->RThreshold(), threshold);
    QCOMPARE(v.ExpectedReplyLength, threshold);
    // The command box shows the frame as upper-case hex with a blank after each byte, the last one
    // included.
    QCOMPARE(v.txtCommand->text(), QString::fromLatin1(frame.toHex(' ').toUpper() + ' '));
}

// The rows fix the order of the checks as well as their messages. Text that is no number is
// reported first, the station ahead of the count; then the count's range; then whether station,
// function and start fit their limits. So station 300 with count 25 reports the count, whereas
// station 300 with count 24 reports the station.
void RequestsTest::refusedBoxes_data() {
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("message");

    const QString station = QStringLiteral("你输入的设备地址格式有误!");
    const QString function = QStringLiteral("你输入的功能码格式有误!");
    const QString count = QStringLiteral("你输入的数据长度格式有误!");
    const QString start = QStringLiteral("你输入的起始地址格式有误!");
    const QString range = QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-24!");

    // clang-format off
    QTest::newRow("empty station and count") << "" << "3" << "0" << "" << station;
    QTest::newRow("function text") << "1" << "x3" << "0" << "24" << function;
    QTest::newRow("count text") << "1" << "3" << "0" << "abc" << count;
    QTest::newRow("start text") << "1" << "3" << "zero" << "24" << start;
    QTest::newRow("count 25") << "1" << "3" << "0" << "25" << range;
    QTest::newRow("count 0") << "1" << "3" << "0" << "0" << range;
    // The limit applies to the whole part, here 0, just as 24.9 passes as 24.
    QTest::newRow("count 0.5") << "1" << "3" << "0" << "0.5" << range;
    QTest::newRow("count -3") << "1" << "3" << "0" << "-3" << range;
    // Converting a double this large to int is undefined in C++, so it has to be turned away while
    // still a floating-point value.
    QTest::newRow("count huge") << "1" << "3" << "0" << "1e300" << range;
    // Refused rather than sent to station 0 or register 0.
    QTest::newRow("station 300") << "300" << "3" << "0" << "24" << station;
    QTest::newRow("station -1") << "-1" << "3" << "0" << "24" << station;
    QTest::newRow("function 256") << "1" << "256" << "0" << "24" << function;
    // The limit is tested after rounding: 255.5 lies halfway and goes to the even 256, which no
    // longer fits a byte.
    QTest::newRow("function 255.5 rounds to 256") << "1" << "255.5" << "0" << "24" << function;
    QTest::newRow("start 256") << "1" << "3" << "256" << "24" << start;
    QTest::newRow("count range comes first") << "300" << "3" << "0" << "25" << range;
    QTest::newRow("decimal comma under a point locale") << "1,5" << "3" << "0" << "24" << station;
    // clang-format on
}

// A refusal must come before any side effect. The boxes are given recognisable contents first, so
// that clearing, recolouring, a lamp change or a new threshold would show up along with a stray
// write.
void RequestsTest::refusedBoxes() {
    QFETCH(QString, station);
    QFETCH(QString, function);
    QFETCH(QString, start);
    QFETCH(QString, count);
    QFETCH(QString, message);

    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.txtState->setPlainText(QStringLiteral(" 0A"));
    v.txtCommand->setText(QStringLiteral("before"));
    v.txtStationID->setText(station);
    v.txtFunID->setText(function);
    v.txtStartID->setText(start);
    v.txtDataLength->setText(count);
    f.comDoOnce_Click();

    QCOMPARE(w->messages.prompts(), QStringList{message});
    QCOMPARE(w->messages.shown.first().caption, QString());
    QCOMPARE(w->messages.shown.first().icon, MessageIcon::None);
    QVERIFY(w->fake->writes().isEmpty());
    QCOMPARE(v.txtState->toPlainText(), QStringLiteral(" 0A"));
    QCOMPARE(v.txtCommand->text(), QStringLiteral("before"));
    QVERIFY(w->valueColour(0) != kRed);
    QCOMPARE(w->lamp(), v.imgNotConnected);
    QCOMPARE(v.RequestKind, 0);
    QCOMPARE(v.MSComm1->RThreshold(), 1);
}

// Requests one after another, the operator typing between them: each takes the boxes as they
// are then, a refusal as much as a frame.
void RequestsTest::eachRequestReadsTheBoxesAsTheyAreNow() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    f.show();
    // The text is typed through the keyboard focus, which needs an active window.
    QVERIFY(QTest::qWaitForWindowActive(&f));
    const auto request = [&] {
        // Emptying the record first makes each comparison see this request's frame alone, and an
        // empty list then means that nothing was sent.
        w->fake->clearWrites();
        QTest::mouseClick(v.comDoOnce, Qt::LeftButton);
    };
    request();
    QCOMPARE(w->fake->writes(), QList<QByteArray>{bytes("01 03 00 00 00 18 45 C0")});
    typeOver(v.txtStationID, KeyRoute::Focus, QStringLiteral("2"));
    request();
    QCOMPARE(w->fake->writes(), QList<QByteArray>{bytes("02 03 00 00 00 18 45 F3")});
    QCOMPARE(v.txtCommand->text(), QStringLiteral("02 03 00 00 00 18 45 F3 "));
    typeOver(v.txtDataLength, KeyRoute::Focus, QStringLiteral("x"));
    request();
    QVERIFY(w->fake->writes().isEmpty());
    QCOMPARE(w->messages.prompts().size(), 1);
    request(); // the same refused texts: refused again
    QVERIFY(w->fake->writes().isEmpty());
    // Prompts add up over the whole test, unlike the writes, so the second refusal makes two.
    QCOMPARE(w->messages.prompts().size(), 2);
    typeOver(v.txtDataLength, KeyRoute::Focus, QStringLiteral("1"));
    request();
    // The station typed earlier is still 2; only the count has changed since.
    QCOMPARE(w->fake->writes(), QList<QByteArray>{bytes("02 03 00 00 00 01 84 39")});
    QCOMPARE(v.CommandText, v.txtCommand->text());
}

// Unlike a refused box, a port that will not open is noticed partway through: the reply box is
// already cleared and the values are already red, but the command box keeps its old text and
// nothing is written.
void RequestsTest::closedPort() {
    auto w = Window::started("300,19200\r\n"); // out of range: the port stays closed
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    w->chooseAbsentPort();
    v.txtCommand->setText(QStringLiteral("before"));
    v.txtState->setPlainText(QStringLiteral(" 0A"));
    // Puts the lamp in another state beforehand, so that the check below proves the click brought
    // back imgNotConnected.
    v.ImgYellow->raise();
    f.comDoOnce_Click();

    QCOMPARE(w->messages.prompts(),
             QStringList{QStringLiteral("打开串口出错，请确定串口是否已被占用")});
    QCOMPARE(w->lamp(), v.imgNotConnected);
    QVERIFY(!v.PortReady);
    QCOMPARE(v.txtCommand->text(), QStringLiteral("before"));
    QCOMPARE(v.txtState->toPlainText(), QString());
    QVERIFY(w->fake->writes().isEmpty());
    for (int i = 0; i < frmMain::kValueCount; ++i) {
        QCOMPARE(w->valueColour(i), kRed);
    }
}

// The result of the write does not steer the form: frame, yellow lamp and RequestKind end up as
// after a successful write, with no message.
void RequestsTest::failedWriteStillShowsTheFrame() {
    auto w = Window::started();
    w->fake->setRefuseWrites(true);
    w->form->comDoOnce_Click();
    QVERIFY(w->messages.shown.isEmpty());
    QCOMPARE(w->form->view().txtCommand->text(), QStringLiteral("01 03 00 00 00 18 45 C0 "));
    QCOMPARE(w->lamp(), w->form->view().ImgYellow);
    QCOMPARE(w->form->view().RequestKind, 1);
}

// The second argument is the index of the last byte covered, not a length: 8 takes in all nine
// digits, and -1 covers nothing and leaves the starting value FF FF. For the digits the Modbus CRC
// is 0x4B37, so HiByte holds its low-order half, 0x37, which Modbus sends first.
void RequestsTest::crc16Operation() {
    Window w;
    frmMain& f = *w.form;
    const frmMainView v = f.view();
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    QVERIFY(f.Crc16(digits, 8));
    QCOMPARE(v.HiByte, 0x37);
    QCOMPARE(v.LoByte, 0x4B);

    QVERIFY(f.Crc16(digits, -1)); // covers nothing
    QCOMPARE(v.HiByte, 0xFF);
    QCOMPARE(v.LoByte, 0xFF);

    const std::uint8_t one[] = {0x01, 0x55};
    QVERIFY(f.Crc16(one, 0));
    QCOMPARE(v.HiByte, 0x7E);
    QCOMPARE(v.LoByte, 0x80);

    // Past the end: refused, the previous result stays.
    QVERIFY(!f.Crc16(one, 2));
    QVERIFY(!f.Crc16({}, 0));
    QCOMPARE(v.HiByte, 0x7E);
    QCOMPARE(v.LoByte, 0x80);

    // Bytes 6 and 7 do not count.
    std::uint8_t frame[] = {0xFA, 0x25, 0x02, 0x00, 0x00, 0x01, 0x12, 0x34};
    QVERIFY(f.Crc16(frame, 5));
    QCOMPARE(v.HiByte, 0x99);
    QCOMPARE(v.LoByte, 0xFE);
}

// Covers every byte value; small ones keep their leading zero, so 10 becomes 0A.
void RequestsTest::formatHexOperation() {
    for (int value = 0; value < 256; ++value) {
        const std::uint8_t bb = static_cast<std::uint8_t>(value);
        QCOMPARE(frmMain::FormatHex(bb),
                 QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper());
        QCOMPARE(bb, value);
    }
}

void RequestsTest::addressQueryOpen() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    // Boxes 20..23 keep the colour a reply left them.
    v.txtDataLength->setText(QStringLiteral("24"));
    f.comDoOnce_Click();
    // 3 + 48 + 2 = 53 bytes, exactly the threshold set by the request, so this single delivery is
    // handled and turns the boxes black.
    QByteArray reply = bytes("01 03 30");
    reply.append(QByteArray(48, '\0'));
    reply.append(bytes("00 00"));
    w->fake->deliver(reply);
    QCOMPARE(w->valueColour(23), kBlack);

    // 77 would be 4D in hex, which does not occur in the expected frame.
    v.txtSetID_0->setText(QStringLiteral("77")); // read by no command
    w->fake->clearWrites();
    QTest::mouseClick(v.cmdReadAdd, Qt::LeftButton);

    QCOMPARE(w->fake->writes(), QList<QByteArray>{bytes("FA 25 02 00 00 01 99 FE")});
    QCOMPARE(v.txtCommand->text(), QStringLiteral("FA 25 02 00 00 01 99 FE "));
    // The address query shows imgConnected straight away, where a register read shows yellow until
    // its reply arrives.
    QCOMPARE(w->lamp(), v.imgConnected);
    QCOMPARE(v.RequestKind, 5);
    // The answer has six bytes, as delivered below, so the event comes with its last byte.
    QCOMPARE(v.MSComm1->RThreshold(), 6);
    QCOMPARE(v.txtState->toPlainText(), QString());
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(w->valueColour(i), kRed);
    }
    for (int i = 20; i < frmMain::kValueCount; ++i) {
        QCOMPARE(w->valueColour(i), kBlack);
    }
    QVERIFY(w->messages.shown.isEmpty());

    // The answer is shown, not decoded.
    const QString before = v.txtValue[0]->text();
    w->fake->deliver(bytes("FA 25 01 01 E1 67"));
    QCOMPARE(v.txtState->toPlainText(), QStringLiteral(" FA 25 01 01 E1 67"));
    QCOMPARE(v.txtValue[0]->text(), before);
    QCOMPARE(w->valueColour(0), kRed);
}

// A failed write goes unreported here too, and it does not close the port.
void RequestsTest::addressQueryWhoseWriteFails() {
    auto w = Window::started();
    w->fake->setRefuseWrites(true);
    w->form->cmdReadAdd_Click();
    QCOMPARE(w->form->view().txtCommand->text(), QStringLiteral("FA 25 02 00 00 01 99 FE "));
    QCOMPARE(w->lamp(), w->form->view().imgConnected);
    QVERIFY(w->messages.shown.isEmpty());
    QVERIFY(w->form->view().MSComm1->PortOpen());
}

// With the port closed the query still shows its frame, sets RequestKind and reddens boxes 0 to
// 19, and it gives no message. PortReady stays true, whereas a register read in the same situation
// reports the error and clears it.
void RequestsTest::addressQueryClosed() {
    auto w = Window::started("300,19200\r\n");
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    w->chooseAbsentPort();
    f.cmdReadAdd_Click();
    QCOMPARE(v.txtCommand->text(), QStringLiteral("FA 25 02 00 00 01 99 FE "));
    QCOMPARE(w->lamp(), v.imgNotConnected);
    QVERIFY(w->messages.shown.isEmpty());
    QVERIFY(w->fake->writes().isEmpty());
    QVERIFY(v.PortReady);
    QCOMPARE(v.RequestKind, 5);
    QCOMPARE(w->valueColour(19), kRed);
    QVERIFY(w->valueColour(20) != kRed);
}

QTEST_MAIN(RequestsTest)
#include "tst_requests.moc"
