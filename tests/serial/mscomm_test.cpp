/*
 * Drives an MSComm through a FakeSerialBackend, without hardware, and checks both ends: what the
 * object reports and what reached the backend. Qt Test calls init before and cleanup after each
 * test function and each data row, so every run starts with a new, closed MSComm. A function
 * ending in _data supplies the rows for its namesake. Bytes enter through the fake's deliver,
 * which reaches MSComm at once, or through deliverLater, which needs the event loop to run.
 */
#include "serial/mscomm.h"
#include "serial/qtpath.h"
#include "support/commerrortesting.h"
#include "support/fakeserialbackend.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace serial;

using transport::CommError;
using transport::LineSettings;
using transport::Parity;
using transport::parseLineSettings;
using transport::StopBits;

namespace {

// The length comes from strlen, so the text ends at its first zero byte. Data that holds zeros has
// to be given as a vector.
std::vector<std::uint8_t> bytesOf(const char* text) {
    return std::vector<std::uint8_t>(text, text + std::strlen(text));
}

// Passing the length keeps zero bytes, which a conversion from a C string would cut off.
QByteArray asBytes(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

} // namespace

// Qt Test finds the tests through the meta-object and runs the private slots, apart from reserved
// names such as init and cleanup. Helpers like openPort therefore stay above the slots section, or
// they would be run as tests.
class MSCommTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Does not own the fake: the backend is handed to comm_, so this pointer is good only while
    // comm_ lives. init sets it anew for each run.
    FakeSerialBackend* fake_ = nullptr;
    std::unique_ptr<MSComm> comm_;

    // Passed to MSComm as the program's folder. The one temporary folder serves the whole run, so
    // the com12 link made by openFollowsPortsLink is still there for later tests; those that
    // expect a default device need another port number.
    std::filesystem::path exeDir() const { return toPath(dir_.path()); }

