/*
 * Starts the main window on a prepared settings file and a fake serial port, then checks what
 * startup leaves behind: port and rate, the entries of the two lists, open attempts, messages and
 * log. Window::started() takes the file's text, or null for no file, and an optional hook that
 * prepares the folder or the fake port before the form loads. A Window built directly has not run
 * Form_Load yet, which lets one test look at the state on both sides of it.
 */
#include "support/logcapture.h"
#include "windowfixture.h"

#include <QComboBox>

#include <sys/stat.h>

using transport::CommError;

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void storedSettings_data();
    void storedSettings();
    void missingOrDamagedFileStartsWithNoPort_data();
    void missingOrDamagedFileStartsWithNoPort();
    void specialFileStartsAsWithoutOne_data();
    void specialFileStartsAsWithoutOne();
    void storedPortThatFailsToOpenIsReported_data();
    void storedPortThatFailsToOpenIsReported();
    void stationBoxBeforeAndAfter();
    void receiveIsArmedForOneByte();
    void noTickComesAfterStartup();
};

void StartupTest::storedSettings_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("rateEntry"); // -1: none selected
    QTest::addColumn<QString>("rateText");
    QTest::addColumn<int>("portEntry");
    QTest::addColumn<QString>("device"); // empty: nothing opened

    // clang-format off
    QTest::newRow("4,19200") << QByteArray("4,19200\r\n") << 4 << 19200 << 1 << "19200" << 3 << "/dev/ttyS3";
    // A rate of zero or below is replaced by 9600, while the port beside it is kept.
    QTest::newRow("3,0 becomes 9600") << QByteArray("3,0\r\n") << 3 << 9600 << 0 << "9600" << 2 << "/dev/ttyS2";
    QTest::newRow("3,-5 becomes 9600") << QByteArray("3,-5\r\n") << 3 << 9600 << 0 << "9600" << 2 << "/dev/ttyS2";
    QTest::newRow("5,38400") << QByteArray("5,38400\r\n") << 5 << 38400 << 2 << "38400" << 4 << "/dev/ttyS4";
    // A positive rate that the list lacks is used as it is: no entry is selected, and the box
    // shows the number as text.
    QTest::newRow("5,4800 not in the list") << QByteArray("5,4800\r\n") << 5 << 4800 << -1 << "4800" << 4 << "/dev/ttyS4";
    // The two numbers may stand on separate lines. Port 16 still has a list entry, index 15.
    QTest::newRow("two lines") << QByteArray("16\r\n9600\r\n") << 16 << 9600 << 0 << "9600" << 15 << "/dev/ttyS15";
    // Above the list's entries the index is -1, yet the port counts as valid and is opened, up to
    // 256 in the next row.
    QTest::newRow("port 20 is shown as typed and opened") << QByteArray("20,19200\r\n") << 20 << 19200 << 1 << "19200" << -1 << "/dev/ttyS19";
    QTest::newRow("port 256, the last") << QByteArray("256,9600\r\n") << 256 << 9600 << 0 << "9600" << -1 << "/dev/ttyS255";
    // Hand edits and other tools: what follows the rate, and empty lines before a number.
    QTest::newRow("text after the rate") << QByteArray("4,19200; COM4\r\n") << 4 << 19200 << 1 << "19200" << 3 << "/dev/ttyS3";
    QTest::newRow("empty line first") << QByteArray("\r\n5,38400\r\n") << 5 << 38400 << 2 << "38400" << 4 << "/dev/ttyS4";
    // clang-format on
}

