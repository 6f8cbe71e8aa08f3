#include "fakeserialbackend.h"
#include "linemaster.h"
#include "rtuframe.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using acquisition::Bytes;
using acquisition::Exchange;
using acquisition::LineMaster;
using acquisition::LineTimes;

Q_DECLARE_METATYPE(acquisition::Exchange)

namespace {

acquisition::Bytes hex(const QByteArray& text) {
    const QByteArray bytes = QByteArray::fromHex(text);
    return acquisition::Bytes(bytes.begin(), bytes.end());
}

const modbus::RegisterRead kRead{1, 3, 0, 2};

acquisition::ReplyLength readLength() {
    return
        [](std::span<const std::uint8_t> received) { return modbus::replyLength(kRead, received); };
}

acquisition::Bytes request() {
    const modbus::Frame frame = modbus::requestFrame(kRead);
    return acquisition::Bytes(frame.begin(), frame.end());
}

} // namespace

class LineMasterTest : public QObject {
    Q_OBJECT

    std::unique_ptr<serial::FakeSerialBackend> fake_;

    // Each write answered by these pieces, `gap` apart.
    void answerWith(const QList<QByteArray>& pieces, int gapMs) {
        fake_->setWriteHandler([this, pieces, gapMs](const QByteArray&) {
            for (int i = 0; i < pieces.size(); ++i) {
                const QByteArray bytes = QByteArray::fromHex(pieces[i]);
                QTimer::singleShot(i * gapMs, fake_.get(),
                                   [this, bytes] { fake_->deliver(bytes); });
            }
        });
    }

private slots:
    void init() {
        fake_ = std::make_unique<serial::FakeSerialBackend>();
        QCOMPARE(fake_->open("/dev/ttyFAKE", serial::LineSettings{}), serial::CommError::None);
    }
    void cleanup() { fake_.reset(); }

    void cutsTheReply_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QByteArray>("reply");
        // A silence and a timeout far beyond the test's wait: a reply must end by its length.
        QTest::addColumn<int>("silenceMs");
        QTest::addColumn<int>("pieceGapMs");

