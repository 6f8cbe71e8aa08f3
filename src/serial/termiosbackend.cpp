#include "serial/termiosbackend.h"

#include "serial/customrate.h"
#include "serial/qtpath.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace serial {

using transport::CommError;
using transport::formatLineSettings;
using transport::LineSettings;
using transport::Parity;
using transport::StopBits;

namespace {

const QString kAnyway = QStringLiteral("; the port is opened all the same, in the kernel's "
                                       "exclusive mode (TIOCEXCL) and under flock");

QString systemWords(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString text(const std::string& words) {
    return QString::fromStdString(words);
}

bool deviceExists(const QString& device) {
    std::error_code ec;
    return std::filesystem::exists(toPath(device), ec);
}

// The rates termios names with a constant; any other goes through termios2.
std::optional<speed_t> standardRate(int baud) {
    static constexpr std::array<std::pair<int, speed_t>, 30> kRates{{
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    }};
    for (const auto& [rate, constant] : kRates) {
        if (rate == baud) {
            return constant;
        }
    }
    return std::nullopt;
}

constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

// The framing bits of c_cflag for the settings; nothing for what the line cannot do.
std::optional<tcflag_t> framing(const LineSettings& settings) {
    static constexpr std::array<tcflag_t, 4> kSizes{CS5, CS6, CS7, CS8};
    if (settings.dataBits < 5 || settings.dataBits > 8 ||
        settings.stopBits == StopBits::OneAndHalf) {
        return std::nullopt;
    }
    tcflag_t flags = kSizes[static_cast<std::size_t>(settings.dataBits - 5)];
    flags |= settings.stopBits == StopBits::Two ? CSTOPB : 0;
    switch (settings.parity) {
    case Parity::None:
        break;
    case Parity::Even:
        flags |= PARENB;
        break;
    case Parity::Odd:
        flags |= PARENB | PARODD;
        break;
    case Parity::Mark:
        flags |= PARENB | CMSPAR | PARODD;
        break;
    case Parity::Space:
        flags |= PARENB | CMSPAR;
        break;
    }
    return flags;
}

} // namespace

TermiosBackend::TermiosBackend(QObject* parent, Rs485 rs485)
    : SerialBackend(parent), rs485_(rs485) {
    watchAgain_.setSingleShot(true);
    watchAgain_.setTimerType(Qt::PreciseTimer);
    connect(&watchAgain_, &QTimer::timeout, this, [this] {
        if (reader_) {
            reader_->setEnabled(true);
        }
    });
}

TermiosBackend::~TermiosBackend() {
    shut();
}

CommError TermiosBackend::refuse(CommError error, const QString& reason,
                                 std::optional<LockFile> lock) {
    setError(error, reason, std::move(lock));
    return error;
}

void TermiosBackend::noticeOnce(const QString& words) {
    if (!noticed_.contains(words)) {
        noticed_.append(words);
        emit notice(words);
    }
}

CommError TermiosBackend::open(const QString& device, const LineSettings& settings) {
    if (isOpen()) {
        return CommError::PortAlreadyOpen;
    }
    device_ = device;
    const QByteArray name = QFile::encodeName(device);
    const std::string path(name.constData(), static_cast<std::size_t>(name.size()));
    if (!lock(path)) {
        return error();
    }
    if (const CommError failed = openDevice(path); failed != CommError::None) {
        shut();
        return failed;
    }
    if (const QString refused = apply(settings); !refused.isEmpty()) {
        shut();
        return refuse(CommError::InvalidSettings, refused);
    }
    applied_ = settings;
    turnAround();
    reader_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(reader_, &QSocketNotifier::activated, this, &TermiosBackend::readAvailable);
    writer_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    writer_->setEnabled(false);
    connect(writer_, &QSocketNotifier::activated, this, &TermiosBackend::writePending);
    clearError();
    return CommError::None;
}

bool TermiosBackend::lock(const std::string& device) {
    const std::string path = lockFilePath(device);
    if (path.empty() || inTempFolder(path)) {
        setError(CommError::NoLockFolder,
                 QStringLiteral("/run/lock may not be written here, and a lock file in /tmp "
                                "would keep no other program off the line"));
        return false;
    }
    // Twice: a lock that another program took between our look and ours is judged too.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (const std::optional<LockFile> found = readLockFile(device)) {
            if (!judged(*found)) {
                return false;
            }
            std::error_code ec;
            if (std::filesystem::exists(std::filesystem::symlink_status(found->path, ec))) {
                return true; // passed, not taken
            }
        }
        const TakenLock taken = takeLockFile(path, ownLock());
        if (taken.taken) {
            lockPath_ = path;
            return true;
        }
        if (!taken.other) {
            setError(CommError::NoLockFolder, QStringLiteral("the lock file ") + text(path) +
                                                  QStringLiteral(" cannot be made (") +
                                                  text(taken.error) + QStringLiteral(")"));
            return false;
        }
    }
    setError(CommError::PortInUse, QStringLiteral("the lock file ") + text(path) +
                                       QStringLiteral(" is taken and given up again and again"));
    return false;
}