    // The macros return from the function they stand in. A failed check marks the test as failed
    // but leaves only openPort, and the calling test goes on.
    void openPort(int port = 4) {
        QCOMPARE(comm_->setCommPort(port), CommError::None);
        QCOMPARE(comm_->setPortOpen(true), CommError::None);
        QVERIFY(comm_->PortOpen());
    }

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        auto fake = std::make_unique<FakeSerialBackend>();
        // The address is taken before the move, which leaves the local pointer empty.
        fake_ = fake.get();
        comm_ = std::make_unique<MSComm>(std::move(fake), exeDir());
    }
    void cleanup() { comm_.reset(); }

    void startsClosedOnPortOneAt9600() {
        QCOMPARE(comm_->CommPort(), 1);
        QCOMPARE(comm_->Settings(), std::string("9600,N,8,1"));
        QVERIFY(!comm_->PortOpen());
        QCOMPARE(comm_->InBufferCount(), 0);
        // Zero turns both of these limits off: no receive event comes however much arrives, and
        // Input hands over the whole buffer at once.
        QCOMPARE(comm_->RThreshold(), 0);
        QCOMPARE(comm_->InputLen(), 0);
        QCOMPARE(comm_->CommEvent(), 0);
    }

    // The last column is the port expected afterwards. Numbers from 1 to 256 are taken; for the
    // others it is 7, which the test sets first and a refused set must leave alone.
    void commPortRange_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<CommError>("error");
        QTest::addColumn<int>("after");
        QTest::newRow("lowest") << 1 << CommError::None << 1;
        QTest::newRow("4") << 4 << CommError::None << 4;
        QTest::newRow("highest") << 256 << CommError::None << 256;
        QTest::newRow("0") << 0 << CommError::InvalidPortNumber << 7;
        QTest::newRow("-1") << -1 << CommError::InvalidPortNumber << 7;
        QTest::newRow("257") << 257 << CommError::InvalidPortNumber << 7;
        QTest::newRow("INT_MIN") << INT_MIN << CommError::InvalidPortNumber << 7;
        QTest::newRow("INT_MAX") << INT_MAX << CommError::InvalidPortNumber << 7;
    }
    void commPortRange() {
        QFETCH(int, port);
        QFETCH(CommError, error);
        QFETCH(int, after);
        QCOMPARE(comm_->setCommPort(7), CommError::None);
        QCOMPARE(comm_->setCommPort(port), error);
        QCOMPARE(comm_->CommPort(), after);
    }

    // The same set to 5 is tried twice, refused while the port is open and accepted once it is
    // closed, so the open state is all that makes the difference.
    void commPortRefusedWhileOpen() {
        openPort(4);
        QCOMPARE(comm_->setCommPort(5), CommError::PortAlreadyOpen);
        QCOMPARE(comm_->CommPort(), 4);
        QCOMPARE(comm_->setPortOpen(false), CommError::None);
        QCOMPARE(comm_->setCommPort(5), CommError::None);
        QCOMPARE(comm_->CommPort(), 5);
    }

    // Without an entry in the ports folder, port n stands for /dev/ttyS(n-1), so 4 opens
    // /dev/ttyS3. Settings made while closed are kept and reach the backend with the open.
    void openUsesDeviceOfPortAndSettings() {
        QCOMPARE(comm_->setSettings("19200,E,7,2"), CommError::None);
        openPort(4);
        QCOMPARE(fake_->openedDevices(), QStringList{"/dev/ttyS3"});
        QCOMPARE(comm_->device(), std::string("/dev/ttyS3"));
        QCOMPARE(fake_->currentSettings(), (LineSettings{19200, Parity::Even, 7, StopBits::Two}));
    }

    void openFollowsPortsLink() {
        // The target has to be a real file by the time canonical is called below, which throws for
        // a path that does not exist.
        const auto target = exeDir() / "device12";
        { std::ofstream(target).put('x'); }
        std::filesystem::create_directories(exeDir() / "ports");
        // The link is named com and the port number, in a folder called ports beside the program.
        // It takes the place of the default device, /dev/ttyS11 for port 12.
        std::filesystem::create_symlink(target, exeDir() / "ports" / "com12");
        openPort(12);
        // The temporary folder may itself be reached through a link, so the expected path is
        // resolved in full before comparing.
        const QString expected =
            QString::fromStdString(std::filesystem::canonical(target).string());
        QCOMPARE(fake_->device(), expected);
    }

    void openTwiceIsRefused() {
        openPort(4);
        QCOMPARE(comm_->setPortOpen(true), CommError::PortAlreadyOpen);
        QVERIFY(comm_->PortOpen());
        // The second open is turned down before it gets to the backend, so the running connection
        // is not disturbed.
        QCOMPARE(fake_->openAttempts().size(), 1);
    }

    void openFailure_data() {
        QTest::addColumn<CommError>("error");
        QTest::newRow("absent") << CommError::NoSuchDevice;
        QTest::newRow("busy") << CommError::PortInUse;
        QTest::newRow("permission") << CommError::PermissionDenied;
    }
    void openFailure() {
        QFETCH(CommError, error);
        // The error belongs to one device. Port 2 is /dev/ttyS1 and fails, while port 3 is
        // /dev/ttyS2 and can still open at the end of the test.
        fake_->setOpenError("/dev/ttyS1", error);
        QCOMPARE(comm_->setCommPort(2), CommError::None);
        QCOMPARE(comm_->setPortOpen(true), error);
        QVERIFY(!comm_->PortOpen());
        // The device of the failed attempt stays readable, so a message can name what could not be
        // opened.
        QCOMPARE(comm_->device(), std::string("/dev/ttyS1"));
        QCOMPARE(comm_->Output(bytesOf("x")), CommError::PortNotOpen);
        // Another port still opens.
        openPort(3);
        // Only successful opens are in this list; the failed attempt on /dev/ttyS1 is not.
        QCOMPARE(fake_->openedDevices(), QStringList{"/dev/ttyS2"});
    }

    // Why the port is closed, for the operator's messages: kept from a failed open or a lost
    // device until an open succeeds or a close is asked for.
    void problemSaysWhyThePortIsClosed() {
        QCOMPARE(comm_->problem().error, CommError::None);
        fake_->setOpenError("/dev/ttyS1", CommError::PermissionDenied, "Permission denied");
        QCOMPARE(comm_->setCommPort(2), CommError::None);
        QCOMPARE(comm_->setPortOpen(true), CommError::PermissionDenied);
        QCOMPARE(comm_->problem().port, 2);
        QCOMPARE(comm_->problem().device, std::string("/dev/ttyS1"));
        QCOMPARE(comm_->problem().error, CommError::PermissionDenied);
        QCOMPARE(comm_->problem().reason, std::string("Permission denied"));
        // The lost flag tells a port that never opened from one that went away while in use; the
        // loss below sets it.
        QVERIFY(!comm_->problem().lost);
        QCOMPARE(fake_->error(), CommError::PermissionDenied);

        // A successful open wipes the earlier problem, on MSComm and on the backend alike.
        openPort(3);
        QCOMPARE(comm_->problem().error, CommError::None);
        QCOMPARE(fake_->error(), CommError::None);
        QVERIFY(fake_->errorString().isEmpty());

        fake_->loseDevice("Input/output error");
        QCOMPARE(comm_->problem().device, std::string("/dev/ttyS2"));
        QCOMPARE(comm_->problem().reason, std::string("Input/output error"));
        QVERIFY(comm_->problem().lost);

        // The loss has already closed the port, yet asking for a close still has an effect: it
        // clears the problem.
        QCOMPARE(comm_->setPortOpen(false), CommError::None);
        QCOMPARE(comm_->problem().error, CommError::None);
        QVERIFY(!comm_->problem().lost);
    }

    void closeWhenClosedIsHarmless() {
        QCOMPARE(comm_->setPortOpen(false), CommError::None);
        openPort();
        QCOMPARE(comm_->setPortOpen(false), CommError::None);
        QVERIFY(!comm_->PortOpen());
        QCOMPARE(comm_->setPortOpen(false), CommError::None);
        // Three closes are asked for, but only the one in the middle finds an open port, and only
        // that one reaches the backend.
        QCOMPARE(fake_->closeCount(), 1);
    }

    // The last column is what Settings must return afterwards. Accepted text comes back with the
    // parity letter in upper case; refused text leaves 1200,E,8,2, which the test sets beforehand.
    void settings_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<CommError>("error");
        QTest::addColumn<QString>("after");
        QTest::newRow("plain") << "19200,N,8,1" << CommError::None << "19200,N,8,1";
        QTest::newRow("lower case") << "4800,o,7,1.5" << CommError::None << "4800,O,7,1.5";
        QTest::newRow("zero rate") << "0,N,8,1" << CommError::InvalidSettings << "1200,E,8,2";
        QTest::newRow("negative") << "-9600,N,8,1" << CommError::InvalidSettings << "1200,E,8,2";
        QTest::newRow("bad parity") << "9600,Q,8,1" << CommError::InvalidSettings << "1200,E,8,2";
        QTest::newRow("missing") << "9600,N,8" << CommError::InvalidSettings << "1200,E,8,2";
        QTest::newRow("empty") << "" << CommError::InvalidSettings << "1200,E,8,2";
    }
    void settings() {
        QFETCH(QString, text);
        QFETCH(CommError, error);
        QFETCH(QString, after);
        QCOMPARE(comm_->setSettings("1200,E,8,2"), CommError::None);
        // Closed: kept, nothing configured.
        QCOMPARE(comm_->setSettings(text.toStdString()), error);
        QCOMPARE(QString::fromStdString(comm_->Settings()), after);
        QVERIFY(fake_->appliedSettings().isEmpty());
        // Open: applied at once, and only when accepted.
        openPort();
        // Puts the starting value back, since an accepted row has already replaced it in the
        // closed half of the test.
        QCOMPARE(comm_->setSettings("1200,E,8,2"), CommError::None);
        // Counted only after the open and the reset, so that the set under test adds exactly one
        // entry when accepted and none when refused.
        const qsizetype applied = fake_->appliedSettings().size();
        QCOMPARE(comm_->setSettings(text.toStdString()), error);
        QCOMPARE(QString::fromStdString(comm_->Settings()), after);
        QCOMPARE(fake_->appliedSettings().size(), applied + (error == CommError::None ? 1 : 0));
        // The backend must end up with the very settings that the property reports, also after a
        // refusal.
        QCOMPARE(fake_->currentSettings(), *parseLineSettings(after.toStdString()));
    }

    void valueSetsWhileClosed_data() {
        QTest::addColumn<int>("property");
        QTest::addColumn<int>("value");
        QTest::addColumn<CommError>("error");
        // The order is relied on elsewhere: valueSetsWhileClosed uses these numbers as indexes
        // into its array of setters, and its checks repeat them as plain literals, such as 5 for
        // RThreshold. A new entry must be added in the same place in both.
        enum { InputMode, InputLen, InBuffer, OutBuffer, SThreshold, RThreshold };
        QTest::newRow("InputMode 0") << int(InputMode) << 0 << CommError::None;
        QTest::newRow("InputMode 1") << int(InputMode) << 1 << CommError::None;
        QTest::newRow("InputMode 2") << int(InputMode) << 2 << CommError::InvalidValue;
        QTest::newRow("InputMode -1") << int(InputMode) << -1 << CommError::InvalidValue;
        QTest::newRow("InputLen 0") << int(InputLen) << 0 << CommError::None;
        QTest::newRow("InputLen 17") << int(InputLen) << 17 << CommError::None;
        QTest::newRow("InputLen -1") << int(InputLen) << -1 << CommError::InvalidValue;
        // The two buffer counts can be set to 0 only, which is a command to discard what is
        // waiting. Any other number is refused.
        QTest::newRow("InBufferCount 0") << int(InBuffer) << 0 << CommError::None;
        QTest::newRow("InBufferCount 1") << int(InBuffer) << 1 << CommError::InvalidValue;
        QTest::newRow("InBufferCount -1") << int(InBuffer) << -1 << CommError::InvalidValue;
        QTest::newRow("OutBufferCount 0") << int(OutBuffer) << 0 << CommError::None;
        QTest::newRow("OutBufferCount 3") << int(OutBuffer) << 3 << CommError::InvalidValue;
        QTest::newRow("SThreshold 0") << int(SThreshold) << 0 << CommError::None;
        QTest::newRow("SThreshold 1") << int(SThreshold) << 1 << CommError::None;
        QTest::newRow("SThreshold -1") << int(SThreshold) << -1 << CommError::InvalidValue;
        QTest::newRow("RThreshold 0") << int(RThreshold) << 0 << CommError::None;
        QTest::newRow("RThreshold 25") << int(RThreshold) << 25 << CommError::None;
        QTest::newRow("RThreshold -1") << int(RThreshold) << -1 << CommError::InvalidValue;
    }
    void valueSetsWhileClosed() {
        QFETCH(int, property);
        QFETCH(int, value);
        QFETCH(CommError, error);
        // Start from values none of the rows uses, to see refused sets keep them.
        QCOMPARE(comm_->setInputMode(1), CommError::None);
        QCOMPARE(comm_->setInputLen(3), CommError::None);
        QCOMPARE(comm_->setRThreshold(9), CommError::None);
        const std::function<CommError(int)> set[] = {
            [&](int v) { return comm_->setInputMode(v); },
            [&](int v) { return comm_->setInputLen(v); },
            [&](int v) { return comm_->setInBufferCount(v); },
            [&](int v) { return comm_->setOutBufferCount(v); },
            [&](int v) { return comm_->setSThreshold(v); },
            [&](int v) { return comm_->setRThreshold(v); },
        };
        QCOMPARE(set[property](value), error);
        const bool ok = error == CommError::None;
        // A property shows the row's value only if the row is about it and was accepted. For
        // InputLen 17 that gives InputMode 1, InputLen 17 and RThreshold 9.
        QCOMPARE(comm_->InputMode(), property == 0 && ok ? value : 1);
        QCOMPARE(comm_->InputLen(), property == 1 && ok ? value : 3);
        QCOMPARE(comm_->RThreshold(), property == 5 && ok ? value : 9);
        // The discards are passed on even though the port is closed, once for an accepted 0 and
        // not at all for a refused value.
        QCOMPARE(fake_->discardInputCount(), property == 2 && ok ? 1 : 0);
        QCOMPARE(fake_->discardOutputCount(), property == 3 && ok ? 1 : 0);
        QVERIFY(!comm_->PortOpen());
    }

    void outputNeedsOpenPort() {
        QCOMPARE(comm_->Output(bytesOf("abc")), CommError::PortNotOpen);
        openPort();
        // The zero bytes in the middle show that the length of the vector sets the end of the
        // write, not a terminator.
        const std::vector<std::uint8_t> frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x0C, 0x45, 0xCF};
        QCOMPARE(comm_->Output(frame), CommError::None);
        QCOMPARE(comm_->Output(bytesOf("z")), CommError::None);
        // Each Output makes a write of its own; the two are not joined.
        QCOMPARE(fake_->writes(), (QList<QByteArray>{asBytes(frame), "z"}));
        fake_->setRefuseWrites(true);
        QCOMPARE(comm_->Output(bytesOf("y")), CommError::IoFailure);
        // A refused write is reported to the caller and leaves no record, so the count stays at
        // two.
        QCOMPARE(fake_->writes().size(), 2);
    }

    void inputTakesAllOrInputLen() {
        // Starts filled, to make it visible that Input empties the vector even when it fails.
        std::vector<std::uint8_t> got{9, 9};
        QCOMPARE(comm_->Input(got), CommError::PortNotOpen);
        QVERIFY(got.empty());
        openPort();
        fake_->deliver("abcdefg");
        QCOMPARE(comm_->InBufferCount(), 7);
        // Of the seven bytes, a length of 3 takes abc and leaves four. The later length of 10 asks
        // for more than there is and simply gets those four, defg, without an error.
        QCOMPARE(comm_->setInputLen(3), CommError::None);
        QCOMPARE(comm_->Input(got), CommError::None);
        QCOMPARE(asBytes(got), QByteArray("abc"));
        QCOMPARE(comm_->InBufferCount(), 4);
        QCOMPARE(comm_->setInputLen(10), CommError::None);
        QCOMPARE(comm_->Input(got), CommError::None);
        QCOMPARE(asBytes(got), QByteArray("defg"));
        QCOMPARE(comm_->InBufferCount(), 0);
        // Reading an empty buffer is a success that yields no bytes, not a failure.
        QCOMPARE(comm_->Input(got), CommError::None);
        QVERIFY(got.empty());
        // The explicit length keeps the leading zero byte, and 0xFF checks that values above 127
        // come through unchanged.
        fake_->deliver(QByteArray("\x00\xff\x01", 3));
        QCOMPARE(comm_->setInputLen(0), CommError::None);
        QCOMPARE(comm_->Input(got), CommError::None);
        QCOMPARE(got, (std::vector<std::uint8_t>{0x00, 0xFF, 0x01}));
    }

    // An event is due whenever a piece arrives and the unread total is at or above the threshold.
    // With 5 and pieces of 2, 2, 1 and 1 bytes the totals are 2, 4, 5 and 6, so the third and the
    // fourth piece each raise one.
    void thresholdAccumulatesPieces_data() {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QList<int>>("events"); // OnComm count after each piece
        QTest::newRow("three pieces")
            << 5 << QList<QByteArray>{"ab", "cd", "e", "f"} << QList<int>{0, 0, 1, 2};
        // Ten bytes are twice the threshold but raise one event: it counts deliveries, not
        // multiples of the threshold.
        QTest::newRow("one big piece") << 5 << QList<QByteArray>{"abcdefghij"} << QList<int>{1};
        QTest::newRow("single bytes")
            << 3 << QList<QByteArray>{"a", "b", "c"} << QList<int>{0, 0, 1};
        QTest::newRow("threshold 1") << 1 << QList<QByteArray>{"a", "b"} << QList<int>{1, 2};
        QTest::newRow("threshold 0 never")
            << 0 << QList<QByteArray>{"abc", "defghijklmnop"} << QList<int>{0, 0};
        QTest::newRow("empty piece") << 2 << QList<QByteArray>{"a", "", "b"} << QList<int>{0, 0, 1};
    }
    void thresholdAccumulatesPieces() {
        QFETCH(int, threshold);
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QList<int>, events);
        QCOMPARE(comm_->setRThreshold(threshold), CommError::None);
        openPort();
        QSignalSpy spy(comm_.get(), &MSComm::OnComm);
        QByteArray all;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            fake_->deliver(pieces[i]);
            all += pieces[i];
            QCOMPARE(spy.count(), events[i]);
            // An event takes nothing out of the buffer, so the count keeps growing until Input is
            // called.
            QCOMPARE(comm_->InBufferCount(), all.size());
        }
        // CommEvent keeps the code of the last event after the signal has returned, and stays 0 if
        // there was none.
        QCOMPARE(comm_->CommEvent(), events.last() > 0 ? MSComm::kEvReceive : 0);
        std::vector<std::uint8_t> got;
        QCOMPARE(comm_->Input(got), CommError::None);
        QCOMPARE(asBytes(got), all);
    }

    void onCommIsSynchronousAndMayReadInput() {
        QCOMPARE(comm_->setRThreshold(4), CommError::None);
        openPort();
        QByteArray taken;
        // The handler reads from inside the signal, so Input must work while a delivery is still
        // in progress.
        connect(comm_.get(), &MSComm::OnComm, this, [&] {
            std::vector<std::uint8_t> got;
            QCOMPARE(comm_->Input(got), CommError::None);
            taken += asBytes(got);
        });
        // Two bytes are below 4, so nothing happens yet. The next three make five, and the handler
        // takes all of them. No event loop runs before the check, which shows that the signal is
        // raised within deliver.
        fake_->deliver("12");
        fake_->deliver("345");
        QCOMPARE(taken, QByteArray("12345"));
        QCOMPARE(comm_->InBufferCount(), 0);
        // The buffer starts over below the threshold.
        fake_->deliver("678");
        QCOMPARE(taken, QByteArray("12345"));
        fake_->deliver("9");
        QCOMPARE(taken, QByteArray("123456789"));
    }

    void inBufferCountZeroDiscards() {
        QCOMPARE(comm_->setRThreshold(4), CommError::None);
        openPort();
        QSignalSpy spy(comm_.get(), &MSComm::OnComm);
        fake_->deliver("abc");
        QCOMPARE(comm_->setInBufferCount(0), CommError::None);
        QCOMPARE(comm_->InBufferCount(), 0);
        // Emptying the buffer also makes the backend drop its own waiting input, so older bytes
        // cannot turn up afterwards.
        QCOMPARE(fake_->discardInputCount(), 1);
        fake_->deliver("d"); // counts from zero again: 1 < 4
        QCOMPARE(spy.count(), 0);
        // Makes four bytes since the discard, just enough for one event. Had abc still counted,
        // the single d would have raised it.
        fake_->deliver("efg");
        QCOMPARE(spy.count(), 1);
        std::vector<std::uint8_t> got;
        QCOMPARE(comm_->Input(got), CommError::None);
        QCOMPARE(asBytes(got), QByteArray("defg"));
    }

    // Bytes left unread at the close must not show up in the next session, where they could pass
    // for an answer to a new request.
    void openStartsWithEmptyBuffer() {
        openPort();
        fake_->deliver("left over");
        QCOMPARE(comm_->setPortOpen(false), CommError::None);
        QCOMPARE(comm_->setPortOpen(true), CommError::None);
        QCOMPARE(comm_->InBufferCount(), 0);
    }

    void bytesOnClosedPortAreIgnored() {
        // The most sensitive setting: on an open port a single byte would raise the event, so
        // silence here is due to the closed port.
        QCOMPARE(comm_->setRThreshold(1), CommError::None);
        QSignalSpy spy(comm_.get(), &MSComm::OnComm);
        fake_->deliver("abc");
        QCOMPARE(comm_->InBufferCount(), 0);
        QCOMPARE(spy.count(), 0);
    }

    void deviceLostClosesPort() {
        QCOMPARE(comm_->setRThreshold(1), CommError::None);
        openPort(4);
        QSignalSpy spy(comm_.get(), &MSComm::OnComm);
        fake_->loseDevice();
        QVERIFY(!comm_->PortOpen());
        // Losing the device raises no OnComm; a caller notices by PortOpen turning false or by a
        // refused Output.
        QCOMPARE(spy.count(), 0);
        QCOMPARE(fake_->closeCount(), 0); // lost, not closed by anyone
        QCOMPARE(comm_->Output(bytesOf("x")), CommError::PortNotOpen);
        fake_->deliver("late");
        QCOMPARE(spy.count(), 0);
        // The port can be changed and opened again, as after replugging.
        QCOMPARE(comm_->setCommPort(5), CommError::None);
        QCOMPARE(comm_->setPortOpen(true), CommError::None);
        // The fake's record covers its whole life, so the open before the loss is listed as well.
        // Port 5 is /dev/ttyS4.
        QCOMPARE(fake_->openedDevices(), (QStringList{"/dev/ttyS3", "/dev/ttyS4"}));
    }

    // The fake itself, which other tests lean on.
    void fakeRecordsAndAnswersLater() {
        // Runs for each write and appends a mark to what was sent. Because the answer is put off,
        // it arrives after Output has returned, as a real device's would.
        fake_->setWriteHandler(
            [this](const QByteArray& bytes) { fake_->deliverLater(bytes + "!"); });
        openPort();
        QCOMPARE(comm_->Output(bytesOf("ping")), CommError::None);
        QCOMPARE(comm_->InBufferCount(), 0); // not from inside the write
        // Runs the event loop until the count is right or the time is up. The five bytes are ping
        // and the mark.
        QTRY_COMPARE(comm_->InBufferCount(), 5);
        fake_->deliverLater("a");
        fake_->deliverLater("b");
        // Two more answers of one byte each, 5 + 1 + 1. The text read below shows that they kept
        // their order.
        QTRY_COMPARE(comm_->InBufferCount(), 7);
        std::vector<std::uint8_t> got;
        QCOMPARE(comm_->Input(got), CommError::None);
        QCOMPARE(asBytes(got), QByteArray("ping!ab"));
        QCOMPARE(fake_->written(), QByteArray("ping"));
        fake_->setBusy("/dev/ttyS3");
        QCOMPARE(comm_->setPortOpen(false), CommError::None);
        QCOMPARE(comm_->setPortOpen(true), CommError::PortInUse);
        fake_->setBusy("/dev/ttyS3", false);
        QCOMPARE(comm_->setPortOpen(true), CommError::None);
        // The attempts are the first open, the one refused as busy and the last one. The refused
        // one is missing from the opened devices, which leaves two.
        QCOMPARE(fake_->openAttempts().size(), 3);
        QCOMPARE(fake_->openedDevices().size(), 2);
    }
};

// Sets up a QCoreApplication, which gives deliverLater its event loop and needs no display.
QTEST_GUILESS_MAIN(MSCommTest)
#include "mscomm_test.moc"
