#include "app/quitsignals.h"

#include <QCoreApplication>

#ifdef Q_OS_UNIX
#include "signals/signalpipe.h"

#include <cerrno>
#include <csignal>
#endif

QuitOnSignals::QuitOnSignals(QObject* parent) : QObject(parent) {
#ifdef Q_OS_UNIX
    pipe_ = std::make_unique<SignalPipe>(std::vector{SIGINT, SIGTERM, SIGHUP}, std::vector{SIGXFSZ},
                                         SignalPipe::KeepIgnored | SignalPipe::Once);
    if (!pipe_->ok()) {
        qWarning("rx4480k-tool: Ctrl+C and kill will not close the port first: %s",
                 qPrintable(qt_error_string(errno)));
        return;
    }
    connect(pipe_.get(), &SignalPipe::received, this, &QuitOnSignals::onSignal);
#endif
}

QuitOnSignals::~QuitOnSignals() = default;

void QuitOnSignals::onSignal(int signal) {
    if (caught_ == 0) {
        caught_ = signal;
    }
    // Every event loop ends, a message box's too.
    QCoreApplication::exit(128 + caught_);
}

void QuitOnSignals::endAsSignalled() const {
#ifdef Q_OS_UNIX
    if (caught_ != 0) {
        std::signal(caught_, SIG_DFL);
        std::raise(caught_);
    }
#endif
}
