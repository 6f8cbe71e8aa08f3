#pragma once

#include "serial/lockfile.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <stdlib.h>
#include <unistd.h>
#include <utility>
#include <vector>

// While it lives, the pty numbers that have a lock file (one that another user left, say) stay
// taken, so that the next pty opened, by another program too, gets a number without one.
class LockedPtysTaken {
public:
    LockedPtysTaken() {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                return;
            }
            const char* name = ::ptsname(fd);
            const std::string lock = name != nullptr ? serial::lockFilePath(name) : std::string();
            std::error_code ec;
            if (lock.empty() ||
                !std::filesystem::exists(std::filesystem::symlink_status(lock, ec))) {
                ::close(fd); // free again: the lowest number, for the next pty
                return;
            }
            taken_.push_back(fd);
        }
    }
    ~LockedPtysTaken() {
        for (int fd : taken_) {
            ::close(fd);
        }
    }
    LockedPtysTaken(const LockedPtysTaken&) = delete;
    LockedPtysTaken& operator=(const LockedPtysTaken&) = delete;

private:
    static constexpr int kAttempts = 64;
    std::vector<int> taken_;
};

// Two pseudo-terminals joined by socat, the two ends of a cable: what is written to one is read
// from the other. Each end is reached through a link at a path of the test's choosing. Started
// by the test, stopped by its PID.
//
//   if (PtyPair::socat().isEmpty()) QSKIP(PtyPair::kNoSocat);
//   PtyPair pair;
//   QVERIFY2(pair.start(dir.filePath("A"), dir.filePath("B")), qPrintable(pair.errors()));
class PtyPair {
public:
    static constexpr const char* kNoSocat =
        "socat is not installed: the tests over a pty pair need it (scripts/deps installs it; "
        "or apt-get install socat)";

    static QString socat() { return QStandardPaths::findExecutable(QStringLiteral("socat")); }

    PtyPair() = default;
    ~PtyPair() { kill(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // True once both links exist. Ptys whose numbers have a lock file (one that another user
    // left, say) are passed over: they stay open meanwhile, so that the next pair gets others.
    bool start(const QString& a, const QString& b) {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            if (!startOnce(a, b)) {
                return false;
            }
            if (!locked(a) && !locked(b)) {
                return true;
            }
            passed_.push_back(std::exchange(process_, std::make_unique<QProcess>()));
            QFile::remove(a);
            QFile::remove(b);
        }
        return false;
    }

    // SIGKILL to its PID: both ends vanish at once, like a cable pulled. True once it has ended.
    bool kill() {
        bool ended = stop(*process_);
        for (const auto& passed : passed_) {
            ended = stop(*passed) && ended;
        }
        return ended;
    }

    // What socat said on stderr so far, and why it did not start.
    QString errors() {
        return process_->errorString() + QLatin1Char('\n') +
               QString::fromLocal8Bit(process_->readAllStandardError());
    }

private:
    static constexpr int kAttempts = 64;

    bool startOnce(const QString& a, const QString& b) {
        process_->start(socat(), {QStringLiteral("-d"), QStringLiteral("-d"),
                                  QStringLiteral("pty,raw,echo=0,link=") + a,
                                  QStringLiteral("pty,raw,echo=0,link=") + b});
        if (!process_->waitForStarted(10000)) {
            return false;
        }
        return QTest::qWaitFor([&] { return QFileInfo::exists(a) && QFileInfo::exists(b); }, 10000);
    }

    static bool locked(const QString& link) {
        const std::string lock = serial::lockFilePath(
            QFile::encodeName(QFileInfo(link).canonicalFilePath()).toStdString());
        std::error_code ec;
        return !lock.empty() && std::filesystem::exists(std::filesystem::symlink_status(lock, ec));
    }

    static bool stop(QProcess& process) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            return process.waitForFinished(10000);
        }
        return true;
    }

    std::unique_ptr<QProcess> process_ = std::make_unique<QProcess>();
    std::vector<std::unique_ptr<QProcess>> passed_;
};