// What a lock file found in the way means: false when it keeps the port closed. A stale one
// is removed where we may; one that names no process, or may not be removed, is passed.
bool TermiosBackend::judged(const LockFile& found) {
    const QString file = text(describeLock(found));
    switch (found.holder) {
    case LockHolder::Live:
        // "..., which runs picocom" says it already, where the file names no program.
        setError(CommError::PortInUse,
                 QStringLiteral("the lock file ") + file +
                     (found.content->app.empty() && !found.running.empty()
                          ? QString()
                          : QStringLiteral(", which is running")),
                 found);
        return false;
    case LockHolder::OtherHost:
        setError(CommError::PortInUse,
                 QStringLiteral("the lock file ") + file +
                     QStringLiteral(", another machine, which this one cannot ask whether it "
                                    "still runs"),
                 found);
        return false;
    case LockHolder::Unknown:
        noticeOnce(found.unreadable.empty()
                       ? QStringLiteral("the lock file ") + file +
                             QStringLiteral(", is garbage: its first line is no PID") + kAnyway
                       : QStringLiteral("the lock file ") + text(found.path) +
                             QStringLiteral(" (owner ") + text(found.owner) +
                             QStringLiteral(") cannot be read (") + text(found.unreadable) +
                             QStringLiteral(")") + kAnyway);
        return true;
    case LockHolder::Stale:
        break;
    }
    std::error_code ec;
    std::filesystem::remove(found.path, ec);
    if (!ec) {
        noticeOnce(QStringLiteral("removed the stale lock file ") + file +
                   QStringLiteral(", which is gone"));
        return true;
    }
    noticeOnce(QStringLiteral("the stale lock file ") + file +
               QStringLiteral(", which is gone, cannot be removed here (") + text(ec.message()) +
               QStringLiteral(")") + kAnyway);
    return true;
}

CommError TermiosBackend::openDevice(const std::string& device) {
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        const int failure = errno;
        switch (failure) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return refuse(CommError::NoSuchDevice, systemWords(failure));
        case EACCES:
        case EPERM:
            return refuse(CommError::PermissionDenied, systemWords(failure));
        case EBUSY: // another program's TIOCEXCL
            return refuse(CommError::PortInUse, systemWords(failure));
        default:
            return refuse(deviceExists(device_) ? CommError::IoFailure : CommError::NoSuchDevice,
                          systemWords(failure));
        }
    }
    if (::tcgetattr(fd_, &original_) != 0) {
        const int failure = errno;
        return refuse(failure == ENOTTY ? CommError::NotATty : CommError::IoFailure,
                      systemWords(failure));
    }
    terminal_ = original_;
    // Programs that lock the device itself with flock (pyserial's exclusive mode) keep us off
    // theirs and are kept off ours, root or not; TIOCEXCL keeps off every other but root.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        return refuse(CommError::PortInUse, QStringLiteral("locked by another program (flock): ") +
                                                systemWords(EWOULDBLOCK));
    }
    // Another program's exclusive mode (root got past it) is that program's to end, not ours.
    int excluded = 0;
    const bool theirs = ::ioctl(fd_, TIOCGEXCL, &excluded) == 0 && excluded != 0;
    exclusive_ = !theirs && ::ioctl(fd_, TIOCEXCL) == 0;
    return CommError::None;
}

