// The real termios backend on a pty pair made by socat: A is the tool's port, B the far
// end of the cable.
#include "serial/customrate.h"
#include "serial/mscomm.h"
#include "serial/qtpath.h"
#include "serial/termiosbackend.h"
#include "support/commerrortesting.h"
#include "support/ptypair.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace serial;

using transport::CommError;
using transport::LineSettings;

namespace {

// QByteArray carries its own length, so zero bytes inside a frame are copied like any others.
std::vector<std::uint8_t> bytesOf(const QByteArray& bytes) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The length is passed explicitly because received data may hold zero bytes, at which a plain C
// string would end.
QByteArray asBytes(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// Non-blocking file descriptor of a tty, closed on destruction.
class Tty {
public:
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK lets
    // readAvailable() return when nothing waits. Members are initialised in order of declaration,
    // so error_ takes errno after the open; fd_ must stay declared before it.
    explicit Tty(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)),
          error_(errno) {}
    ~Tty() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // given to another file.
    Tty(const Tty&) = delete;
    Tty& operator=(const Tty&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // errno means nothing after a successful open, so error_ counts only when fd_ is negative.
    int openError() const { return isOpen() ? 0 : error_; }

    // Reads until nothing is left. End of file, an error and an empty queue all end the loop
    // alike, so an empty result does not tell them apart.
    QByteArray readAvailable() {
        QByteArray all;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) {
                return all;
            }
            all.append(buffer, static_cast<qsizetype>(n));
        }
    }

    // A short write advances done and the rest is tried again; EAGAIN and EINTR also lead to
    // another try. The loop does not return to the event loop meanwhile, so the port under test
    // reads nothing until this is over.
    bool writeAll(const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::write(fd_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            }
            if (n > 0) {
                done += n;
            }
        }
        return true;
    }

private:
    int fd_;
    int error_;
};

} // namespace

// Each test gets its own temporary folder, socat pair and ports/com4 from init(). The tests drive
// the port through MSComm or a bare TermiosBackend, play the far end through peer_, and look at
// the line settings through probe_.
class PtyTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<PtyPair> socat_;
    // The far end of the cable, on B: what the port writes is read here, and what is written here
    // reaches the port.
    std::unique_ptr<Tty> peer_;
    // Opened before the tool's port: once that is open, only root could open the device.
    std::unique_ptr<Tty> probe_;
    // The paths in dir_ that socat is told to use for its two ends.
    QString a_;
    QString b_;

    // MSComm is given the temporary folder as the program's folder, so it finds the ports/comN
    // links made by link().
    std::filesystem::path exeDir() const { return toPath(dir_->path()); }
    // Follows the links down to the real device name. Qt returns an empty string when the target
    // does not exist, so this needs a running socat.
    QString device() const { return QFileInfo(a_).canonicalFilePath(); }

    // Port 4 becomes ports/com4. A failing QVERIFY in a helper leaves only the helper: the test is
    // marked as failed, but its next line still runs.
    void link(int port, const QString& target) {
        QVERIFY(QFile::link(target, dir_->filePath(QString("ports/com%1").arg(port))));
    }

    // The pty keeps one termios for all its descriptors, so a second one shows the settings.
    termios termiosOfPort() const {
        // If the read fails, the caller gets this zeroed struct and a warning, and its speed
        // comparison then fails.
        termios tio{};
        if (!probe_->isOpen() || ::tcgetattr(probe_->fd(), &tio) != 0) {
            qWarning("cannot read the termios of %s", qPrintable(device()));
        }
        return tio;
    }

    // Gives back an open port with the default settings, or null if either step fails, so callers
    // check the pointer before using it.
    std::unique_ptr<MSComm> openComm(int port = 4) {
        auto comm = std::make_unique<MSComm>(std::make_unique<TermiosBackend>(), exeDir());
        if (comm->setCommPort(port) != CommError::None ||
            comm->setPortOpen(true) != CommError::None) {
            return nullptr;
        }
        return comm;
    }

