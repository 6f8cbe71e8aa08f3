/*
 * Turns each process signal that pipe_ passes on into one Qt signal.
 */
#include "logger/signals.h"

#include <csignal>

namespace logger {

Signals::Signals(QObject* parent)
    : QObject(parent), pipe_({SIGINT, SIGTERM, SIGUSR1, SIGHUP}, {SIGPIPE, SIGXFSZ}) {
    if (pipe_.ok()) {
        connect(&pipe_, &SignalPipe::received, this, &Signals::onSignal);
    }
}

void Signals::onSignal(int signal) {
    if (signal == SIGUSR1) {
        emit report();
    } else if (signal == SIGHUP) {
        emit reopen();
    } else {
        // SIGINT and SIGTERM, the other two signals given to pipe_, arrive here.
        emit terminate();
    }
}

} // namespace logger
