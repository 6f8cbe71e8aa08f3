#pragma once

#include "frmmain.h"
#include "intervaltimer.h"
#include "mscomm.h"
#include "qtserialbackend.h"
#include "recordingmessages.h"
#include "windowtesting.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A helper process, started with its output captured and stopped by its PID.
class Helper {
public:
    Helper() { process_.setProcessChannelMode(QProcess::MergedChannels); }
    ~Helper() { stop(); }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    bool start(const QString& program, const QStringList& arguments) {
        output_.clear();
        process_.start(program, arguments);
        return process_.waitForStarted(10000);
    }
    // SIGTERM to the PID, then SIGKILL if it lingers.
    void stop() {
        if (process_.state() == QProcess::NotRunning) {
            return;
        }
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool running() const { return process_.state() == QProcess::Running; }
    // Everything it printed so far.
    QString output() {
        output_ += QString::fromUtf8(process_.readAll());
        return output_;
    }
    int countLines(const QString& prefix) {
        int count = 0;
        for (const QString& line : output().split(QLatin1Char('\n'))) {
            count += line.startsWith(prefix) ? 1 : 0;
        }
        return count;
    }

private:
    QProcess process_;
    QString output_;
};

// The real window with the real serial backend in a temporary folder, whose ports/com4 the
// test links to a pty.
class RealWindow {
public:
    RealWindow() {
        QDir(dir.path()).mkdir(QStringLiteral("ports"));
        writeCommSet(dir.path(), "4,19200\r\n");
    }
    QString link() const { return dir.filePath(QStringLiteral("ports/com4")); }

    void start() {
        form = std::make_unique<frmMain>(std::make_unique<serial::QtSerialBackend>(),
                                         dir.path().toStdString(), &messages);
        form->Form_Load();
    }

    QTemporaryDir dir;
    RecordingMessages messages;
    std::unique_ptr<frmMain> form;
};

// Waits until the serial control has raised no event for quietMs: the replies on their way have
// come. False when the line is still busy after timeoutMs.
inline bool waitForQuiet(const serial::MSComm* comm, int quietMs = 300, int timeoutMs = 10000) {
    QSignalSpy events(comm, &serial::MSComm::OnComm);
    const QDeadlineTimer deadline(timeoutMs);
    while (events.wait(quietMs)) {
        if (deadline.hasExpired()) {
            return false;
        }
    }
    return true;
}
