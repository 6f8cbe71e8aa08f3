#include "modbus/rtuframe.h"
#include "transport/tcpbackend.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using transport::CommError;
using transport::TcpBackend;

namespace {

constexpr int kWait = 5000;

const modbus::RegisterRead kRead{1, 3, 0, 2};

QByteArray bytesOf(std::span<const std::uint8_t> bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

QByteArray request() {
    return bytesOf(modbus::requestFrame(kRead));
}

// The module's reply to kRead as the line carries it: 01 03 04 <two registers> CRC.
QByteArray rtuReply() {
    const std::uint8_t frame[] = {1, 3, 4, 0x09, 0x29, 0x00, 0x07};
    return bytesOf(modbus::withCrc(frame));
}

// The same reply as a Modbus TCP gateway sends it, for the given transaction.
QByteArray mbapReply(std::uint16_t transaction) {
    return QByteArray::fromHex(QByteArray::number(transaction, 16).rightJustified(4, '0') +
                               "00000007" + "0103040929" + "0007");
}

} // namespace

// The gateway's backend against a peer in this test: a QTcpServer on a free loopback port
// that answers as the test tells it.
class TcpBackendTest : public QObject {
    Q_OBJECT

    QTcpServer server_;
    std::unique_ptr<TcpBackend> backend_;
    QTcpSocket* peer_ = nullptr;

    QString url(const char* scheme) const {
        return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(server_.serverPort());
    }

    // Opens the backend on the server and takes the connection it makes.
    bool connectTo(const char* scheme) {
        if (backend_->open(url(scheme), transport::LineSettings{}) != CommError::None) {
            return false;
        }
        if (!QTest::qWaitFor([this] { return server_.hasPendingConnections(); }, kWait)) {
            return false;
        }
        peer_ = server_.nextPendingConnection();
        return QTest::qWaitFor([this] { return backend_->isReady(); }, kWait);
    }

    // What the peer has been sent, once it is `size` bytes (less if it never comes).
    QByteArray peerReads(qsizetype size) {
        QByteArray got;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                got += peer_->readAll();
                return got.size() >= size;
            },
            kWait));
        return got;
    }

