#pragma once

#include <QObject>

#include <memory>

class SignalPipe;

// Ctrl+C, kill and a closed terminal (SIGINT, SIGTERM, SIGHUP) end the event loop instead of the
// process, so that the window closes its port as on a normal exit. A tool killed with the port
// open leaves Qt's lock file (/run/lock/LCK..ttyUSB0) behind, which keeps plain users off a
// port that root had, and on a pty the exclusive mode. A second signal ends the tool at once; a
// signal ignored when the tool started (nohup) stays ignored. SIGXFSZ is ignored, so that a file
// size limit fails the save, which says so, instead of killing the tool. Nothing on Windows.
class QuitOnSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignals(QObject* parent = nullptr);
    ~QuitOnSignals() override;

    // Whether a signal came, also before the event loop ran (in a message box at startup).
    bool caught() const { return caught_ != 0; }

    // After the event loop has ended and the window is gone: ends the process by the signal
    // that ended the loop, as a shell expects of a program it interrupted. Returns when none did.
    void endAsSignalled() const;

private:
    void onSignal(int signal);

#ifdef Q_OS_UNIX
    std::unique_ptr<SignalPipe> pipe_;
#endif
    int caught_ = 0;
};
