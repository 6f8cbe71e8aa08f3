/*
 * Opens ports through the real termios backend and checks what a refused or lost port reports: the
 * error code, the system's words and the explanation built from them. One temporary folder plays
 * the program's folder. A test links ports/comN in it to a file that is no terminal, to a missing
 * target or to one end of a pty pair run by socat, then opens port N through MSComm; the garbage
 * lock test opens the backend directly. The folder outlives the single tests, so they share it by
 * using different port numbers and pty names. Tests that need a pty skip when socat is missing.
 */
#include "serial/mscomm.h"
#include "serial/portproblem.h"
#include "serial/termiosbackend.h"
#include "support/commerrortesting.h"
#include "support/ptypair.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace serial;

using transport::CommError;
using transport::LineSettings;

// The real backend tells why a port did not open: a code, the system's words, and from them
// the explanation the operator reads.
class OpenReasonTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Goes both to MSComm, which finds ports/comN under it, and to explain, which names that link
    // in its text.
    std::filesystem::path exeDir() const { return dir_.path().toStdString(); }
    // QFile::link does not replace an existing entry, so a port number can be linked once unless
    // the old link is removed first. A failed check returns from this helper, not from the test
    // that called it.
    void link(int port, const QString& target) {
        QVERIFY(QFile::link(target, dir_.filePath(QStringLiteral("ports/com%1").arg(port))));
    }

    // Opens port n and checks what it reports.
    void expectRefused(int port, CommError error, const QString& reason,
                       const QStringList& explained) {
        // The problem is read from the same MSComm that was refused. It is a local, so it is gone
        // before the caller touches the device or its lock file again.
        MSComm comm(std::make_unique<TermiosBackend>(), exeDir());
        QCOMPARE(comm.setCommPort(port), CommError::None);
        QCOMPARE(comm.setPortOpen(true), error);
        QVERIFY(!comm.PortOpen());
        const PortProblem& problem = comm.problem();
        QCOMPARE(problem.error, error);
        QCOMPARE(problem.port, port);
        QCOMPARE(problem.device, comm.device());
        // A refused open is not a lost device: lost is set when the device goes away while the
        // port is open, as lostDevice checks.
        QVERIFY(!problem.lost);
        // An empty reason means that the caller does not pin the exact words, as where a lock file
        // is what refuses the port. Some words must still be there, which the check after this one
        // demands.
        if (!reason.isEmpty()) {
            QCOMPARE(QString::fromStdString(problem.reason), reason);
        }
        QVERIFY(!problem.reason.empty());
        const QString text = QString::fromStdString(explain(problem, exeDir()));
        for (const QString& part : explained) {
            QVERIFY2(text.contains(part), qPrintable(part + " not in:\n" + text));
        }
    }

