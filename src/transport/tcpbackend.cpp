#include "transport/tcpbackend.h"

#include <QSignalBlocker>

#include <algorithm>

#ifdef __linux__
#include <netinet/in.h>
#include <netinet/tcp.h>
#endif
#ifndef _WIN32
#include <sys/socket.h>
#endif

namespace transport {

namespace {

// How long the kernel may keep written bytes unacknowledged before it gives up on the peer.
void limitStall(QTcpSocket& socket, std::chrono::milliseconds timeout) {
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef __linux__
    const auto ms = static_cast<unsigned>(timeout.count());
    // Best effort: without it a dead peer is still found, only later.
    [[maybe_unused]] const int done = ::setsockopt(static_cast<int>(socket.socketDescriptor()),
                                                   IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, sizeof ms);
#else
    Q_UNUSED(timeout);
#endif
}

QString seconds(std::chrono::milliseconds time) {
    return QString::number(static_cast<double>(time.count()) / 1000.0);
}

} // namespace

TcpBackend::TcpBackend(QObject* parent) : ByteTransport(parent) {
    connectTimer_.setSingleShot(true);
    pauseTimer_.setSingleShot(true);
    pauseTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pauseTimer_, &QTimer::timeout, this, &TcpBackend::startTalking);
    connect(&connectTimer_, &QTimer::timeout, this, [this] {
        lose(CommError::IoFailure,
             "no connection within " + seconds(connectTimeout_) + " s (connect timed out)");
    });
    connect(&socket_, &QTcpSocket::connected, this, &TcpBackend::onConnected);
    connect(&socket_, &QTcpSocket::readyRead, this, &TcpBackend::onReadyRead);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &TcpBackend::onSocketError);
    connect(&socket_, &QTcpSocket::disconnected, this, &TcpBackend::onSocketError);
}

TcpBackend::~TcpBackend() {
    socket_.disconnect(this);
    socket_.abort();
}

CommError TcpBackend::open(const QString& device, const LineSettings&) {
    if (open_) {
        return CommError::PortAlreadyOpen;
    }
    const ParsedEndpoint parsed = parseEndpoint(device.toStdString());
    if (!parsed.endpoint) {
        setError(CommError::NoSuchDevice, QString::fromStdString(parsed.error));
        return CommError::NoSuchDevice;
    }
    endpoint_ = *parsed.endpoint;
    waiting_.clear();
    clearError();
    open_ = true;
    reconnect();
    return CommError::None;
}

