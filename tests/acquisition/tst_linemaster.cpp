#include "acquisition/linemaster.h"
#include "manualclock.h"
#include "modbus/rtuframe.h"
#include "support/fakeserialbackend.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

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

// A line of one millisecond a character, so that what the rest of a frame takes is plain.
LineTimes lineTimes(std::chrono::milliseconds silence, std::chrono::milliseconds timeout) {
    LineTimes times;
    times.silence = silence;
    times.timeout = timeout;
    times.requestTime = 8ms;
    times.character = 1ms;
    return times;
}

} // namespace

class LineMasterTest : public QObject {
    Q_OBJECT

    std::unique_ptr<serial::FakeSerialBackend> fake_;
    std::unique_ptr<ManualClock> clock_;

    // The clock moved on by `ms`, one millisecond at a time, with what that lets happen.
    void step(int ms) {
        for (int i = 0; i < ms; ++i) {
            clock_->advance(1ms);
            QCoreApplication::processEvents();
        }
    }
    // Sends the request; true once it is written, which the event loop does at once when no
    // gap is to be kept.
    bool sendAndWaitForTheWrite(LineMaster& master, std::optional<std::uint8_t> station = {}) {
        const auto before = fake_->writes().size();
        master.send(request(), readLength(), station);
        return QTest::qWaitFor([&] { return fake_->writes().size() == before + 1; }, 10000);
    }

private slots:
    void init() {
        fake_ = std::make_unique<serial::FakeSerialBackend>();
        clock_ = std::make_unique<ManualClock>();
        QCOMPARE(fake_->open("/dev/ttyFAKE", transport::LineSettings{}),
                 transport::CommError::None);
    }
    void cleanup() {
        fake_.reset();
        clock_.reset();
    }

    void cutsTheReply_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<int>("pieceGapMs"); // before each piece, from the request's write
        QTest::addColumn<int>("silenceMs");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("endsAtMs");   // finished() then and not a millisecond before
        QTest::addColumn<int>("responseMs"); // as the exchange tells it
        QTest::addColumn<int>("wakes");      // pieces handed to the master