private slots:
    // Qt Test runs this before the other slots and skips them all if it fails, so they may count
    // on ports/ being there.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("ports")));
    }

    void danglingLink() {
        // The target is not created, so opening through the link gives ENOENT. The explanation has
        // to name both ends, the link and the missing target.
        link(6, dir_.filePath(QStringLiteral("gone")));
        expectRefused(
            6, CommError::NoSuchDevice, qt_error_string(ENOENT),
            {dir_.filePath(QStringLiteral("gone")), "链接指向的设备不存在", "ports/com6"});
    }

    // Two kinds of file that open but are no terminal: a regular file on port 7 and a character
    // device on port 8. Both must end in ENOTTY and the same sentence.
    void fileThatIsNoTty() {
        QFile plain(dir_.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        link(7, plain.fileName());
        expectRefused(7, CommError::NotATty, qt_error_string(ENOTTY),
                      {plain.fileName() + " 不是串口设备"});
        link(8, QStringLiteral("/dev/null"));
        expectRefused(8, CommError::NotATty, qt_error_string(ENOTTY), {"/dev/null 不是串口设备"});
    }

    void portHeldElsewhere() {
        if (PtyPair::socat().isEmpty()) {
            QSKIP(PtyPair::kNoSocat);
        }
        PtyPair pair;
        QVERIFY2(pair.start(dir_.filePath(QStringLiteral("A")), dir_.filePath(QStringLiteral("B"))),
                 qPrintable(pair.errors()));
        link(9, dir_.filePath(QStringLiteral("A")));
        // The holder has to be a process of its own, so that the lock names a PID other than this
        // test's. It gets the resolved pty path, the device that com9 leads to, because the lock
        // file is named after the device.
        QProcess holder;
        holder.start(RX_HOLD_PORT,
                     {QFileInfo(dir_.filePath(QStringLiteral("A"))).canonicalFilePath()});
        QVERIFY2(holder.waitForStarted(10000), qPrintable(holder.errorString()));
        QByteArray said;
        // A started process has not yet opened its port, so wait for its word. The comma
        // expression runs anew at each poll and adds what has come so far; waiting for the newline
        // keeps half a word from being compared.
        QTRY_VERIFY_WITH_TIMEOUT((said += holder.readAllStandardOutput(), said.contains("\n")),
                                 10000);
        QCOMPARE(said, QByteArray("ready\n"));

        // Qt's lock file names the holder, which is running.
        expectRefused(9, CommError::PortInUse, {},
                      {"LCK..", "程序 hold-port（PID " + QString::number(holder.processId()) + "）",
                       "正在运行", "请关闭那个程序"});

        // The end of its input is what tells the holder to finish. Waiting for that keeps it from
        // still holding the pty when the pair goes.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
    }

    void portLockedWithFlock() {
        if (PtyPair::socat().isEmpty()) {
            QSKIP(PtyPair::kNoSocat);
        }
        PtyPair pair;
        QVERIFY2(pair.start(dir_.filePath(QStringLiteral("G")), dir_.filePath(QStringLiteral("H"))),
                 qPrintable(pair.errors()));
        // Here no lock file is involved: the device is held by flock alone. The lock belongs to
        // the open file description, so a second open conflicts with it even inside this one
        // process.
        const QString device = QFileInfo(dir_.filePath(QStringLiteral("G"))).canonicalFilePath();
        // O_NOCTTY keeps the pty from becoming this process's controlling terminal, and O_NONBLOCK
        // keeps the open from waiting for a carrier.
        const int other =
            ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(other >= 0);
        // Closing the descriptor also drops the flock, on an early return from a failed check too.
        const auto closeOther = qScopeGuard([other] { ::close(other); });
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
        link(12, dir_.filePath(QStringLiteral("G")));
        // EWOULDBLOCK is what flock with LOCK_NB gives when another holds the lock; the backend
        // puts its own words before the system's.
        expectRefused(12, CommError::PortInUse,
                      QStringLiteral("locked by another program (flock): ") +
                          qt_error_string(EWOULDBLOCK),
                      {"另一个程序占用着该设备"});
    }

    // A lock of a running program, in each form programs write, or of another host, keeps the
    // port closed, stays as it was, and the operator reads its file, owner, PID and program.
    void liveLockOfEachForm_data() {
        // The form picks the bytes written to the lock file. The other-host row uses the qt form
        // because it is the one here with a line for the host.
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<bool>("otherHost");
        QTest::newRow("one-line") << QByteArray("one-line") << false;
        QTest::newRow("minicom") << QByteArray("minicom") << false;
        QTest::newRow("qt") << QByteArray("qt") << false;
        QTest::newRow("binary") << QByteArray("binary") << false;
        QTest::newRow("other host") << QByteArray("qt") << true;
    }
    void liveLockOfEachForm() {
        QFETCH(QByteArray, form);
        QFETCH(bool, otherHost);
        if (PtyPair::socat().isEmpty()) {
            QSKIP(PtyPair::kNoSocat);
        }
        PtyPair pair;
        QVERIFY2(pair.start(dir_.filePath(QStringLiteral("M")), dir_.filePath(QStringLiteral("N"))),
                 qPrintable(pair.errors()));
        const QString device = QFileInfo(dir_.filePath(QStringLiteral("M"))).canonicalFilePath();
        const QString path =
            QString::fromStdString(lockFilePath(QFile::encodeName(device).toStdString()));
        // A lock file that is already there would belong to some other program, and the test would
        // overwrite and then delete it, so it stops before writing.
        QVERIFY(!path.isEmpty() && !QFile::exists(path));
        QProcess holder;
        // tail on /dev/null does not end by itself, so its PID stays live for the whole test. Its
        // name matters as well: two of the forms hold nothing but a PID.
        holder.start(QStringLiteral("tail"), {QStringLiteral("-f"), QStringLiteral("/dev/null")});
        QVERIFY2(holder.waitForStarted(10000), qPrintable(holder.errorString()));
        const auto stopHolder = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished(10000);
        });
        const qint64 pid = holder.processId();
        // The suffix makes a host name that differs from this machine's, while the PID still names
        // a process running here. The PID must then not be taken as proof of a live holder.
        const QByteArray host =
            QByteArray::fromStdString(thisMachine().host) + (otherHost ? "-elsewhere" : "");
        // The binary form is the bare four bytes of the PID in this machine's byte order, with no
        // newline.
        const std::int32_t binary = static_cast<std::int32_t>(pid);
        // The text forms pad the PID to ten columns: 4242 becomes six spaces and four digits. The
        // qt form has three lines: PID, program and host.
        const QByteArray content =
            form == "one-line"  ? QByteArray::number(pid).rightJustified(10, ' ') + "\n"
            : form == "minicom" ? QByteArray::number(pid).rightJustified(10, ' ') + " minicom bob\n"
            : form == "qt"      ? QByteArray::number(pid) + "\ntail\n" + host + "\n"
                                : QByteArray(reinterpret_cast<const char*>(&binary), sizeof binary);
        QFile lock(path);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // Captures the path and not the QFile, and runs on an early return too, so no lock is left
        // behind to stop the next row at its check for an existing file.
        const auto removeLock = qScopeGuard([&] { QFile::remove(path); });
        lock.write(content);
        // The bytes may sit in QFile's buffer until the close, so it must come before the port is
        // opened.
        lock.close();
        QFile::remove(dir_.filePath(QStringLiteral("ports/com14"))); // the row before's
        link(14, dir_.filePath(QStringLiteral("M")));
        // The minicom form names its program, and that name is expected although the process is
        // tail. For the one-line and binary forms the name has to come from the running process.
        const QString program =
            form == "minicom" ? QStringLiteral("minicom") : QStringLiteral("tail");
        QStringList explained{path, "程序 " + program + "（PID " + QString::number(pid) + "）"};
        // For a lock of another host the text names that host instead of saying that the program
        // is running.
        explained << (otherHost ? "由主机 " + QString::fromLatin1(host)
                                : QStringLiteral("正在运行"));
        expectRefused(14, CommError::PortInUse, {}, explained);
        // Compares byte for byte, so a lock that was rewritten shows up as well as one that was
        // removed.
        QVERIFY(lock.open(QIODevice::ReadOnly));
        QCOMPARE(lock.readAll(), content);
    }

    // A lock file whose process is gone is removed, said once in the serial log, and the port
    // opens. Its owner may remove it from the sticky lock folder, root too.
    void staleLockFile() {
        if (PtyPair::socat().isEmpty()) {
            QSKIP(PtyPair::kNoSocat);
        }
        PtyPair pair;
        QVERIFY2(pair.start(dir_.filePath(QStringLiteral("I")), dir_.filePath(QStringLiteral("J"))),
                 qPrintable(pair.errors()));
        const QString device = QFileInfo(dir_.filePath(QStringLiteral("I"))).canonicalFilePath();
        const QString path =
            QString::fromStdString(lockFilePath(QFile::encodeName(device).toStdString()));
        QVERIFY(!path.isEmpty());
        QVERIFY(!QFile::exists(path));
        // Makes a PID that was real a moment ago and is now gone. The child leaves by _exit, which
        // skips the exit handlers and stream buffers copied from the parent.
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(0);
        }
        // Until it is reaped, the dead child stays a zombie whose PID still exists, and the lock
        // would look live.
        QCOMPARE(::waitpid(child, nullptr, 0), child);
        QFile lock(path);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        const auto removeLock = qScopeGuard([&] { QFile::remove(path); });
        // The qt form with this machine's own host name; with another one the PID could not be
        // judged here and the lock would stay.
        lock.write(QByteArray::number(child) + "\nrx4480k-tool\n" +
                   QByteArray::fromStdString(thisMachine().host) + "\n");
        lock.close();
        // Read-only: Qt alone would leave it to its owner.
        QVERIFY(lock.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        link(13, dir_.filePath(QStringLiteral("I")));
        // Must be set before the open, which logs the message; Qt fails the test if the message
        // does not come. The owner is read here too, while the old lock file still exists.
        QTest::ignoreMessage(
            QtWarningMsg,
            qPrintable("removed the stale lock file " + path + " (owner " +
                       QString::fromStdString(
                           readLockFile(QFile::encodeName(device).toStdString())->owner) +
                       "), which names the program rx4480k-tool (PID " + QString::number(child) +
                       "), which is gone"));
        MSComm comm(std::make_unique<TermiosBackend>(), exeDir());
        QCOMPARE(comm.setCommPort(13), CommError::None);
        QCOMPARE(comm.setPortOpen(true), CommError::None);
        // The path is the same but the file is new: while comm holds the port, the first line of
        // its lock is this process's PID.
        QVERIFY(lock.open(QIODevice::ReadOnly));
        QCOMPARE(lock.readLine().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
    }

    // A lock file that names no process, or is no file at all (a FIFO would block a reader),
    // is said to be garbage, left alone, and the port opens under TIOCEXCL and flock: a second
    // open is refused.
    void garbageLockFile_data() {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("text") << false;
        QTest::newRow("fifo") << true;
    }
    void garbageLockFile() {
        QFETCH(bool, fifo);
        if (PtyPair::socat().isEmpty()) {
            QSKIP(PtyPair::kNoSocat);
        }
        PtyPair pair;
        QVERIFY2(pair.start(dir_.filePath(QStringLiteral("K")), dir_.filePath(QStringLiteral("L"))),
                 qPrintable(pair.errors()));
        const QString device = QFileInfo(dir_.filePath(QStringLiteral("K"))).canonicalFilePath();
        const QString path =
            QString::fromStdString(lockFilePath(QFile::encodeName(device).toStdString()));
        QVERIFY(!path.isEmpty());
        QVERIFY(!QFile::exists(path));
        // Set before the file is made, which does no harm: removing a missing path just returns
        // false.
        const auto removeLock = qScopeGuard([&] { QFile::remove(path); });
        if (fifo) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        } else {
            QFile lock(path);
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write("garbage\n");
        }
        // The backend is used without MSComm, so its notice signal can be counted directly and the
        // device needs no ports/ link.
        TermiosBackend backend;
        QSignalSpy notices(&backend, &SerialBackend::notice);
        QCOMPARE(backend.open(device, LineSettings{}), CommError::None);
        QCOMPARE(notices.size(), 1);
        const QString notice = notices.at(0).at(0).toString();
        QVERIFY2(notice.startsWith("the lock file " + path) &&
                     notice.contains("which names no process, is garbage") &&
                     notice.contains("opened all the same"),
                 qPrintable(notice));
        QVERIFY(QFileInfo(path).exists());
        // The garbage file cannot name a holder, so the device itself must refuse the second open.
        // TIOCEXCL does not stop a process with CAP_SYS_ADMIN, but flock does, so this holds for
        // root too.
        TermiosBackend second;
        QCOMPARE(second.open(device, LineSettings{}), CommError::PortInUse);
        backend.close();
        // Said once, not at every open.
        QCOMPARE(backend.open(device, LineSettings{}), CommError::None);
        QCOMPARE(notices.size(), 1);
    }

    void permissionDenied() {
        if (::geteuid() == 0) {
            QSKIP("root may open any device; run as a plain user to see permission denied");
        }
        if (PtyPair::socat().isEmpty()) {
            QSKIP(PtyPair::kNoSocat);
        }
        PtyPair pair;
        QVERIFY2(pair.start(dir_.filePath(QStringLiteral("C")), dir_.filePath(QStringLiteral("D"))),
                 qPrintable(pair.errors()));
        const QString device = QFileInfo(dir_.filePath(QStringLiteral("C"))).canonicalFilePath();
        // Takes every permission bit from the pty itself. Its owner is refused as well then, so
        // the open gives EACCES without a second user.
        QVERIFY(QFile::setPermissions(device, QFile::Permissions()));
        link(10, dir_.filePath(QStringLiteral("C")));
        expectRefused(10, CommError::PermissionDenied, qt_error_string(EACCES),
                      {"dialout", "sudo usermod -aG dialout", "Serial ports"});
    }

    void lostDevice() {
        if (PtyPair::socat().isEmpty()) {
            QSKIP(PtyPair::kNoSocat);
        }
        // The port has to open cleanly first; the loss comes later, with no call on comm that
        // could return an error.
        auto pair = std::make_unique<PtyPair>();
        QVERIFY2(
            pair->start(dir_.filePath(QStringLiteral("E")), dir_.filePath(QStringLiteral("F"))),
            qPrintable(pair->errors()));
        link(11, dir_.filePath(QStringLiteral("E")));
        MSComm comm(std::make_unique<TermiosBackend>(), exeDir());
        QCOMPARE(comm.setCommPort(11), CommError::None);
        QCOMPARE(comm.setPortOpen(true), CommError::None);
        QVERIFY(comm.problem().error == CommError::None && !comm.problem().lost);
        // Ending socat closes the master sides of the ptys, which hangs up the one that com11 has
        // open. The backend must notice this from the event loop, which the polling macro keeps
        // running.
        QVERIFY(pair->kill());
        QTRY_VERIFY_WITH_TIMEOUT(!comm.PortOpen(), 10000);
        QVERIFY(comm.problem().lost);
        // A loss still carries an error code, so lost adds to the code and does not replace it.
        QVERIFY(comm.problem().error != CommError::None);
        QVERIFY(QString::fromStdString(explain(comm.problem(), exeDir()))
                    .contains("端口打开时设备断开了"));

        // A close asked for forgets the reason.
        QCOMPARE(comm.setPortOpen(false), CommError::None);
        QCOMPARE(comm.problem().error, CommError::None);
        QVERIFY(!comm.problem().lost);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the code moc makes for it has to be included
// after the class.
QTEST_MAIN(OpenReasonTest)
#include "openreason_test.moc"