QString TermiosBackend::apply(const LineSettings& settings) {
    const std::optional<tcflag_t> flags = framing(settings);
    const QString refused =
        QStringLiteral("the device does not take ") + text(formatLineSettings(settings));
    if (!flags || settings.baud <= 0) {
        return refused;
    }
    termios tio = terminal_;
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY | INPCK);
    tio.c_iflag |= settings.parity == Parity::None ? 0 : INPCK;
    tio.c_cflag &= ~static_cast<tcflag_t>(kFraming | CRTSCTS);
    tio.c_cflag |= *flags | CLOCAL | CREAD;
    // VTIME 0 with VMIN at least 1: a read that finds nothing says EAGAIN rather than 0, which
    // is kept for a device that hung up.
    tio.c_cc[VTIME] = 0;
    tio.c_cc[VMIN] = static_cast<cc_t>(threshold_);
    const std::optional<speed_t> rate = standardRate(settings.baud);
    if (rate) {
        ::cfsetispeed(&tio, *rate);
        ::cfsetospeed(&tio, *rate);
    }
    termios got{};
    const bool taken = ::tcsetattr(fd_, TCSANOW, &tio) == 0 &&
                       (rate || setCustomRate(fd_, settings.baud)) && ::tcgetattr(fd_, &got) == 0 &&
                       (got.c_cflag & kFraming) == *flags;
    // A rate of its own the driver may round to what its divider makes (FTDI, CH340).
    const int running = rate ? currentRate(fd_) : 0;
    if (!taken || (running != 0 && running != settings.baud)) {
        ::tcsetattr(fd_, TCSANOW, &terminal_); // back to what was in force
        if (applied_.baud > 0 && !standardRate(applied_.baud)) {
            setCustomRate(fd_, applied_.baud);
        }
        return refused;
    }
    terminal_ = got;
    return {};
}

// The kernel's RS-485 mode, where the driver has it; where not, said once, and the port is
// used as it is (an adapter that turns the line around by itself works so).
void TermiosBackend::turnAround() {
    if (!rs485_.enabled) {
        return;
    }
    serial_rs485 mode{};
    int failure = 0;
    if (::ioctl(fd_, TIOCGRS485, &mode) != 0) {
        failure = errno;
    } else {
        const serial_rs485 before = mode;
        const std::uint32_t rts =
            rs485_.rtsHighOnSend ? SER_RS485_RTS_ON_SEND : SER_RS485_RTS_AFTER_SEND;
        mode.flags &= ~static_cast<std::uint32_t>(SER_RS485_RTS_ON_SEND | SER_RS485_RTS_AFTER_SEND |
                                                  SER_RS485_RX_DURING_TX);
        mode.flags |= SER_RS485_ENABLED | rts;
        mode.delay_rts_before_send = static_cast<std::uint32_t>(rs485_.before.count());
        mode.delay_rts_after_send = static_cast<std::uint32_t>(rs485_.after.count());
        if (::ioctl(fd_, TIOCSRS485, &mode) != 0) {
            failure = errno;
        } else {
            originalRs485_ = std::make_unique<serial_rs485>(before);
            return;
        }
    }
    noticeOnce(QStringLiteral("the driver of ") + device_ +
               QStringLiteral(" has no RS-485 mode (TIOCSRS485: ") + systemWords(failure) +
               QStringLiteral("): the port is used without it, and an adapter that needs RTS "
                              "to send will not be heard; one that turns the line around by "
                              "itself needs no --rs485"));
}

// Off at once, gone later: shut() may run in a notifier's own signal.
void TermiosBackend::drop(QSocketNotifier*& notifier) {
    if (notifier != nullptr) {
        notifier->setEnabled(false);
        notifier->disconnect(this);
        notifier->deleteLater();
        notifier = nullptr;
    }
}

void TermiosBackend::shut() {
    watchAgain_.stop();
    drop(reader_);
    drop(writer_);
    pending_.clear();
    if (fd_ >= 0) {
        if (originalRs485_) {
            ::ioctl(fd_, TIOCSRS485, originalRs485_.get());
        }
        ::tcsetattr(fd_, TCSANOW, &original_);
        if (exclusive_) {
            ::ioctl(fd_, TIOCNXCL);
        }
        ::close(fd_); // and the flock with it
        fd_ = -1;
    }
    exclusive_ = false;
    originalRs485_.reset();
    threshold_ = 1;
    applied_ = LineSettings{};
    if (!lockPath_.empty()) {
        releaseLockFile(lockPath_, ::getpid());
        lockPath_.clear();
    }
}

void TermiosBackend::close() {
    shut();
}

CommError TermiosBackend::configure(const LineSettings& settings) {
    if (!isOpen()) {
        return CommError::PortNotOpen;
    }
    if (const QString refused = apply(settings); !refused.isEmpty()) {
        return refuse(CommError::InvalidSettings, refused);
    }
    applied_ = settings;
    return CommError::None;
}