        QTest::newRow("whole") << QList<QByteArray>{"010304 09c4ffff b9e2"}
                               << QByteArray("010304 09c4ffff b9e2") << 60000 << 5;
        QTest::newRow("in pieces") << QList<QByteArray>{"0103", "0409c4", "ffffb9e2"}
                                   << QByteArray("010304 09c4ffff b9e2") << 60000 << 5;
        QTest::newRow("byte by byte")
            << QList<QByteArray>{"01", "03", "04", "09", "c4", "ff", "ff", "b9", "e2"}
            << QByteArray("010304 09c4ffff b9e2") << 60000 << 5;
        QTest::newRow("exception")
            << QList<QByteArray>{"0183", "02c0f1"} << QByteArray("018302c0f1") << 60000 << 5;
        QTest::newRow("surplus dropped") << QList<QByteArray>{"010304 09c4ffff b9e2 0000"}
                                         << QByteArray("010304 09c4ffff b9e2") << 60000 << 5;
        QTest::newRow("short, ended by silence")
            << QList<QByteArray>{"010304", "09"} << QByteArray("01030409") << 30 << 5;
        // Each pause shorter than the silence, all of them together longer: still one reply.
        QTest::newRow("short, pieces closer than the silence")
            << QList<QByteArray>{"01", "03", "04", "09", "c4", "ff"} << QByteArray("01030409c4ff")
            << 100 << 40;
        QTest::newRow("nothing") << QList<QByteArray>{} << QByteArray() << 30 << 5;
    }
    void cutsTheReply() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QByteArray, reply);
        QFETCH(int, silenceMs);
        QFETCH(int, pieceGapMs);
        acquisition::LineTimes times;
        times.silence = std::chrono::milliseconds(silenceMs);
        times.timeout = reply.isEmpty() ? 30ms : 60000ms;
        acquisition::LineMaster master(*fake_, times);
        QSignalSpy finished(&master, &acquisition::LineMaster::finished);
        answerWith(pieces, pieceGapMs);
        master.send(request(), readLength());
        QVERIFY(master.busy());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        const auto exchange = finished.at(0).at(0).value<acquisition::Exchange>();
        QCOMPARE(exchange.reply, hex(reply));
        QVERIFY(!exchange.writeFailed);
        QCOMPARE(fake_->written(), QByteArray::fromHex("010300000002c40b"));
        QVERIFY(!master.busy());
        QCOMPARE(exchange.responseTime > 0us, !reply.isEmpty());
    }

    // A late reply of another station is passed over, before ours or alone.
    void passesOverAnotherStationsFrame() {
        const std::vector<std::uint8_t> other = {0x02, 0x03, 0x04, 0x09, 0xc4, 0xff, 0xff};
        const auto late = modbus::withCrc(other);
        const QByteArray lateBytes(reinterpret_cast<const char*>(late.data()),
                                   static_cast<qsizetype>(late.size()));
        const QByteArray ours = QByteArray::fromHex("010304 09c4ffff b9e2");
        acquisition::LineTimes times;
        times.timeout = 200ms;
        acquisition::LineMaster master(*fake_, times);
        QSignalSpy finished(&master, &acquisition::LineMaster::finished);
        fake_->setWriteHandler([&](const QByteArray&) {
            fake_->deliverLater(lateBytes + ours.left(3));
            fake_->deliverLater(ours.mid(3));
        });
        master.send(request(), readLength(), 1);
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<acquisition::Exchange>().reply,
                 hex("010304 09c4ffff b9e2"));

        fake_->setWriteHandler([&](const QByteArray&) { fake_->deliverLater(lateBytes); });
        master.send(request(), readLength(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
        QVERIFY2(finished.at(1).at(0).value<acquisition::Exchange>().reply.empty(),
                 "only a timeout is left");

        // Without a station the frame is the reply, for the caller to judge.
        master.send(request(), readLength());
        QTRY_COMPARE(finished.size(), 3);
        QCOMPARE(finished.at(2).at(0).value<acquisition::Exchange>().reply,
                 acquisition::Bytes(late.begin(), late.end()));
    }

    // Bytes that come while no request waits belong to none; the next request starts clean.
    void bytesBetweenRequestsAreIgnored() {
        acquisition::LineMaster master(*fake_, acquisition::LineTimes{});
        QSignalSpy finished(&master, &acquisition::LineMaster::finished);
        fake_->deliver(QByteArray::fromHex("0103"));
        answerWith({"010304 09c4ffff b9e2"}, 0);
        master.send(request(), readLength());
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<acquisition::Exchange>().reply,
                 hex("010304 09c4ffff b9e2"));
        QCOMPARE(fake_->discardInputCount(), 1);
    }

    void aGapOfSilenceBeforeEachRequest() {
        acquisition::LineTimes times;
        times.gap = 200ms;
        acquisition::LineMaster master(*fake_, times);
        QSignalSpy finished(&master, &acquisition::LineMaster::finished);
        QElapsedTimer sinceReply;
        answerWith({"010304 09c4ffff b9e2"}, 0);
        master.send(request(), readLength());
        QTRY_COMPARE(finished.size(), 1);
        sinceReply.start();
        fake_->setWriteHandler([&sinceReply, this](const QByteArray&) {
            QVERIFY2(sinceReply.elapsed() >= 199, "the second request came before the gap");
            fake_->deliverLater(QByteArray::fromHex("010304 09c4ffff b9e2"));
        });
        master.send(request(), readLength());
        QCOMPARE(fake_->writes().size(), 1); // not yet
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(fake_->writes().size(), 2);
    }

    void aRefusedWriteIsReported() {
        acquisition::LineMaster master(*fake_, acquisition::LineTimes{});
        QSignalSpy finished(&master, &acquisition::LineMaster::finished);
        fake_->setRefuseWrites(true);
        master.send(request(), readLength());
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(finished.at(0).at(0).value<acquisition::Exchange>().writeFailed);
    }

    // An aborted exchange leaves nothing running: were its timeout still armed, it would cut
    // the next exchange, whose reply comes later than that timeout, as a timeout.
    void anAbortedExchangeNeverFinishes() {
        acquisition::LineTimes times;
        times.timeout = 20ms;
        acquisition::LineMaster master(*fake_, times);
        QSignalSpy finished(&master, &acquisition::LineMaster::finished);
        master.send(request(), readLength());
        QTRY_COMPARE(fake_->writes().size(), 1);
        master.abort();
        QVERIFY(!master.busy());
        fake_->deliver(QByteArray::fromHex("010304 09c4ffff b9e2"));
        times.timeout = 60000ms;
        acquisition::LineMaster patient(*fake_, times);
        QSignalSpy patientFinished(&patient, &acquisition::LineMaster::finished);
        fake_->setWriteHandler([this](const QByteArray&) {
            QTimer::singleShot(100, fake_.get(), [this] {
                fake_->deliver(QByteArray::fromHex("010304 09c4ffff b9e2"));
            });
        });
        patient.send(request(), readLength());
        QTRY_COMPARE(patientFinished.size(), 1);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(patientFinished.at(0).at(0).value<acquisition::Exchange>().reply,
                 hex("010304 09c4ffff b9e2"));
    }
};

QTEST_GUILESS_MAIN(LineMasterTest)
#include "tst_linemaster.moc"