private slots:
    void init() {
        QVERIFY(server_.listen(QHostAddress::LocalHost));
        backend_ = std::make_unique<TcpBackend>();
    }

    void cleanup() {
        backend_.reset();
        server_.close();
        peer_ = nullptr;
    }

    void aRequestWrittenBeforeTheConnectionGoesOutOnceItIsMade() {
        QSignalSpy ready(backend_.get(), &TcpBackend::ready);
        QCOMPARE(backend_->open(url("tcp"), transport::LineSettings{}), CommError::None);
        QVERIFY(backend_->isOpen());
        QVERIFY(!backend_->isReady());
        QCOMPARE(backend_->write(request()), CommError::None);
        QTRY_VERIFY_WITH_TIMEOUT(server_.hasPendingConnections(), kWait);
        peer_ = server_.nextPendingConnection();
        // Transaction 1, protocol 0, length 6, unit 1, then the PDU without the CRC.
        QCOMPARE(peerReads(12), QByteArray::fromHex("000100000006"
                                                    "01"
                                                    "0300000002"));
        QCOMPARE(ready.count(), 1);
    }

    void eachRequestHasATransactionOfItsOwn() {
        QVERIFY(connectTo("tcp"));
        QCOMPARE(backend_->write(request()), CommError::None);
        QCOMPARE(backend_->write(request()), CommError::None);
        const QByteArray sent = peerReads(24);
        QCOMPARE(sent.mid(0, 2), QByteArray::fromHex("0001"));
        QCOMPARE(sent.mid(12, 2), QByteArray::fromHex("0002"));
    }

    void theReplyIsHandedUpAsTheLineWouldCarryIt_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        const QByteArray ours = mbapReply(1);
        QList<QByteArray> bytewise;
        for (char c : ours) {
            bytewise << QByteArray(1, c);
        }
        QTest::newRow("in one piece") << QList<QByteArray>{ours};
        QTest::newRow("a byte at a time") << bytewise;
        QTest::newRow("header and body apart") << QList<QByteArray>{ours.left(7), ours.mid(7)};
        QTest::newRow("a stale reply first, in the same piece")
            << QList<QByteArray>{mbapReply(9) + ours};
        QTest::newRow("a stale reply split across ours") << QList<QByteArray>{
            mbapReply(9).left(4), mbapReply(9).mid(4) + ours.left(3), ours.mid(3)};
    }

    void theReplyIsHandedUpAsTheLineWouldCarryIt() {
        QFETCH(QList<QByteArray>, pieces);
        QVERIFY(connectTo("tcp"));
        QByteArray received;
        connect(backend_.get(), &TcpBackend::received, this,
                [&received](const QByteArray& bytes) { received += bytes; });
        QCOMPARE(backend_->write(request()), CommError::None);
        peerReads(12);
        // One piece at a time, as a gateway may send them.
        for (const QByteArray& piece : pieces) {
            peer_->write(piece);
            QVERIFY(peer_->waitForBytesWritten(kWait));
        }
        QTRY_COMPARE_WITH_TIMEOUT(received, rtuReply(), kWait);
        QVERIFY(backend_->isReady());
    }

    // A reply cut short and given up on: what the gateway sends next would be read as its
    // rest. The next request goes out on a new connection, and its reply comes whole; the
    // old connection is dropped without the loss of the device.
    void aFrameLeftUnfinishedStartsAConnectionAfresh() {
        QVERIFY(connectTo("tcp"));
        QSignalSpy lost(backend_.get(), &TcpBackend::deviceLost);
        QSignalSpy notice(backend_.get(), &TcpBackend::notice);
        QByteArray received;
        connect(backend_.get(), &TcpBackend::received, this,
                [&received](const QByteArray& bytes) { received += bytes; });
        QCOMPARE(backend_->write(request()), CommError::None);
        peerReads(12);
        peer_->write(mbapReply(1).left(9));
        QTRY_COMPARE_WITH_TIMEOUT(backend_->unfinished(), std::size_t(9), kWait);
        QVERIFY(received.isEmpty());
        // The master gives up on the reply and sends the next request.
        backend_->discardInput();
        QCOMPARE(notice.count(), 1);
        QVERIFY2(notice.at(0).at(0).toString().contains(QStringLiteral("9 bytes")),
                 qPrintable(notice.at(0).at(0).toString()));
        QCOMPARE(backend_->write(request()), CommError::None);
        QTRY_VERIFY_WITH_TIMEOUT(server_.hasPendingConnections(), kWait);
        QTcpSocket* old = peer_;
        peer_ = server_.nextPendingConnection();
        const QByteArray sent = peerReads(12);
        QCOMPARE(sent.size(), 12);
        // The old connection's rest comes too late to be glued to anything.
        old->write(mbapReply(1).mid(9));
        peer_->write(mbapReply(static_cast<std::uint16_t>((sent[0] << 8) | sent[1])));
        QTRY_COMPARE_WITH_TIMEOUT(received, rtuReply(), kWait);
        QCOMPARE(lost.count(), 0);
        QVERIFY(backend_->isReady());
    }

    // Some gateways drop what comes right after they accept: nothing goes out, and the
    // backend is not ready, until the pause is over.
    void aPauseAfterConnectingHoldsRequestsBack() {
        backend_->setConnectPause(std::chrono::milliseconds(300));
        QSignalSpy ready(backend_.get(), &TcpBackend::ready);
        // Timed from before the open, which the pause can only follow: a slow machine makes
        // the span longer, never shorter.
        QElapsedTimer since;
        since.start();
        QCOMPARE(backend_->open(url("tcp"), transport::LineSettings{}), CommError::None);
        QCOMPARE(backend_->write(request()), CommError::None);
        QTRY_VERIFY_WITH_TIMEOUT(server_.hasPendingConnections(), kWait);
        peer_ = server_.nextPendingConnection();
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, kWait);
        QVERIFY2(since.elapsed() >= 250, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(peerReads(12).size(), 12);
    }

    void aFramingLieEndsTheConnection() {
        QVERIFY(connectTo("tcp"));
        QSignalSpy lost(backend_.get(), &TcpBackend::deviceLost);
        QCOMPARE(backend_->write(request()), CommError::None);
        peerReads(12);
        // Protocol id 1: no telling where the next frame would start.
        peer_->write(QByteArray::fromHex("00010001000701030409290007"));
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kWait);
        QVERIFY(!backend_->isOpen());
        QVERIFY2(backend_->errorString().contains(QStringLiteral("not Modbus TCP")),
                 qPrintable(backend_->errorString()));
    }

    void onlyAWholeRequestGoesToAModbusTcpGateway() {
        QVERIFY(connectTo("tcp"));
        QByteArray bad = request();
        bad[bad.size() - 1] = static_cast<char>(bad.back() ^ 0xFF);
        QCOMPARE(backend_->write(bad), CommError::InvalidValue);
        QCOMPARE(backend_->write(request().left(3)), CommError::InvalidValue);
    }

    void rtuOverTcpCarriesTheBytesUnchanged() {
        QVERIFY(connectTo("rtu+tcp"));
        QByteArray received;
        connect(backend_.get(), &TcpBackend::received, this,
                [&received](const QByteArray& bytes) { received += bytes; });
        // Whatever the window sends goes as it is, a frame with a bad CRC too.
        const QByteArray odd = QByteArray::fromHex("FA250100");
        QCOMPARE(backend_->write(request()), CommError::None);
        QCOMPARE(backend_->write(odd), CommError::None);
        QCOMPARE(peerReads(request().size() + odd.size()), request() + odd);
        peer_->write(rtuReply().left(2));
        QVERIFY(peer_->waitForBytesWritten(kWait));
        peer_->write(rtuReply().mid(2));
        QTRY_COMPARE_WITH_TIMEOUT(received, rtuReply(), kWait);
    }

    // Told how much a whole frame needs, the backend holds the pieces back until it is in, so
    // that the master wakes once for it; collect() takes what is in below that.
    void rtuOverTcpHoldsPiecesBackUntilTheThreshold() {
        QVERIFY(connectTo("rtu+tcp"));
        QByteArray received;
        int pieces = 0;
        connect(backend_.get(), &TcpBackend::received, this, [&](const QByteArray& bytes) {
            received += bytes;
            ++pieces;
        });
        const QByteArray reply = rtuReply();
        backend_->setReadThreshold(5);
        peer_->write(reply.left(3));
        QVERIFY(peer_->waitForBytesWritten(kWait));
        // Over loopback the bytes are in once written; the event loop must not hand them up.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
        QCOMPARE(pieces, 0);
        peer_->write(reply.mid(3, 2));
        QVERIFY(peer_->waitForBytesWritten(kWait));
        QTRY_COMPARE_WITH_TIMEOUT(pieces, 1, kWait);
        QCOMPARE(received, reply.left(5));

        backend_->setReadThreshold(static_cast<std::size_t>(reply.size()));
        peer_->write(reply.mid(5, 2));
        QVERIFY(peer_->waitForBytesWritten(kWait));
        QVERIFY(QTest::qWaitFor(
            [&] {
                backend_->collect();
                return received.size() == 7;
            },
            kWait));
        QCOMPARE(received, reply.left(7));
        QCOMPARE(pieces, 2);
    }

    void aPeerThatClosesIsTheLossOfTheDevice_data() {
        QTest::addColumn<QByteArray>("scheme");
        QTest::newRow("modbus tcp") << QByteArray("tcp");
        QTest::newRow("rtu over tcp") << QByteArray("rtu+tcp");
    }

    void aPeerThatClosesIsTheLossOfTheDevice() {
        QFETCH(QByteArray, scheme);
        QVERIFY(connectTo(scheme.constData()));
        QSignalSpy lost(backend_.get(), &TcpBackend::deviceLost);
        peer_->close();
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kWait);
        QVERIFY(!backend_->isOpen());
        QCOMPARE(backend_->errorString(), QStringLiteral("the gateway closed the connection"));
        // The backend connects again when asked, and the old connection's end is told once.
        QVERIFY(connectTo(scheme.constData()));
        QCOMPARE(lost.count(), 1);
    }

    void aRefusedConnectionIsTheLossOfTheDevice() {
        const QString nobody = url("rtu+tcp");
        server_.close();
        QSignalSpy lost(backend_.get(), &TcpBackend::deviceLost);
        QCOMPARE(backend_->open(nobody, transport::LineSettings{}), CommError::None);
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kWait);
        QCOMPARE(backend_->error(), CommError::IoFailure);
        QVERIFY2(backend_->errorString().contains(QStringLiteral("refused")),
                 qPrintable(backend_->errorString()));
    }

    void aConnectionNotTakenInTimeIsTheLossOfTheDevice() {
        // A listener whose queue is full: the kernel drops further connection requests, as a
        // gateway that has gone away on a routed network never answers them.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0);
        QVERIFY(::listen(listener, 0) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        std::vector<int> fillers;
        for (int k = 0; k < 3; ++k) {
            fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
            static_cast<void>(
                ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), length));
        }
        backend_->setConnectTimeout(std::chrono::milliseconds(200));
        QSignalSpy lost(backend_.get(), &TcpBackend::deviceLost);
        const QString stalled = QStringLiteral("tcp://127.0.0.1:%1").arg(ntohs(address.sin_port));
        QCOMPARE(backend_->open(stalled, transport::LineSettings{}), CommError::None);
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kWait);
        const QString reason = backend_->errorString();
        for (int fd : fillers) {
            ::close(fd);
        }
        ::close(listener);
        QVERIFY2(reason.contains(QStringLiteral("timed out")), qPrintable(reason));
        QVERIFY(!backend_->isOpen());
    }

    void aMalformedUrlIsNoDevice() {
        QCOMPARE(backend_->open(QStringLiteral("rtu+tcp://gw"), transport::LineSettings{}),
                 CommError::NoSuchDevice);
        QVERIFY(!backend_->isOpen());
    }
};

QTEST_GUILESS_MAIN(TcpBackendTest)
#include "tst_tcpbackend.moc"