void StartupTest::storedSettings() {
    QFETCH(QByteArray, file);
    QFETCH(int, port);
    QFETCH(int, rate);
    QFETCH(int, rateEntry);
    QFETCH(QString, rateText);
    QFETCH(int, portEntry);
    QFETCH(QString, device);

    auto w = Window::started(file.constData());
    frmMain& f = *w->form;
    const frmMainView v = f.view();

    QCOMPARE(v.CommNum, port);
    QCOMPARE(v.CommRate, rate);
    QCOMPARE(v.MSComm1->CommPort(), port);
    QCOMPARE(v.MSComm1->Settings(), transport::settingsForRate(rate));
    QCOMPARE(v.Combo2->currentIndex(), rateEntry);
    QCOMPARE(v.Combo2->currentText(), rateText);
    QCOMPARE(v.Combo1->currentIndex(), portEntry);
    QVERIFY(w->messages.shown.isEmpty());
    // The text is compared apart from the index, because ports such as 20 have a text but no
    // entry.
    QCOMPARE(v.Combo1->currentText(), QStringLiteral("COM%1").arg(device.isEmpty() ? 4 : port));
    if (device.isEmpty()) {
        QVERIFY(w->fake->openAttempts().isEmpty());
        QVERIFY(!v.MSComm1->PortOpen());
        QVERIFY(!v.PortReady);
    } else {
        // Comparing the whole list also proves that startup tried one device once, with no retry
        // and no probing of others.
        QCOMPARE(w->fake->openAttempts(), QStringList{device});
        QVERIFY(v.MSComm1->PortOpen());
        QCOMPARE(w->fake->currentSettings().baud, rate);
        QVERIFY(v.PortReady);
    }
    // Startup only reads the file.
    QCOMPARE(w->commSet(), file);
}

void StartupTest::missingOrDamagedFileStartsWithNoPort_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("present");
    // clang-format off
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("empty") << QByteArray("") << true;
    // A port without a rate is not enough: the 4 is dropped too, and the port number stays 0.
    QTest::newRow("one number") << QByteArray("4\r\n") << true;
    QTest::newRow("text") << QByteArray("COM4,19200\r\n") << true;
    QTest::newRow("rate is text") << QByteArray("4,fast\r\n") << true;
    // 40000 exceeds 32767, the largest signed 16-bit number, and 3000000000 in the next row
    // exceeds 2147483647, the largest signed 32-bit one. Either way the whole file is given up,
    // including the half that would be valid.
    QTest::newRow("port too large") << QByteArray("40000,19200\r\n") << true;
    QTest::newRow("rate too large") << QByteArray("4,3000000000\r\n") << true;
    // The length is given because the data begins with a NUL, at which a plain C string would end.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3) << true;
    // clang-format on
}

void StartupTest::missingOrDamagedFileStartsWithNoPort() {
    QFETCH(QByteArray, file);
    QFETCH(bool, present);

    const LogCapture log;
    // The text passed here ends at its first NUL, so the hook writes the file again with its full
    // length before the form reads it.
    auto w = Window::started(present ? file.constData() : nullptr, [&](Window& window) {
        if (present) {
            window.writeCommSet(file); // keeps embedded NULs
        }
    });
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    QVERIFY(w->messages.shown.isEmpty());
    // Port 0 stands for no port; the rate falls back to 9600 so that the settings string is still
    // complete.
    QCOMPARE(v.CommNum, 0);
    QCOMPARE(v.CommRate, 9600);
    QCOMPARE(v.MSComm1->Settings(), std::string("9600,N,8,1"));
    QCOMPARE(v.Combo1->currentIndex(), -1);
    // The edit line shows COM4 although no entry is selected and nothing is open, so the text
    // alone does not tell which port is in use.
    QCOMPARE(v.Combo1->currentText(), QStringLiteral("COM4"));
    QCOMPARE(v.Combo2->currentIndex(), 0);
    QVERIFY(w->fake->openAttempts().isEmpty());
    QVERIFY(!v.PortReady);
    // The marker stands for a file that does not exist: startup must not create one, nor repair a
    // damaged one.
    QCOMPARE(w->commSet(), present ? file : QByteArray("<missing>"));
    // A first start is no fault: nothing on stderr. A damaged file may be logged.
    if (!present) {
        // value(0) gives a default entry for an empty list, so the message can be built even when
        // the check passes.
        QVERIFY2(log.entries.isEmpty(), qPrintable(log.entries.value(0).text));
    }
}

void StartupTest::specialFileStartsAsWithoutOne_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("device") << QStringLiteral("device");
    QTest::newRow("huge") << QStringLiteral("huge");
}

