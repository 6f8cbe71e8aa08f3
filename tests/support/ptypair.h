#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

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

    // True once both links exist.
    bool start(const QString& a, const QString& b) {
        process_.start(socat(), {QStringLiteral("-d"), QStringLiteral("-d"),
                                 QStringLiteral("pty,raw,echo=0,link=") + a,
                                 QStringLiteral("pty,raw,echo=0,link=") + b});
        if (!process_.waitForStarted(10000)) {
            return false;
        }
        return QTest::qWaitFor([&] { return QFileInfo::exists(a) && QFileInfo::exists(b); }, 10000);
    }

    // SIGKILL to its PID: both ends vanish at once, like a cable pulled. True once it has ended.
    bool kill() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            return process_.waitForFinished(10000);
        }
        return true;
    }

    // What socat said on stderr so far, and why it did not start.
    QString errors() {
        return process_.errorString() + QLatin1Char('\n') +
               QString::fromLocal8Bit(process_.readAllStandardError());
    }

private:
    QProcess process_;
};