void TcpBackend::reconnect() {
    {
        // The old socket's last words are about a connection given up on.
        const QSignalBlocker quiet(socket_);
        socket_.abort();
    }
    reader_.reset();
    talking_ = false;
    pauseTimer_.stop();
    applied_ = 1; // a new socket
    ++connection_;
    connectTimer_.start(connectTimeout_);
    // Asynchronous, the name lookup too: a failure comes back through onSocketError.
    // Unbuffered: a request goes out at once rather than at the next turn of the event loop,
    // which would cost a round of it (and two wake-ups) for every request.
    socket_.connectToHost(QString::fromStdString(endpoint_.host), endpoint_.port,
                          QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void TcpBackend::close() {
    open_ = false;
    talking_ = false;
    ++connection_;
    connectTimer_.stop();
    pauseTimer_.stop();
    socket_.abort();
    waiting_.clear();
    reader_.reset();
}

bool TcpBackend::isReady() const {
    return open_ && talking_ && socket_.state() == QAbstractSocket::ConnectedState;
}

CommError TcpBackend::configure(const LineSettings&) {
    return open_ ? CommError::None : CommError::PortNotOpen;
}

CommError TcpBackend::write(const QByteArray& bytes) {
    if (!open_) {
        return CommError::PortNotOpen;
    }
    if (bytes.isEmpty()) {
        return CommError::None;
    }
    if (endpoint_.framing == Framing::RtuOverTcp) {
        send(bytes);
        return CommError::None;
    }
    const auto rtu = std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                               static_cast<std::size_t>(bytes.size()));
    const std::optional<Bytes> frame = toMbap(rtu, ++transaction_);
    if (!frame) {
        setError(CommError::InvalidValue,
                 "a Modbus TCP gateway takes whole requests only: station, function, data and "
                 "a valid CRC");
        return CommError::InvalidValue;
    }
    reader_.await(transaction_);
    send(QByteArray(reinterpret_cast<const char*>(frame->data()),
                    static_cast<qsizetype>(frame->size())));
    return CommError::None;
}

void TcpBackend::send(const QByteArray& bytes) {
    if (talking_ && socket_.state() == QAbstractSocket::ConnectedState) {
        if (socket_.write(bytes) < 0) {
            onSocketError();
        }
    } else {
        waiting_.append(bytes);
    }
}

void TcpBackend::discardInput() {
    if (endpoint_.framing == Framing::RtuOverTcp) {
        socket_.readAll();
    } else if (reader_.pending() > 0) {
        // A frame cut short (a reply given up on, a gateway that lost bytes): whatever
        // comes next would be read as its rest. A new connection starts the stream afresh.
        emit notice(QStringLiteral("%1 bytes of a Modbus TCP frame left unfinished by the "
                                   "gateway; connecting afresh")
                        .arg(reader_.pending()));
        reconnect();
    } else {
        // A stream keeps its frame boundaries: only the reply awaited is forgotten.
        reader_.await(std::nullopt);
    }
}

void TcpBackend::discardOutput() {
    waiting_.clear();
}

void TcpBackend::setReadThreshold(std::size_t bytes) {
    threshold_ = std::max<std::size_t>(bytes, 1);
    applyThreshold();
}

void TcpBackend::applyThreshold() {
#ifndef _WIN32
    if (endpoint_.framing != Framing::RtuOverTcp || threshold_ == applied_ ||
        socket_.state() != QAbstractSocket::ConnectedState) {
        return;
    }
    const int lowat = static_cast<int>(std::min<std::size_t>(threshold_, 256));
    // Best effort: without it the pieces come as they come.
    if (::setsockopt(static_cast<int>(socket_.socketDescriptor()), SOL_SOCKET, SO_RCVLOWAT, &lowat,
                     sizeof lowat) == 0) {
        applied_ = threshold_;
    }
#endif
}

void TcpBackend::collect() {
    // A read does not wait for the low-water mark: it takes whatever is in.
    if (applied_ > 1 && socket_.state() == QAbstractSocket::ConnectedState) {
        onReadyRead();
    }
}

void TcpBackend::onConnected() {
    connectTimer_.stop();
    // Linux lets a connect to a free local port pick that very port as its own and meet
    // itself: nobody is listening there.
    if (socket_.localPort() == socket_.peerPort() &&
        socket_.localAddress() == socket_.peerAddress()) {
        lose(CommError::IoFailure, QStringLiteral("Connection refused"));
        return;
    }
    limitStall(socket_, kStallTimeout);
    applyThreshold();
    if (connectPause_ > std::chrono::milliseconds(0)) {
        pauseTimer_.start(connectPause_);
    } else {
        startTalking();
    }
}

void TcpBackend::startTalking() {
    talking_ = true;
    if (!waiting_.isEmpty()) {
        socket_.write(waiting_);
        waiting_.clear();
    }
    emit ready();
}

void TcpBackend::onReadyRead() {
    // One read a notification: what is left makes the socket readable again, and reading to
    // the end would cost a read that finds nothing each time.
    QByteArray bytes(kReadChunk, Qt::Uninitialized);
    const qint64 got = socket_.read(bytes.data(), bytes.size());
    if (!open_ || got == 0) {
        return;
    }
    if (got < 0) {
        // Unbuffered, the socket finds the end of the stream in this read and says no more.
        onSocketError();
        return;
    }
    // got <= kReadChunk, which fits qsizetype on a 32-bit target too.
    bytes.truncate(static_cast<qsizetype>(got));
    if (endpoint_.framing == Framing::RtuOverTcp) {
        emit received(bytes);
        return;
    }
    const MbapReader::Result result =
        reader_.feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                               static_cast<std::size_t>(bytes.size())));
    if (!result.error.empty()) {
        // No telling where the next frame starts: a new connection starts afresh.
        lose(CommError::IoFailure,
             QString::fromStdString("not Modbus TCP from the gateway: " + result.error));
        return;
    }
    for (const MbapFrame& frame : result.frames) {
        emit received(QByteArray(reinterpret_cast<const char*>(frame.rtu.data()),
                                 static_cast<qsizetype>(frame.rtu.size())));
    }
}

void TcpBackend::onSocketError() {
    if (!open_) {
        return;
    }
    const CommError error = socket_.error() == QAbstractSocket::HostNotFoundError
                                ? CommError::NoSuchDevice
                                : CommError::IoFailure;
    const bool closed = socket_.error() == QAbstractSocket::UnknownSocketError ||
                        socket_.error() == QAbstractSocket::RemoteHostClosedError;
    const QString reason =
        closed ? QStringLiteral("the gateway closed the connection") : socket_.errorString();
    // Not from inside connectToHost or a signal of the socket: whoever hears of the loss may
    // open again at once.
    QMetaObject::invokeMethod(
        this,
        [this, error, reason, connection = connection_] {
            if (connection == connection_) {
                lose(error, reason);
            }
        },
        Qt::QueuedConnection);
}

void TcpBackend::lose(CommError error, const QString& reason) {
    if (!open_) {
        return;
    }
    close();
    setError(error, reason);
    emit deviceLost();
}

} // namespace transport