// A FIFO would block the read, /dev/zero never end it, a huge file fill memory: each is taken
// as no file at all, at once.
void StartupTest::specialFileStartsAsWithoutOne() {
    QFETCH(QString, kind);
    const LogCapture log;
    // Null keeps the helper from writing a settings file, which leaves the path free for the hook
    // to put the special one there.
    auto w = Window::started(nullptr, [&](Window& window) {
        const QString path = commSetPath(window.dir.path());
        if (kind == QStringLiteral("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QStringLiteral("device")) {
            // The path becomes a symbolic link to the device, so a check of the file's kind has to
            // follow links.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else {
            // The file starts with valid settings and goes on for 1 MiB of spaces. Text after the
            // rate is accepted elsewhere, so it is the size that must rule this file out: if it
            // were read, port 4 would be opened.
            window.writeCommSet("4,19200\r\n" + QByteArray(1 << 20, ' '));
        }
    });
    const frmMainView v = w->form->view();
    QVERIFY(w->messages.shown.isEmpty());
    QCOMPARE(v.CommNum, 0);
    QCOMPARE(v.CommRate, 9600);
    QCOMPARE(v.Combo1->currentIndex(), -1);
    QVERIFY(w->fake->openAttempts().isEmpty());
    QVERIFY(!v.PortReady);
    QVERIFY2(log.entries.isEmpty(), qPrintable(log.entries.value(0).text));
}

void StartupTest::storedPortThatFailsToOpenIsReported_data() {
    QTest::addColumn<int>("error");
    // clang-format off
    QTest::newRow("absent") << int(CommError::NoSuchDevice);
    QTest::newRow("in use") << int(CommError::PortInUse);
    QTest::newRow("no permission") << int(CommError::PermissionDenied);
    // clang-format on
}

void StartupTest::storedPortThatFailsToOpenIsReported() {
    QFETCH(int, error);
    auto w = Window::started("4,19200\r\n", [&](Window& window) {
        // The fault has to be in place before the form loads, because startup itself opens the
        // stored port.
        window.fake->setOpenError(QStringLiteral("/dev/ttyS3"), CommError(error));
    });
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    // One message for one failed port; a second attempt that also reported would fail here.
    QCOMPARE(w->messages.shown.size(), 1);
    const Shown& shown = w->messages.shown.first();
    QCOMPARE(shown.prompt, QStringLiteral("请检查串口端口,串口端口4无法打开!"));
    QCOMPARE(shown.caption, QStringLiteral("VEXO系统出错提示"));
    QCOMPARE(shown.icon, MessageIcon::None);
    QVERIFY(!v.PortReady);
    QVERIFY(!v.MSComm1->PortOpen());
    // The list still points at COM4, so the operator sees which port was meant although it is
    // closed.
    QCOMPARE(v.Combo1->currentIndex(), 3);

    // Polling stays silent until the operator picks a port.
    f.Timer2_Timer();
    QVERIFY(w->fake->writes().isEmpty());
}

void StartupTest::stationBoxBeforeAndAfter() {
    // Built without started(), so Form_Load has not run and the station box holds its initial 2.
    Window w;
    QCOMPARE(w.form->view().txtStationID->text(), QStringLiteral("2"));
    QVERIFY(!w.form->view().PortReady);
    QCOMPARE(w.form->view().CommNum, 0);
    QCOMPARE(w.form->view().RequestKind, 0);
    // Loading changes the station to 1 and, in a started window, is also what opens the port.
    w.form->Form_Load();
    QCOMPARE(w.form->view().txtStationID->text(), QStringLiteral("1"));
}

void StartupTest::receiveIsArmedForOneByte() {
    auto w = Window::started();
    // As in the MSComm control: a threshold of 1 raises the receive event from the first byte,
    // input mode 1 delivers binary data, and input length 0 reads all that is waiting. A reply can
    // arrive in pieces, so the handler has to collect them.
    QCOMPARE(w->form->view().MSComm1->RThreshold(), 1);
    QCOMPARE(w->form->view().MSComm1->InputMode(), 1);
    QCOMPARE(w->form->view().MSComm1->InputLen(), 0);
}

void StartupTest::noTickComesAfterStartup() {
    auto w = Window::started();
    // Enabled with an interval of 0 means not running, as with a Visual Basic timer. Code that
    // needs to know whether ticks will come has to look at active(), not at enabled().
    QVERIFY(w->form->view().Timer2->enabled());
    QCOMPARE(w->form->view().Timer2->interval(), 0);
    QVERIFY(!w->form->view().Timer2->active());
    // The wait gives a stray tick 100 ms to show itself as a write; checking at once would prove
    // nothing.
    QVERIFY(!happensWithin(100, [&] { return !w->fake->writes().isEmpty(); }));
    QVERIFY(w->fake->writes().isEmpty());
    QCOMPARE(w->form->view().lblCounter->text(), QStringLiteral("0"));
}

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
