#pragma once

#include "signals/signalpipe.h"

#include <QObject>

namespace logger {

// SIGINT and SIGTERM end the logger, SIGUSR1 asks for the statistics, SIGHUP reopens the files
// (after a rotation). SIGPIPE and SIGXFSZ are ignored, so that a closed pipe or a file size
// limit fail the write (and are reported) instead of killing us.
class Signals : public QObject {
    Q_OBJECT
public:
    explicit Signals(QObject* parent = nullptr);
    bool ok() const { return pipe_.ok(); }

signals:
    void terminate();
    void report();
    void reopen();

private:
    void onSignal(int signal);
    SignalPipe pipe_;
};

} // namespace logger
