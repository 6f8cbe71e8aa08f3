#pragma once

#include "app/frmmain.h"
#include "app/intervaltimer.h"
#include "serial/mscomm.h"
#include "serial/qtpath.h"
#include "serial/termiosbackend.h"
#include "support/recordingmessages.h"
#include "support/windowtesting.h"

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
    // For a helper that ends when its input does: a clean exit, where a signal would skip its
    // clean-up (Qt's close of a port clears the port's exclusive flag).
    void closeInput() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) {
            stop();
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

// The real window with the real serial backend in a temporary folder (or a subfolder of it),
// whose ports/com<N> the test links to a pty.
class RealWindow {
public:
    explicit RealWindow(const QString& subfolder = {}, const QByteArray& commSet = "4,19200\r\n")
        : folder(subfolder.isEmpty() ? dir.path() : dir.filePath(subfolder)) {
        QDir().mkpath(folder + QStringLiteral("/ports"));
        writeCommSet(folder, commSet);
    }
    QString link(int port = 4) const { return folder + QStringLiteral("/ports/com%1").arg(port); }

    void start() {
        form = std::make_unique<frmMain>(std::make_unique<serial::TermiosBackend>(),
                                         serial::toPath(folder), &messages);
        form->Form_Load();
    }

    QTemporaryDir dir;
    QString folder; // holds comm.set and ports/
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
