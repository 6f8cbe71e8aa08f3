#include "qtserialbackend.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace serial {

namespace {

QSerialPort::Parity toQt(Parity parity) {
    switch (parity) {
    case Parity::None:
        return QSerialPort::NoParity;
    case Parity::Even:
        return QSerialPort::EvenParity;
    case Parity::Odd:
        return QSerialPort::OddParity;
    case Parity::Mark:
        return QSerialPort::MarkParity;
    case Parity::Space:
        return QSerialPort::SpaceParity;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits toQt(StopBits stopBits) {
    switch (stopBits) {
    case StopBits::One:
        return QSerialPort::OneStop;
    case StopBits::OneAndHalf:
        return QSerialPort::OneAndHalfStop;
    case StopBits::Two:
        return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

bool deviceExists(const QString& device) {
    return QFileInfo::exists(device);
}

bool deviceAccessible(const QString& device) {
    return ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0;
}

CommError openError(const QSerialPort& port, const QString& device,
                    std::optional<LockFile>& lockFile) {
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return CommError::NoSuchDevice;
    case QSerialPort::UnsupportedOperationError:
        // Qt gives it for ENOTTY, a file that is no terminal, and for a line setting that the
        // device refused; only the text, Qt's strerror, tells them apart.
        return port.errorString() == qt_error_string(ENOTTY) ? CommError::NotATty
                                                             : CommError::InvalidSettings;
    case QSerialPort::PermissionError:
        // Qt gives PermissionError both for a device we may not open and for one locked by
        // another process (its lock file, or EBUSY from TIOCEXCL). Qt takes the lock file
        // before it opens the device and removes a stale one where it may: a lock file still
        // there is what refused us. Else a device we could open means EBUSY.
        lockFile = readLockFile(QFile::encodeName(device).toStdString());
        if (lockFile) {
            return CommError::PortInUse;
        }
        return deviceAccessible(device) ? CommError::PortInUse : CommError::PermissionDenied;
    default:
        return deviceExists(device) ? CommError::IoFailure : CommError::NoSuchDevice;
    }
}

// Qt takes the UUCP lock file (/run/lock/LCK..ttyUSB0) and sets TIOCEXCL, which root passes.
// Programs that lock the device itself with flock (pyserial's exclusive mode) keep us off
// theirs and are kept off ours, root or not. False only when another holds the lock.
bool lockDevice(const QSerialPort& port) {
    return ::flock(port.handle(), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// Whether the other end of the descriptor has gone: a pty whose master closed, for which
// Qt 6.4 only reports a ReadError (a read of zero bytes) and then keeps reading in a loop.
bool hungUp(const QSerialPort& port) {
    pollfd fd{port.handle(), POLLIN, 0};
    return ::poll(&fd, 1, 0) == 1 && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace

QtSerialBackend::QtSerialBackend(QObject* parent) : SerialBackend(parent) {
    watchAgain_.setSingleShot(true);
    watchAgain_.setTimerType(Qt::PreciseTimer);
    connect(&watchAgain_, &QTimer::timeout, this, [this] {
        if (readNotifier_ && port_.isOpen()) {
            readNotifier_->setEnabled(true);
        }
    });
    connect(&port_, &QSerialPort::readyRead, this, &QtSerialBackend::onReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialBackend::onErrorOccurred);
}

QtSerialBackend::~QtSerialBackend() {
    // No signals out of a half-destroyed object.
    port_.disconnect(this);
    port_.close();
    if (!aliasFolder_.isEmpty()) {
        QDir(aliasFolder_).removeRecursively();
    }
}

CommError QtSerialBackend::open(const QString& device, const LineSettings& settings) {
    if (port_.isOpen()) {
        return CommError::PortAlreadyOpen;
    }
    device_ = device;
    const QString name = openName(device);
    if (name.isEmpty()) {
        return error();
    }
    port_.setPortName(name);
    opening_ = true;
    // Set before the open so that the line never runs at another rate, and again once open:
    // only then does Qt notice settings the device does not take.
    const bool stored = apply(settings) && port_.setFlowControl(QSerialPort::NoFlowControl);
    const bool opened = stored && port_.open(QIODevice::ReadWrite);
    CommError error = CommError::None;
    bool lockedElsewhere = false;
    std::optional<LockFile> lockFile;
    if (!stored) {
        error = CommError::InvalidSettings;
    } else if (!opened) {
        error = openError(port_, name, lockFile); // the lock Qt took is named after it
    } else if (!lockDevice(port_)) {
        error = CommError::PortInUse;
        lockedElsewhere = true;
    } else if (!apply(settings)) {
        error = CommError::InvalidSettings;
    }
    opening_ = false;
    if (error != CommError::None) {
        // Qt knows nothing of the flock; its own error is then none.
        QString reason = lockedElsewhere ? QStringLiteral("locked by another program (flock): ") +
                                               qt_error_string(EWOULDBLOCK)
                                         : port_.errorString();
        if (lockFile && lockFile->holder == LockHolder::Live) {
            reason = QStringLiteral("the lock file ") +
                     QString::fromStdString(describeLock(*lockFile)) +
                     QStringLiteral(", which is running");
        }
        port_.close();
        port_.clearError();
        setError(error, reason, std::move(lockFile));
        return error;
    }
    clearError();
    applied_ = settings;
    threshold_ = 0;
    readNotifier_ = nullptr; // made anew by the open
    return CommError::None;
}

void QtSerialBackend::noticeOnce(const QString& text) {
    if (!noticed_.contains(text)) {
        noticed_.append(text);
        emit notice(text);
    }
}

QString QtSerialBackend::openName(const QString& device) {
#ifdef _WIN32
    return device;
#else
    QString name = device;
    const std::optional<LockFile> lock = readLockFile(QFile::encodeName(device).toStdString());
    if (lock && (lock->holder == LockHolder::Stale || lock->holder == LockHolder::Unknown)) {
        name = pastLock(device, *lock);
    }
    // A live holder's lock is left to Qt, which refuses.
    const std::string lockPath = lockFilePath(QFile::encodeName(name).toStdString());
    if (lockPath.empty() || inTempFolder(lockPath)) {
        setError(CommError::NoLockFolder,
                 QStringLiteral("/run/lock may not be written here, and a lock file in /tmp "
                                "would keep no other program off the line"));
        return {};
    }
    return name;
#endif
}

// A stale lock goes where we may remove it. Where we may not, and for one that names no
// process, the port is opened all the same: the kernel's exclusive mode and the flock keep
// other programs off it.
QString QtSerialBackend::pastLock(const QString& device, const LockFile& lock) {
    const QString file = QString::fromStdString(describeLock(lock));
    const QString anyway = QStringLiteral("; the port is opened all the same, in the kernel's "
                                          "exclusive mode (TIOCEXCL) and under flock");
    if (lock.holder == LockHolder::Unknown) {
        noticeOnce(lock.unreadable.empty()
                       ? QStringLiteral("the lock file ") + file +
                             QStringLiteral(", is garbage: its first line is no PID") + anyway
                       : QStringLiteral("the lock file ") + QString::fromStdString(lock.path) +
                             QStringLiteral(" (owner ") + QString::fromStdString(lock.owner) +
                             QStringLiteral(") cannot be read (") +
                             QString::fromStdString(lock.unreadable) + QStringLiteral(")") +
                             anyway);
        return aliasFor(device);
    }
    std::error_code ec;
    std::filesystem::remove(lock.path, ec);
    if (!ec) {
        noticeOnce(QStringLiteral("removed the stale lock file ") + file +
                   QStringLiteral(", which is gone"));
        return device;
    }
    noticeOnce(QStringLiteral("the stale lock file ") + file +
               QStringLiteral(", which is gone, cannot be removed here (") +
               QString::fromStdString(ec.message()) + QStringLiteral(")") + anyway);
    return aliasFor(device);
}

// A link of ours to the device in a folder of ours: Qt names its lock file after the name it
// opens, so the stale one no longer stands in the way.
QString QtSerialBackend::aliasFor(const QString& device) {
#ifdef _WIN32
    return device;
#else
    if (aliasFolder_.isEmpty()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string pattern = (runtime != nullptr && *runtime != '\0'
                                   ? std::string(runtime)
                                   : QFile::encodeName(QDir::tempPath()).toStdString()) +
                              "/rx4480k-port-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            return device; // Qt's lock then refuses, as before
        }
        aliasFolder_ = QFile::decodeName(pattern.c_str());
    }
    const QString link = aliasFolder_ + QLatin1Char('/') + QFileInfo(device).fileName();
    QFile::remove(link);
    if (!QFile::link(QFileInfo(device).absoluteFilePath(), link)) {
        return device;
    }
    return link;
#endif
}

void QtSerialBackend::close() {
    watchAgain_.stop();
    readNotifier_ = nullptr;
    port_.close();
    port_.clearError();
}

bool QtSerialBackend::isOpen() const {
    return port_.isOpen();
}

CommError QtSerialBackend::configure(const LineSettings& settings) {
    if (!port_.isOpen()) {
        return CommError::PortNotOpen;
    }
    if (!apply(settings)) {
        const QString reason = port_.errorString();
        // Part may have been taken; go back to what was in force.
        apply(applied_);
        port_.clearError();
        setError(CommError::InvalidSettings, reason);
        threshold_ = 0;
        return CommError::InvalidSettings;
    }
    applied_ = settings;
    threshold_ = 0; // Qt wrote its own terminal settings back
    return CommError::None;
}

CommError QtSerialBackend::write(const QByteArray& bytes) {
    if (!port_.isOpen()) {
        return CommError::PortNotOpen;
    }
    if (bytes.isEmpty()) {
        return CommError::None;
    }
    QByteArray rest = bytes;
#ifndef _WIN32
    // Straight to the device while nothing waits in Qt's buffer: Qt's own write arms its write
    // notifier and wakes the event loop twice for an eight-byte request. What the device does
    // not take at once, and any failure, goes Qt's way as before.
    if (port_.bytesToWrite() == 0) {
        const ssize_t n =
            ::write(port_.handle(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (n == bytes.size()) {
            return CommError::None;
        }
        rest = n > 0 ? bytes.mid(n) : bytes;
    }
#endif
    const qint64 written = port_.write(rest);
    if (written != rest.size()) {
        setError(CommError::IoFailure, port_.errorString());
        return CommError::IoFailure;
    }
    // Start sending now rather than on the next event loop pass.
    port_.flush();
    return CommError::None;
}

void QtSerialBackend::discardInput() {
    if (port_.isOpen()) {
        port_.clear(QSerialPort::Input);
    }
}

void QtSerialBackend::discardOutput() {
    if (port_.isOpen()) {
        port_.clear(QSerialPort::Output);
    }
}

void QtSerialBackend::setReadThreshold(std::size_t bytes) {
#ifdef _WIN32
    Q_UNUSED(bytes);
#else
    // VMIN with VTIME 0: poll() reports the port readable only once that many bytes are in,
    // so the event loop wakes once for them. Qt's reads do not block (O_NONBLOCK) and take
    // whatever is there.
    const std::size_t vmin = std::clamp<std::size_t>(bytes, 1, 255);
    if (!port_.isOpen()) {
        return;
    }
    pauseWatch(vmin);
    if (vmin == threshold_) {
        return;
    }
    if (threshold_ == 0 && ::tcgetattr(port_.handle(), &terminal_) != 0) {
        return; // bytes keep coming piece by piece
    }
    terminal_.c_cc[VMIN] = static_cast<cc_t>(vmin);
    terminal_.c_cc[VTIME] = 0;
    threshold_ = ::tcsetattr(port_.handle(), TCSANOW, &terminal_) == 0 ? vmin : 0;
#endif
}

// A terminal wakes a reader's poll() at every byte that comes in, VMIN or not, only for poll()
// to find too few and sleep again: for a frame's rest, tens of wakes of the kernel's. Qt's read
// notifier is therefore left off until the last few characters are due at the line's rate.
void QtSerialBackend::pauseWatch(std::size_t bytes) {
    constexpr std::size_t kWatchedTail = 4;
    watchAgain_.stop();
    if (!readNotifier_) {
        const auto notifiers = port_.findChildren<QSocketNotifier*>();
        for (QSocketNotifier* notifier : notifiers) {
            if (notifier->type() == QSocketNotifier::Read) {
                readNotifier_ = notifier;
            }
        }
    }
    if (!readNotifier_) {
        return; // a Qt that keeps it elsewhere: woken at every byte, as before
    }
    readNotifier_->setEnabled(true);
    if (bytes <= 2 * kWatchedTail || applied_.baud <= 0) {
        return;
    }
    // The fewest bits a character can have: the watch starts again early rather than late.
    const double bits = 2.0 + applied_.dataBits;
    const auto early = std::chrono::microseconds(static_cast<long long>(
        static_cast<double>(bytes - kWatchedTail) * bits * 1e6 / applied_.baud));
    readNotifier_->setEnabled(false);
    watchAgain_.start(std::chrono::floor<std::chrono::milliseconds>(early));
}

void QtSerialBackend::collect() {
#ifndef _WIN32
    if (!port_.isOpen() || threshold_ <= 1) {
        return; // below a threshold of one nothing waits
    }
    // Below the threshold poll() does not report the bytes, so Qt will not read them: read
    // them here, past Qt's buffer, which onReadyRead() always leaves empty.
    watchAgain_.stop();
    if (readNotifier_) {
        readNotifier_->setEnabled(true);
    }
    char bytes[256];
    const ssize_t n = ::read(port_.handle(), bytes, sizeof bytes);
    if (n > 0) {
        emit received(QByteArray(bytes, static_cast<qsizetype>(n)));
    }
#endif
}

bool QtSerialBackend::apply(const LineSettings& settings) {
    return port_.setBaudRate(settings.baud) &&
           port_.setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits)) &&
           port_.setParity(toQt(settings.parity)) && port_.setStopBits(toQt(settings.stopBits));
}

void QtSerialBackend::onReadyRead() {
    const QByteArray bytes = port_.readAll();
    if (!bytes.isEmpty()) {
        emit received(bytes);
    }
}

void QtSerialBackend::onErrorOccurred(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError || opening_ || !port_.isOpen()) {
        return; // open() reads its error itself
    }
    // Qt 6.4 reports a read of zero bytes with whatever errno is left over: a pty whose master
    // closed gives an endless ReadError, a stale EAGAIN a ResourceError. Only the descriptor
    // itself tells whether the device is really gone.
    const bool lineError = error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                           error == QSerialPort::WriteError;
    const bool lost = lineError && (hungUp(port_) || !deviceExists(device_));
    const QString reason = port_.errorString();
    port_.clearError();
    if (lost) {
        setError(deviceExists(device_) ? CommError::IoFailure : CommError::NoSuchDevice, reason);
        port_.close();
        emit deviceLost();
        return;
    }
    if (error == QSerialPort::ResourceError) {
        // Qt stopped reading before telling us; start it again once its handler has returned.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (port_.isOpen()) {
                    port_.setReadBufferSize(port_.readBufferSize());
                }
            },
            Qt::QueuedConnection);
    }
    // Anything else, such as a pty refusing DTR/RTS, leaves the port usable.
}

} // namespace serial