CommError TermiosBackend::write(const QByteArray& bytes) {
    if (!isOpen()) {
        return CommError::PortNotOpen;
    }
    if (!pending_.isEmpty()) {
        pending_ += bytes; // after what waits, in order
        return CommError::None;
    }
    const ssize_t n = ::write(fd_, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return refuse(CommError::IoFailure, systemWords(errno));
    }
    if (n < bytes.size()) {
        pending_ = bytes.mid(std::max<qsizetype>(n, 0));
        writer_->setEnabled(true);
    }
    return CommError::None;
}

void TermiosBackend::writePending() {
    const ssize_t n = ::write(fd_, pending_.constData(), static_cast<std::size_t>(pending_.size()));
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
        lose(errno);
        return;
    }
    pending_.remove(0, std::max<qsizetype>(n, 0));
    writer_->setEnabled(!pending_.isEmpty());
}

void TermiosBackend::discardInput() {
    if (isOpen()) {
        ::tcflush(fd_, TCIFLUSH);
    }
}

void TermiosBackend::discardOutput() {
    if (isOpen()) {
        ::tcflush(fd_, TCOFLUSH);
        pending_.clear();
        writer_->setEnabled(false);
    }
}

void TermiosBackend::readAvailable() {
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<qsizetype>(n));
            if (static_cast<std::size_t>(n) < sizeof buffer) {
                break; // all the driver held: a further read would only say EAGAIN
            }
            continue;
        }
        const int failure = n == 0 ? EIO : errno;
        if (n < 0 && (failure == EAGAIN || failure == EINTR)) {
            break;
        }
        // A read of nothing at VMIN 1 or more, or an error: the device hung up (a pty whose
        // other end closed, an adapter unplugged). What came before it still goes up.
        if (!bytes.isEmpty()) {
            emit received(bytes);
        }
        lose(failure);
        return;
    }
    if (!bytes.isEmpty()) {
        emit received(bytes);
    }
}

void TermiosBackend::lose(int failure) {
    if (!isOpen()) {
        return; // a handler of received() closed it
    }
    const CommError error = deviceExists(device_) ? CommError::IoFailure : CommError::NoSuchDevice;
    shut();
    setError(error, systemWords(failure));
    emit deviceLost();
}

void TermiosBackend::setReadThreshold(std::size_t bytes) {
    // VMIN with VTIME 0: poll() reports the port readable only once that many bytes are in,
    // so the event loop wakes once for them. Our reads do not block (O_NONBLOCK) and take
    // whatever is there.
    const std::size_t vmin = std::clamp<std::size_t>(bytes, 1, 255);
    if (!isOpen()) {
        return;
    }
    pauseWatch(vmin);
    if (vmin == threshold_) {
        return;
    }
    termios tio = terminal_;
    tio.c_cc[VMIN] = static_cast<cc_t>(vmin);
    if (::tcsetattr(fd_, TCSANOW, &tio) == 0) {
        terminal_ = tio;
        threshold_ = vmin;
    }
}

// A terminal wakes a reader's poll() at every byte that comes in, VMIN or not, only for poll()
// to find too few and sleep again: for a frame's rest, tens of wakes of the kernel's. The read
// notifier is therefore left off until the last few characters are due at the line's rate.
void TermiosBackend::pauseWatch(std::size_t bytes) {
    constexpr std::size_t kWatchedTail = 4;
    watchAgain_.stop();
    if (reader_ == nullptr) {
        return;
    }
    reader_->setEnabled(true);
    if (bytes <= 2 * kWatchedTail || applied_.baud <= 0) {
        return;
    }
    // The fewest bits a character can have: the watch starts again early rather than late.
    const double bits = 2.0 + applied_.dataBits;
    const auto early = std::chrono::microseconds(static_cast<long long>(
        static_cast<double>(bytes - kWatchedTail) * bits * 1e6 / applied_.baud));
    reader_->setEnabled(false);
    watchAgain_.start(std::chrono::floor<std::chrono::milliseconds>(early));
}

void TermiosBackend::collect() {
    if (!isOpen() || threshold_ <= 1) {
        return; // below a threshold of one nothing waits
    }
    // Below the threshold poll() does not report the bytes: read them here.
    watchAgain_.stop();
    reader_->setEnabled(true);
    readAvailable();
}

} // namespace serial