        const QByteArray whole = "010304 09c4ffff b9e2";
        QTest::newRow("whole") << QList<QByteArray>{whole} << 5 << 50 << 100 << whole << 5 << 5
                               << 1;
        QTest::newRow("in pieces") << QList<QByteArray>{"0103", "0409c4", "ffffb9e2"} << 5 << 50
                                   << 100 << whole << 15 << 15 << 2;
        // Nine bytes a millisecond apart: woken at the fifth, which says how many follow, and
        // at the ninth.
        QTest::newRow("byte by byte")
            << QList<QByteArray>{"01", "03", "04", "09", "c4", "ff", "ff", "b9", "e2"} << 1 << 50
            << 100 << whole << 9 << 9 << 2;
        QTest::newRow("exception") << QList<QByteArray>{"0183", "02c0f1"} << 5 << 50 << 100
                                   << QByteArray("018302c0f1") << 10 << 10 << 1;
        QTest::newRow("surplus dropped")
            << QList<QByteArray>{whole + "0000"} << 5 << 50 << 100 << whole << 5 << 5 << 1;
        // The rest comes later than the line's rate would bring it, before the silence: joined.
        QTest::newRow("rest late, within the silence")
            << QList<QByteArray>{"01030409c4", "ffffb9e2"} << 25 << 30 << 100 << whole << 50 << 50
            << 2;
        // Short from its fifth byte: it ends exactly a silence after it, as the line is quiet.
        QTest::newRow("short, ended by silence") << QList<QByteArray>{"01030409c4"} << 5 << 30
                                                 << 100 << QByteArray("01030409c4") << 35 << 5 << 1;
        // Too short to reach the first wake: found at the look a silence after the request,
        // counted from then, and ended a silence later.
        QTest::newRow("short of five bytes, ended by silence")
            << QList<QByteArray>{"010304", "09"} << 5 << 30 << 100 << QByteArray("01030409") << 68
            << 38 << 1;
        // Each pause shorter than the silence, all of them together longer: still one reply.
        // Looked at a silence after the request, and a silence after each look that found
        // more, as the bytes held back count as having come at the look.
        QTest::newRow("short, pieces closer than the silence")
            << QList<QByteArray>{"01", "03", "04", "09", "c4", "ff"} << 40 << 100 << 1000
            << QByteArray("01030409c4ff") << 408 << 308 << 3;
        // No byte: a timeout, the request's own time after the wait for the first byte.
        QTest::newRow("nothing") << QList<QByteArray>{} << 5 << 30 << 30 << QByteArray() << 38 << 0
                                 << 0;
        QTest::newRow("nothing, a long timeout")
            << QList<QByteArray>{} << 5 << 50 << 1000 << QByteArray() << 1008 << 0 << 0;
    }
    void cutsTheReply() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, pieceGapMs);
        QFETCH(int, silenceMs);
        QFETCH(int, timeoutMs);
        QFETCH(QByteArray, reply);
        QFETCH(int, endsAtMs);
        QFETCH(int, responseMs);
        QFETCH(int, wakes);
        LineMaster master(
            *fake_,
            lineTimes(std::chrono::milliseconds(silenceMs), std::chrono::milliseconds(timeoutMs)),
            *clock_);
        std::optional<acquisition::LineClock::Time> endedAt;
        std::optional<Exchange> exchange;
        connect(&master, &LineMaster::finished, this, [&](const Exchange& e) {
            endedAt = clock_->now();
            exchange = e;
        });
        QVERIFY(sendAndWaitForTheWrite(master));
        QVERIFY(master.busy());
        const auto sent = clock_->now();
        for (const QByteArray& piece : pieces) {
            step(pieceGapMs);
            fake_->deliver(QByteArray::fromHex(piece));
            QCoreApplication::processEvents();
        }
        for (int ms = 0; !exchange && ms < 5000; ++ms) {
            step(1);
        }
        QVERIFY(exchange);
        QCOMPARE(*endedAt - sent, std::chrono::milliseconds(endsAtMs));
        QCOMPARE(exchange->reply, hex(reply));
        QCOMPARE(exchange->responseTime, std::chrono::milliseconds(responseMs));
        QVERIFY(!exchange->writeFailed);
        QCOMPARE(fake_->written(), QByteArray::fromHex("010300000002c40b"));
        QVERIFY(!master.busy());
        QCOMPARE(fake_->handOvers(), wakes);
    }

    // What comes ahead of the reply: the adapter's echo of the request, a stray byte at the
    // turnaround, a look-alike of the station; each passed over and told, never the reply.
    void findsTheReplyPastWhatLeadsIt_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<int>("echoMode");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<QByteArray>("passedOver");

        const QByteArray whole = "01030409c4ffffb9e2";
        const QByteArray echo = "010300000002c40b";
        const int autoMode = static_cast<int>(modbus::Echo::Auto);
        const int on = static_cast<int>(modbus::Echo::On);
        const int off = static_cast<int>(modbus::Echo::Off);
        QTest::newRow("echo, then the reply")
            << QList<QByteArray>{echo, whole} << autoMode << whole << true << QByteArray();
        QTest::newRow("echo and reply split and joined")
            << QList<QByteArray>{"010300", "000002c40b0103", "0409c4ffffb9e2"} << autoMode << whole
            << true << QByteArray();
        QTest::newRow("echo and reply in one piece")
            << QList<QByteArray>{echo + whole} << autoMode << whole << true << QByteArray();
        QTest::newRow("00 at the turnaround")
            << QList<QByteArray>{"00" + whole} << autoMode << whole << false << QByteArray("00");
        QTest::newRow("ff alone, then the reply")
            << QList<QByteArray>{"ff", whole} << autoMode << whole << false << QByteArray("ff");
        QTest::newRow("echo, then a stray byte") << QList<QByteArray>{echo, "00", whole} << autoMode
                                                 << whole << true << QByteArray("00");
        // The station's own address, not followed by its function: it starts no reply.
        QTest::newRow("a stray byte equal to the station")
            << QList<QByteArray>{"01" + whole} << autoMode << whole << false << QByteArray("01");
        // Station and function, then no sound frame at the full length: a later one is found
        // by its CRC.
        QTest::newRow("a look-alike of the reply's start")
            << QList<QByteArray>{"0103" + whole} << autoMode << whole << false
            << QByteArray("0103");
        QTest::newRow("echo forced")
            << QList<QByteArray>{echo, whole} << on << whole << true << QByteArray();
        // Forbidden: no echo, but bytes ahead of a sound frame, which its CRC finds.
        QTest::newRow("echo forbidden")
            << QList<QByteArray>{echo, whole} << off << whole << false << echo;
        QTest::newRow("only bytes that start nothing")
            << QList<QByteArray>{"00ff00"} << autoMode << QByteArray() << false
            << QByteArray("00ff00");
    }
    void findsTheReplyPastWhatLeadsIt() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, echoMode);
        QFETCH(QByteArray, reply);
        QFETCH(bool, echo);
        QFETCH(QByteArray, passedOver);
        LineMaster master(*fake_, lineTimes(30ms, 100ms), *clock_);
        master.setEcho(static_cast<modbus::Echo>(echoMode));
        QSignalSpy finished(&master, &LineMaster::finished);
        master.sendRead(kRead);
        QTRY_COMPARE(fake_->writes().size(), 1);
        for (const QByteArray& piece : pieces) {
            step(3);
            fake_->deliver(QByteArray::fromHex(piece));
        }
        for (int ms = 0; finished.isEmpty() && ms < 5000; ++ms) {
            step(1);
        }
        QCOMPARE(finished.size(), 1);
        const auto exchange = finished.at(0).at(0).value<Exchange>();
        QCOMPARE(exchange.reply, hex(reply));
        QCOMPARE(exchange.echo, echo);
        QCOMPARE(exchange.passedOver, hex(passedOver));
    }

    // A reply whose first eight bytes are the request's (registers 0x0000 and 0x02c5 read from
    // 0x0400): taken for the echo unless forbidden, which is what --echo off is for.
    void aReplyLikeTheRequestNeedsTheEchoOff() {
        const modbus::RegisterRead read{1, 3, 0x0400, 2};
        const QByteArray reply = QByteArray::fromHex("010304000002c53b00");
        QCOMPARE(reply.left(8), QByteArray::fromHex("010304000002c53b"));
        for (const modbus::Echo mode : {modbus::Echo::Auto, modbus::Echo::Off}) {
            LineMaster master(*fake_, lineTimes(30ms, 100ms), *clock_);
            master.setEcho(mode);
            QSignalSpy finished(&master, &LineMaster::finished);
            fake_->clearWrites();
            master.sendRead(read);
            QTRY_COMPARE(fake_->writes().size(), 1);
            QCOMPARE(fake_->writes().front(), reply.left(8));
            step(3);
            fake_->deliver(reply);
            for (int ms = 0; finished.isEmpty() && ms < 5000; ++ms) {
                step(1);
            }
            QCOMPARE(finished.size(), 1);
            const auto exchange = finished.at(0).at(0).value<Exchange>();
            const bool off = mode == modbus::Echo::Off;
            QCOMPARE(exchange.echo, !off);
            QCOMPARE(acquisition::readOutcome(read, exchange.reply).status ==
                         acquisition::Status::Ok,
                     off);
            step(100);
        }
    }

    // A front with a bad CRC and no sound frame after it stays the reply, judged bad: the
    // search never makes up a frame; it waits for a possible one until the silence.
    void aBadFrontWithNothingSoundBehindIsTheReply() {
        const QByteArray bad = QByteArray::fromHex("01030409c4ffffb9e3");
        LineMaster master(*fake_, lineTimes(30ms, 100ms), *clock_);
        QSignalSpy finished(&master, &LineMaster::finished);
        master.sendRead(kRead);
        QTRY_COMPARE(fake_->writes().size(), 1);
        step(3);
        fake_->deliver(bad + QByteArray::fromHex("0103"));
        for (int ms = 0; finished.isEmpty() && ms < 5000; ++ms) {
            step(1);
        }
        QCOMPARE(finished.size(), 1);
        const auto exchange = finished.at(0).at(0).value<Exchange>();
        QCOMPARE(exchange.reply, hex(bad.toHex()));
        QCOMPARE(acquisition::readOutcome(kRead, exchange.reply).status, acquisition::Status::Crc);
        QVERIFY(exchange.passedOver.empty());
    }

    // A reply of 24 registers at a line's rate, a byte a millisecond: two wakes, at the fifth
    // byte and at the fifty-third, not one a byte.
    void wakesTwiceForAWholeFrame() {
        const modbus::RegisterRead read{7, 3, 0, 24};
        std::vector<std::uint8_t> frame = {7, 3, 48};
        frame.resize(3 + 48, 0x11);
        const auto reply = modbus::withCrc(frame);
        LineMaster master(*fake_, lineTimes(50ms, 100ms), *clock_);
        QSignalSpy finished(&master, &LineMaster::finished);
        master.sendRead(read);
        QTRY_COMPARE(fake_->writes().size(), 1);
        QCOMPARE(fake_->readThreshold(), modbus::kExceptionReplyLength);
        for (std::size_t i = 0; i < reply.size(); ++i) {
            step(1);
            fake_->deliver(QByteArray(1, static_cast<char>(reply[i])));
            if (i == 4) {
                QCOMPARE(fake_->readThreshold(), reply.size() - 5);
            }
        }
        QCOMPARE(finished.size(), 1);
        const auto exchange = finished.at(0).at(0).value<Exchange>();
        QCOMPARE(exchange.reply, reply);
        QCOMPARE(exchange.responseTime, std::chrono::milliseconds(reply.size()));
        QCOMPARE(fake_->handOvers(), 2);
    }

    // Retries: sent again while the reply is worth it and retries are left, each attempt's
    // finished() saying whether another follows; an exception is the module's own answer.
    void retriesWhileTheReplyIsWorthIt() {
        const QByteArray good = QByteArray::fromHex("010304 09c4ffff b9e2");
        const QByteArray badCrc = QByteArray::fromHex("010304 09c4ffff b9e3");
        const QByteArray exception = QByteArray::fromHex("018302 c0f1");
        struct Case {
            const char* name;
            int retries;
            QList<QByteArray> replies; // one an attempt; empty: none comes
            QList<bool> again;
        };
        const Case cases[] = {
            {"good at once", 2, {good}, {false}},
            {"bad CRC, then good", 2, {badCrc, good}, {true, false}},
            {"timeout, then bad CRC, no retry left", 1, {{}, badCrc}, {true, false}},
            {"exception: not asked again", 2, {exception}, {false}},
            {"no retries", 0, {{}}, {false}},
        };
        for (const Case& c : cases) {
            init();
            LineMaster master(*fake_, lineTimes(5ms, 20ms), *clock_);
            QSignalSpy finished(&master, &LineMaster::finished);
            fake_->setWriteHandler([this, &c](const QByteArray&) {
                const qsizetype attempt = fake_->writes().size() - 1;
                if (attempt < c.replies.size() && !c.replies[attempt].isEmpty()) {
                    fake_->deliverLater(c.replies[attempt]);
                }
            });
            master.sendRead(kRead, c.retries);
            for (int ms = 0; ms < 500 && master.busy(); ++ms) {
                step(1);
            }
            QVERIFY2(!master.busy(), c.name);
            QList<bool> again;
            for (const QList<QVariant>& args : finished) {
                again.push_back(args.at(0).value<Exchange>().again);
            }
            QVERIFY2(again == c.again, c.name);
            QCOMPARE(fake_->writes().size(), c.again.size());
            QCOMPARE(fake_->writes().first(), fake_->writes().last());
        }
    }

    // Each read's exchange carries the master's verdict on its reply, the one its retries
    // followed, so that no caller judges the reply again.
    void carriesItsVerdict_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<int>>("registers");
        QTest::addColumn<int>("exceptionCode");
        const auto status = [](acquisition::Status s) { return static_cast<int>(s); };
        QTest::newRow("ok") << QByteArray("010304000a0014da3e") << status(acquisition::Status::Ok)
                            << QList<int>{10, 20} << 0;
        QTest::newRow("refused") << QByteArray("018302c0f1")
                                 << status(acquisition::Status::Exception) << QList<int>{} << 2;
        QTest::newRow("gateway, no answer from the unit")
            << QByteArray("01830b00f7") << status(acquisition::Status::GatewayTimeout)
            << QList<int>{} << 11;
        QTest::newRow("bad crc") << QByteArray("01030409c4ffffb9e3")
                                 << status(acquisition::Status::Crc) << QList<int>{} << 0;
        QTest::newRow("short") << QByteArray("01030409") << status(acquisition::Status::Short)
                               << QList<int>{} << 0;
        QTest::newRow("nothing") << QByteArray() << status(acquisition::Status::Timeout)
                                 << QList<int>{} << 0;
    }
    void carriesItsVerdict() {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QList<int>, registers);
        QFETCH(int, exceptionCode);
        LineMaster master(*fake_, lineTimes(5ms, 20ms), *clock_);
        QSignalSpy finished(&master, &LineMaster::finished);
        fake_->setWriteHandler([this, reply](const QByteArray&) {
            if (!reply.isEmpty()) {
                fake_->deliverLater(QByteArray::fromHex(reply));
            }
        });
        master.sendRead(kRead, 1); // worth retrying or not, each attempt says the same
        for (int ms = 0; ms < 500 && master.busy(); ++ms) {
            step(1);
        }
        QVERIFY(!finished.isEmpty());
        for (const QList<QVariant>& args : finished) {
            const acquisition::ReadReply verdict = args.at(0).value<Exchange>().verdict;
            QCOMPARE(static_cast<int>(verdict.status), status);
            QCOMPARE(QList<int>(verdict.registers.begin(), verdict.registers.end()), registers);
            QCOMPARE(int{verdict.exceptionCode}, exceptionCode);
        }
        QCOMPARE(finished.size(), status == static_cast<int>(acquisition::Status::Ok) ||
                                          status == static_cast<int>(acquisition::Status::Exception)
                                      ? 1
                                      : 2);
    }

    // A request that is no read leaves the judging to its caller: the verdict says nothing
    // came, whatever did.
    void judgesOnlyReads() {
        LineMaster master(*fake_, lineTimes(5ms, 20ms), *clock_);
        QSignalSpy finished(&master, &LineMaster::finished);
        fake_->setWriteHandler([this](const QByteArray&) {
            fake_->deliverLater(QByteArray::fromHex("010304 09c4ffff b9e2"));
        });
        master.send(request(), readLength());
        QTRY_COMPARE(finished.size(), 1);
        const auto exchange = finished.at(0).at(0).value<Exchange>();
        QCOMPARE(exchange.reply, hex("010304 09c4ffff b9e2"));
        QVERIFY(exchange.verdict.status == acquisition::Status::Timeout);
        QVERIFY(!exchange.again);
    }

    // Dropped between two attempts (the port has gone), a read is not sent again.
    void anAbortedReadIsNotRetried() {
        LineMaster master(*fake_, lineTimes(5ms, 20ms), *clock_);
        connect(&master, &LineMaster::finished, &master, [&master] { master.abort(); });
        master.sendRead(kRead, 3);
        step(100);
        QCOMPARE(fake_->writes().size(), 1);
        QVERIFY(!master.busy());
    }

    // A late reply of another station is passed over, before ours or alone.
    void passesOverAnotherStationsFrame() {
        const std::vector<std::uint8_t> other = {0x02, 0x03, 0x04, 0x09, 0xc4, 0xff, 0xff};
        const auto late = modbus::withCrc(other);
        const QByteArray lateBytes(reinterpret_cast<const char*>(late.data()),
                                   static_cast<qsizetype>(late.size()));
        const QByteArray ours = QByteArray::fromHex("010304 09c4ffff b9e2");
        LineMaster master(*fake_, lineTimes(50ms, 200ms), *clock_);
        QSignalSpy finished(&master, &LineMaster::finished);
        QVERIFY(sendAndWaitForTheWrite(master, 1));
        step(5);
        fake_->deliver(lateBytes + ours.left(3));
        step(5);
        fake_->deliver(ours.mid(3));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<Exchange>().reply, hex("010304 09c4ffff b9e2"));

        step(10); // the gap
        QVERIFY(sendAndWaitForTheWrite(master, 1));
        step(5);
        fake_->deliver(lateBytes);
        step(202);
        QCOMPARE(finished.size(), 1);
        step(1);
        QCOMPARE(finished.size(), 2);
        QVERIFY2(finished.at(1).at(0).value<Exchange>().reply.empty(), "only a timeout is left");

        // Without a station the frame is the reply, for the caller to judge.
        step(10);
        QVERIFY(sendAndWaitForTheWrite(master));
        step(5);
        fake_->deliver(lateBytes);
        QTRY_COMPARE(finished.size(), 3);
        QCOMPARE(finished.at(2).at(0).value<Exchange>().reply,
                 acquisition::Bytes(late.begin(), late.end()));
    }

    // Bytes that come while no request waits belong to none; the next request starts clean.
    void bytesBetweenRequestsAreIgnored() {
        LineMaster master(*fake_, LineTimes{}, *clock_);
        QSignalSpy finished(&master, &LineMaster::finished);
        fake_->deliver(QByteArray::fromHex("0103"));
        fake_->setWriteHandler([this](const QByteArray&) {
            fake_->deliverLater(QByteArray::fromHex("010304 09c4ffff b9e2"));
        });
        master.send(request(), readLength());
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).value<Exchange>().reply, hex("010304 09c4ffff b9e2"));
        QCOMPARE(fake_->discardInputCount(), 1);
    }

    // The next request waits for the gap after the last byte of the exchange before, to the
    // millisecond; one sent later goes at once.
    void aGapOfSilenceBeforeEachRequest() {
        LineTimes times = lineTimes(50ms, 100ms);
        times.gap = 200ms;
        LineMaster master(*fake_, times, *clock_);
        QSignalSpy finished(&master, &LineMaster::finished);
        QVERIFY(sendAndWaitForTheWrite(master));
        step(5);
        fake_->deliver(QByteArray::fromHex("010304 09c4ffff b9e2"));
        QCOMPARE(finished.size(), 1);
        master.send(request(), readLength());
        step(199);
        QCOMPARE(fake_->writes().size(), 1);
        step(1);
        QCOMPARE(fake_->writes().size(), 2);
        step(5);
        fake_->deliver(QByteArray::fromHex("010304 09c4ffff b9e2"));
        QCOMPARE(finished.size(), 2);
        step(300);
        QVERIFY(sendAndWaitForTheWrite(master));
    }

    void aRefusedWriteIsReported() {
        LineMaster master(*fake_, LineTimes{}, *clock_);
        QSignalSpy finished(&master, &LineMaster::finished);
        fake_->setRefuseWrites(true);
        master.send(request(), readLength());
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(finished.at(0).at(0).value<Exchange>().writeFailed);
    }

    // A master gone while its alarm is set leaves the caller's clock quiet: the alarm would
    // ring into freed memory (which the sanitizer build reports).
    void aMasterGoneLeavesTheClockQuiet() {
        auto master = std::make_unique<LineMaster>(*fake_, lineTimes(50ms, 100ms), *clock_);
        QVERIFY(sendAndWaitForTheWrite(*master));
        master.reset();
        const int discards = fake_->discardInputCount();
        step(500);
        QCOMPARE(fake_->writes().size(), 1);
        QCOMPARE(fake_->discardInputCount(), discards);
    }

    // An aborted exchange leaves nothing running: were its timeout still armed, it would cut
    // the next exchange, whose reply comes later than that timeout, as a timeout.
    void anAbortedExchangeNeverFinishes() {
        LineMaster master(*fake_, lineTimes(50ms, 20ms), *clock_);
        QSignalSpy finished(&master, &LineMaster::finished);
        QVERIFY(sendAndWaitForTheWrite(master));
        master.abort();
        QVERIFY(!master.busy());
        fake_->deliver(QByteArray::fromHex("010304 09c4ffff b9e2"));
        step(100);
        QCOMPARE(finished.size(), 0);
        ManualClock patientClock;
        LineMaster patient(*fake_, lineTimes(50ms, 60000ms), patientClock);
        QSignalSpy patientFinished(&patient, &LineMaster::finished);
        QVERIFY(sendAndWaitForTheWrite(patient));
        step(100);
        patientClock.advance(100ms);
        fake_->deliver(QByteArray::fromHex("010304 09c4ffff b9e2"));
        QCOMPARE(patientFinished.size(), 1);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(patientFinished.at(0).at(0).value<Exchange>().reply, hex("010304 09c4ffff b9e2"));
    }
};

QTEST_GUILESS_MAIN(LineMasterTest)
#include "tst_linemaster.moc"