private slots:
    // Runs before every test and every data row. The order matters: socat must be up before A and
    // B can be opened or device() resolved, and the probe must be open before a test opens the
    // port.
    void init() {
        if (PtyPair::socat().isEmpty()) {
            QSKIP(PtyPair::kNoSocat);
        }
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        a_ = dir_->filePath("A");
        b_ = dir_->filePath("B");
        socat_ = std::make_unique<PtyPair>();
        QVERIFY2(socat_->start(a_, b_), qPrintable(socat_->errors()));
        QVERIFY(QDir(dir_->path()).mkdir("ports"));
        // com4 points to A and not to the device itself, so opening the port has to follow the
        // whole chain of links.
        link(4, a_);
        peer_ = std::make_unique<Tty>(b_);
        QVERIFY(peer_->isOpen());
        probe_ = std::make_unique<Tty>(device());
        QVERIFY(probe_->isOpen());
    }

    // Closes the descriptors before socat ends, prints socat's messages while the object still
    // exists, and removes the folder last because the links are in it. socat_ is null if init()
    // stopped early.
    void cleanup() {
        probe_.reset();
        peer_.reset();
        if (socat_) {
            socat_->kill();
            if (QTest::currentTestFailed()) {
                qInfo().noquote() << "socat said:" << socat_->errors();
            }
        }
        socat_.reset();
        dir_.reset();
    }

    void writesGoOutAndPiecesRaiseOneOnComm() {
        auto comm = openComm(4);
        QVERIFY(comm);
        QVERIFY(comm->PortOpen());
        // The port reports the resolved device, not the ports/com4 link it was opened through.
        QCOMPARE(QString::fromStdString(comm->device()), device());

        const QByteArray request = QByteArray::fromHex("01030000000C45CF");
        QCOMPARE(comm->Output(bytesOf(request)), CommError::None);
        QByteArray out;
        // The macro evaluates its expression again on each try, so the comma expression appends
        // whatever has come since; a request that arrives in pieces still adds up to the whole.
        QTRY_COMPARE((out += peer_->readAvailable(), out), request);

        // With a threshold of 6, the counts 2 and 4 must stay silent and the third pair, making 6,
        // raises the one event.
        QCOMPARE(comm->setRThreshold(6), CommError::None);
        QSignalSpy onComm(comm.get(), &MSComm::OnComm);
        QVERIFY(peer_->writeAll("ab"));
        // Waiting for each pair before sending the next keeps the pieces apart; sent together they
        // could arrive as one read and prove nothing about the threshold.
        QTRY_COMPARE(comm->InBufferCount(), 2);
        QVERIFY(peer_->writeAll("cd"));
        QTRY_COMPARE(comm->InBufferCount(), 4);
        QCOMPARE(onComm.count(), 0);
        QVERIFY(peer_->writeAll("ef"));
        QTRY_COMPARE(onComm.count(), 1);
        QCOMPARE(comm->CommEvent(), MSComm::kEvReceive);
        QCOMPARE(comm->InBufferCount(), 6);
        std::vector<std::uint8_t> got;
        QCOMPARE(comm->Input(got), CommError::None);
        QCOMPARE(asBytes(got), QByteArray("abcdef"));
    }

    // Reading must go on piece after piece (Qt 6.4 was reported to stall after an empty read).
    void receptionKeepsGoing() {
        auto comm = openComm(4);
        QVERIFY(comm);
        QByteArray sent;
        QByteArray received;
        for (int i = 0; i < 60; ++i) {
            // Lengths vary from piece to piece: i = 13 gives "13" seven times, 14 bytes.
            const QByteArray piece = QByteArray::number(i).repeated(1 + i % 7);
            QVERIFY(peer_->writeAll(piece));
            sent += piece;
            // Input() empties the buffer, so what waits there is everything sent minus everything
            // already taken.
            QTRY_COMPARE(comm->InBufferCount(), sent.size() - received.size());
            // True for i = 9, 19 and so on up to 59, so the buffer has been emptied when the burst
            // begins.
            if (i % 10 == 9) {
                std::vector<std::uint8_t> got;
                QCOMPARE(comm->Input(got), CommError::None);
                received += asBytes(got);
                // And the other way, between pieces.
                QCOMPARE(comm->Output(bytesOf("x")), CommError::None);
                QByteArray echoed;
                QTRY_COMPARE((echoed += peer_->readAvailable(), echoed), QByteArray("x"));
            }
        }
        QByteArray burst(3000, '\0');
        for (qsizetype i = 0; i < burst.size(); ++i) {
            // 7 and 256 share no factor, so the 3000 bytes run through all 256 values. Zero,
            // carriage return and the XON and XOFF codes are among them, and a line not in raw
            // mode would alter or swallow some.
            burst[i] = static_cast<char>(i * 7);
        }
        QVERIFY(peer_->writeAll(burst));
        sent += burst;
        QTRY_COMPARE(comm->InBufferCount(), sent.size() - received.size());
        std::vector<std::uint8_t> got;
        QCOMPARE(comm->Input(got), CommError::None);
        received += asBytes(got);
        QCOMPARE(received, sent);
    }

    // Another reader on the same pty takes the bytes between the poll and Qt's read, so Qt
    // reads nothing; with EAGAIN left in errno (as the GUI's own sockets leave it) Qt 6.4 calls
    // that a ResourceError and stops reading. The port must stay open and keep receiving.
    void emptyReadsNeitherStallNorClose() {
        // Has to be opened before the port, which shuts out later opens by anyone but root.
        Tty thief(device());
        if (!thief.isOpen()) {
            QSKIP("cannot open the port a second time (not root?)");
        }
        int stolen = 0;
        bool stealing = true;
        // Made before the port's own notifier, so that it is served first in a poll round.
        QSocketNotifier notifier(thief.fd(), QSocketNotifier::Read);
        connect(&notifier, &QSocketNotifier::activated, this, [&] {
            if (stealing) {
                stolen += int(thief.readAvailable().size());
                errno = EAGAIN;
            }
        });
        auto comm = openComm(4);
        QVERIFY(comm);
        for (int i = 1; i <= 40; ++i) {
            QVERIFY(peer_->writeAll("s"));
            // Each byte goes either to the thief or to the port, so only the sum is certain: after
            // three bytes it may be 2 stolen and 1 received.
            QTRY_COMPARE(stolen + comm->InBufferCount(), i);
        }
        if (stolen == 0) {
            QSKIP("the event loop always served the port first; no empty read happened");
        }
        stealing = false;
        notifier.setEnabled(false);
        QVERIFY(comm->PortOpen());
        // Clears the bytes the port won during the contest, so that the count of 5 below can only
        // be "after".
        QCOMPARE(comm->setInBufferCount(0), CommError::None);
        QVERIFY(peer_->writeAll("after"));
        QTRY_COMPARE(comm->InBufferCount(), 5);
        QVERIFY(comm->PortOpen());
        std::vector<std::uint8_t> got;
        QCOMPARE(comm->Input(got), CommError::None);
        QCOMPARE(asBytes(got), QByteArray("after"));
    }

    // Ptys keep the rate and the stop bits; the kernel pins them to 8 data bits, no parity.
    void settingsReachTheDevice_data() {
        // The speed column holds the B constant as termios stores it, which on Linux is a code and
        // not the rate in baud.
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("speed");
        QTest::addColumn<bool>("twoStop");
        QTest::newRow("19200,N,8,1") << "19200,N,8,1" << int(B19200) << false;
        QTest::newRow("38400,N,8,2") << "38400,N,8,2" << int(B38400) << true;
        // The small n shows that the parity letter is taken in either case.
        QTest::newRow("115200,n,8,1") << "115200,n,8,1" << int(B115200) << false;
        QTest::newRow("1200,N,8,2") << "1200,N,8,2" << int(B1200) << true;
    }
    void settingsReachTheDevice() {
        QFETCH(QString, settings);
        QFETCH(int, speed);
        QFETCH(bool, twoStop);
        auto comm = openComm(4);
        QVERIFY(comm);
        QCOMPARE(comm->setSettings(settings.toStdString()), CommError::None);
        const termios tio = termiosOfPort();
        QCOMPARE(int(::cfgetospeed(&tio)), speed);
        QCOMPARE(int(::cfgetispeed(&tio)), speed);
        QCOMPARE((tio.c_cflag & CSTOPB) != 0, twoStop);
        QCOMPARE(int(tio.c_cflag & CSIZE), int(CS8));
        // Neither parity nor hardware flow control may be on; the next check says the same of
        // XON/XOFF.
        QCOMPARE(int(tio.c_cflag & (PARENB | CRTSCTS)), 0);
        QCOMPARE(int(tio.c_iflag & (IXON | IXOFF)), 0);
        // The same holds when the settings come before the open.
        comm.reset();
        // The first port has been closed by the reset, so its device is free. On a closed port
        // setSettings() only keeps the values, and setPortOpen() applies them.
        MSComm again(std::make_unique<TermiosBackend>(), exeDir());
        QCOMPARE(again.setSettings(settings.toStdString()), CommError::None);
        QCOMPARE(again.setCommPort(4), CommError::None);
        QCOMPARE(again.setPortOpen(true), CommError::None);
        const termios reopened = termiosOfPort();
        QCOMPARE(int(::cfgetospeed(&reopened)), speed);
        QCOMPARE((reopened.c_cflag & CSTOPB) != 0, twoStop);
    }

    // A rate without a B constant goes through termios2.
    void customRateReachesTheDevice() {
        auto comm = openComm(4);
        QVERIFY(comm);
        QCOMPARE(comm->setSettings("250000,N,8,1"), CommError::None);
        QCOMPARE(currentRate(probe_->fd()), 250000);
        // Going back to a standard rate must undo the custom one. The B9600 check below shows that
        // the ordinary speed code is in place again, not just a matching number.
        QCOMPARE(comm->setSettings("9600,N,8,1"), CommError::None);
        QCOMPARE(currentRate(probe_->fd()), 9600);
        const termios tio = termiosOfPort();
        QCOMPARE(int(::cfgetospeed(&tio)), int(B9600));
    }

    void refusedSettingsLeaveThePortAsItWas() {
        auto comm = openComm(4);
        QVERIFY(comm);
        QCOMPARE(comm->setSettings("19200,N,8,1"), CommError::None);
        // Only the parity and the 7 data bits are beyond a pty; 38400 and two stop bits it would
        // accept.
        const CommError error = comm->setSettings("38400,E,7,2");
        if (error == CommError::None) {
            QSKIP("this kernel's ptys take 7 data bits and parity");
        }
        QCOMPARE(error, CommError::InvalidSettings);
        QCOMPARE(comm->Settings(), std::string("19200,N,8,1"));
        QVERIFY(comm->PortOpen());
        const termios tio = termiosOfPort();
        // The old speed and the single stop bit show that the acceptable half of the refused
        // settings was not left on the device.
        QCOMPARE(int(::cfgetospeed(&tio)), int(B19200));
        QCOMPARE(int(tio.c_cflag & CSTOPB), 0);
        QVERIFY(peer_->writeAll("still"));
        QTRY_COMPARE(comm->InBufferCount(), 5);

        // Opening with them fails cleanly.
        comm.reset();
        MSComm other(std::make_unique<TermiosBackend>(), exeDir());
        // Nothing is refused while the port is closed, because only the device can tell; the open
        // reports it instead. The same object opens once its settings are changed.
        QCOMPARE(other.setSettings("38400,E,7,2"), CommError::None);
        QCOMPARE(other.setCommPort(4), CommError::None);
        QCOMPARE(other.setPortOpen(true), CommError::InvalidSettings);
        QVERIFY(!other.PortOpen());
        QCOMPARE(other.setSettings("38400,N,8,1"), CommError::None);
        QCOMPARE(other.setPortOpen(true), CommError::None);
    }

    void portHeldByAnotherProcessIsRefused() {
        link(5, a_); // a second name for the same device
        QProcess holder;
        // The helper program opens the device, prints "ready", and holds it until its standard
        // input is closed.
        holder.start(RX_HOLD_PORT, {device()});
        QVERIFY2(holder.waitForStarted(10000), qPrintable(holder.errorString()));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += holder.readAllStandardOutput(), said.contains("\n")),
                                 10000);
        QCOMPARE(said, QByteArray("ready\n"));

        // Both numbers lead to one device, so the refusal must follow the device and not the
        // link's name.
        for (const int port : {4, 5}) {
            MSComm comm(std::make_unique<TermiosBackend>(), exeDir());
            QCOMPARE(comm.setCommPort(port), CommError::None);
            QCOMPARE(comm.setPortOpen(true), CommError::PortInUse);
            QVERIFY(!comm.PortOpen());
            QCOMPARE(comm.Output(bytesOf("x")), CommError::PortNotOpen);
        }

        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.exitCode(), 0);
        auto comm = openComm(5);
        QVERIFY(comm);
        QVERIFY(comm->PortOpen());
    }

    // A program that locks the device with flock, as pyserial's exclusive mode does.
    void portLockedByAnotherProgramIsRefused() {
        Tty other(device());
        QVERIFY(other.isOpen());
        // flock belongs to the open file description, so this lock stands against the backend's
        // own open even within one process.
        QCOMPARE(::flock(other.fd(), LOCK_EX | LOCK_NB), 0);
        MSComm comm(std::make_unique<TermiosBackend>(), exeDir());
        QCOMPARE(comm.setCommPort(4), CommError::None);
        QCOMPARE(comm.setPortOpen(true), CommError::PortInUse);
        QVERIFY(!comm.PortOpen());

        QCOMPARE(::flock(other.fd(), LOCK_UN), 0);
        QCOMPARE(comm.setPortOpen(true), CommError::None);
    }

    // Another program's exclusive mode (TIOCEXCL) stays in force after our open, whether that
    // fails on its flock or, for root, succeeds; it is not ours to end.
    void anotherProgramsExclusiveModeStays() {
        Tty other(device());
        QVERIFY(other.isOpen());
        QCOMPARE(::ioctl(other.fd(), TIOCEXCL), 0);
        // A failing ioctl counts as not exclusive, so the checks below cannot pass by accident.
        const auto excluded = [&other] {
            int on = 0;
            return ::ioctl(other.fd(), TIOCGEXCL, &on) == 0 && on != 0;
        };
        // With the lock held even root is refused, which exercises the failing open; unlocking
        // later leaves only the exclusive mode in the way.
        QCOMPARE(::flock(other.fd(), LOCK_EX | LOCK_NB), 0);
        MSComm comm(std::make_unique<TermiosBackend>(), exeDir());
        QCOMPARE(comm.setCommPort(4), CommError::None);
        QCOMPARE(comm.setPortOpen(true), CommError::PortInUse);
        QVERIFY(excluded());

        QCOMPARE(::flock(other.fd(), LOCK_UN), 0);
        const CommError opened = comm.setPortOpen(true);
        QCOMPARE(opened, ::geteuid() == 0 ? CommError::None : CommError::PortInUse);
        // Closing a port that is not open also gives None, so this line fits both outcomes of the
        // open above.
        QCOMPARE(comm.setPortOpen(false), CommError::None);
        QVERIFY(excluded());
    }

    // While the tool holds the port: a program taking Qt's lock file is refused, root or not;
    // any other is refused the device (TIOCEXCL) unless it is root, and then its flock fails.
    void portWeHoldKeepsOthersOff() {
        auto comm = openComm(4);
        QVERIFY(comm);
        QProcess holder;
        holder.start(RX_HOLD_PORT, {device()});
        QVERIFY2(holder.waitForStarted(10000), qPrintable(holder.errorString()));
        // The helper is refused at once and ends by itself, so its input need not be closed here.
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.exitCode(), 1);
        QCOMPARE(holder.readAllStandardOutput().trimmed(),
                 QByteArray("failed 2 Permission error while locking the device"));

        Tty other(device());
        if (::geteuid() != 0) {
            QVERIFY(!other.isOpen());
            QCOMPARE(other.openError(), EBUSY);
        } else {
            QVERIFY(other.isOpen());
            QCOMPARE(::flock(other.fd(), LOCK_EX | LOCK_NB), -1);
            QCOMPARE(errno, EWOULDBLOCK);
        }

        // Closed, the port is free for the next one.
        comm.reset();
        QProcess next;
        next.start(RX_HOLD_PORT, {device()});
        QVERIFY(next.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(next.canReadLine(), 10000);
        QCOMPARE(next.readLine(), QByteArray("ready\n"));
        next.closeWriteChannel();
        QVERIFY(next.waitForFinished(10000));
        QCOMPARE(next.exitCode(), 0);
    }

    void missingDeviceIsNoSuchDevice() {
        // The link exists but its target does not, so the failure comes from the device and not
        // from an unknown port number.
        link(6, dir_->filePath("gone"));
        MSComm comm(std::make_unique<TermiosBackend>(), exeDir());
        QCOMPARE(comm.setCommPort(6), CommError::None);
        QCOMPARE(comm.setPortOpen(true), CommError::NoSuchDevice);
        QVERIFY(!comm.PortOpen());
        QCOMPARE(QString::fromStdString(comm.device()), dir_->filePath("gone"));

        TermiosBackend backend;
        // The same answer from the backend alone, given a path with no link in between.
        QCOMPARE(backend.open(dir_->filePath("no-such-tty"), LineSettings{}),
                 CommError::NoSuchDevice);
        QVERIFY(!backend.isOpen());
    }

    void backendRefusesWhatNeedsAnOpenPort() {
        TermiosBackend backend;
        QCOMPARE(backend.write("x"), CommError::PortNotOpen);
        QCOMPARE(backend.configure(LineSettings{}), CommError::PortNotOpen);
        // On a closed backend these three calls must simply do nothing; the open that follows
        // shows that they left it usable.
        backend.discardInput();
        backend.discardOutput();
        backend.close();
        QCOMPARE(backend.open(device(), LineSettings{}), CommError::None);
        // A second open is refused without disturbing the first.
        QCOMPARE(backend.open(device(), LineSettings{}), CommError::PortAlreadyOpen);
        QVERIFY(backend.isOpen());
        // Our lock names us, as Qt's own lock does, and goes with the port.
        const std::optional<LockFile> lock =
            readLockFile(QFile::encodeName(device()).toStdString());
        QVERIFY(lock && lock->content);
        QCOMPARE(lock->content->pid, QCoreApplication::applicationPid());
        QCOMPARE(lock->holder, LockHolder::Live);
        backend.close();
        QVERIFY(!backend.isOpen());
        // The path was read while the lock existed, so it can show afterwards that close() removed
        // the file.
        QVERIFY(!QFile::exists(QString::fromStdString(lock->path)));
        QCOMPARE(backend.write("x"), CommError::PortNotOpen);
    }

    // A pty's driver has no RS-485 mode: asked for, it is said once, naming the device and the
    // kernel's words, and the port works without it.
    void rs485WhereTheDriverHasNone() {
        TermiosBackend backend(nullptr, Rs485{true, true, std::chrono::milliseconds(1), {}});
        // Attached before the open, because the notice is sent while opening.
        QSignalSpy notices(&backend, &SerialBackend::notice);
        QCOMPARE(backend.open(device(), LineSettings{}), CommError::None);
        QCOMPARE(notices.size(), 1);
        const QString notice = notices.at(0).at(0).toString();
        QVERIFY2(notice.startsWith("the driver of " + device() +
                                   " has no RS-485 mode (TIOCSRS485: " + qt_error_string(ENOTTY) +
                                   ")"),
                 qPrintable(notice));
        QCOMPARE(backend.write("x"), CommError::None);
        QByteArray out;
        QTRY_COMPARE((out += peer_->readAvailable(), out), QByteArray("x"));
        backend.close();
        QCOMPARE(backend.open(device(), LineSettings{}), CommError::None);
        // Still one: the notice is given once per backend, not once per open.
        QCOMPARE(notices.size(), 1);
    }

    void discardDropsWaitingInput() {
        auto comm = openComm(4);
        QVERIFY(comm);
        QVERIFY(peer_->writeAll("old"));
        // The bytes must have arrived before the discard, or "old" could turn up after it and mix
        // with "new".
        QTRY_COMPARE(comm->InBufferCount(), 3);
        QCOMPARE(comm->setInBufferCount(0), CommError::None);
        QCOMPARE(comm->InBufferCount(), 0);
        QVERIFY(peer_->writeAll("new"));
        QTRY_COMPARE(comm->InBufferCount(), 3);
        std::vector<std::uint8_t> got;
        QCOMPARE(comm->Input(got), CommError::None);
        QCOMPARE(asBytes(got), QByteArray("new"));
    }

    void socatGoneClosesThePort() {
        auto backend = std::make_unique<TermiosBackend>();
        // Set up before the backend is moved into MSComm; the object itself stays where it is, so
        // the spy keeps working.
        QSignalSpy lost(backend.get(), &SerialBackend::deviceLost);
        MSComm comm(std::move(backend), exeDir());
        // With a threshold of 1 any received byte would raise OnComm, so the zero count below
        // shows that losing the device is not reported as reception.
        QCOMPARE(comm.setRThreshold(1), CommError::None);
        QCOMPARE(comm.setCommPort(4), CommError::None);
        QCOMPARE(comm.setPortOpen(true), CommError::None);
        QSignalSpy onComm(&comm, &MSComm::OnComm);

        QVERIFY(socat_->kill());
        QTRY_VERIFY_WITH_TIMEOUT(!comm.PortOpen(), 10000);
        QCOMPARE(lost.count(), 1);
        QCOMPARE(onComm.count(), 0);
        QCOMPARE(comm.Output(bytesOf("x")), CommError::PortNotOpen);
        QCOMPARE(comm.setPortOpen(false), CommError::None);
        // Any error will do here; what matters is that the port does not open without its device.
        QVERIFY(comm.setPortOpen(true) != CommError::None);
        QVERIFY(!comm.PortOpen());
    }
};

// Provides a QCoreApplication, whose event loop the notifiers and processes need, without asking
// for a display.
QTEST_GUILESS_MAIN(PtyTest)
#include "pty_test.moc"
