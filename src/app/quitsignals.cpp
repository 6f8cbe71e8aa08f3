#include "quitsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
int signalPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

bool install() {
    if (::pipe(signalPipe) != 0) {
        return false;
    }
    for (int fd : signalPipe) {
        if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 ||
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
            return false;
        }
    }
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // The handler is gone after the first signal: a second one ends the tool at once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int s : kQuitSignals) {
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) != 0) {
            return false;
        }
        if (old.sa_handler != SIG_IGN && sigaction(s, &action, nullptr) != 0) {
            return false;
        }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGXFSZ, &ignore, nullptr) == 0;
}
#endif

} // namespace

QuitOnSignals::QuitOnSignals(QObject* parent) : QObject(parent) {
#ifdef Q_OS_UNIX
    if (!install()) {
        qWarning("rx4480k-tool: Ctrl+C and kill will not close the port first: %s",
                 qPrintable(qt_error_string(errno)));
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitOnSignals::onSignal);
#endif
}

QuitOnSignals::~QuitOnSignals() = default;

void QuitOnSignals::onSignal() {
#ifdef Q_OS_UNIX
    unsigned char signal = 0;
    while (::read(signalPipe[0], &signal, 1) == 1) {
        if (caught_ == 0) {
            caught_ = signal;
        }
    }
    // Every event loop ends, a message box's too.
    QCoreApplication::exit(128 + caught_);
#endif
}

void QuitOnSignals::endAsSignalled() const {
#ifdef Q_OS_UNIX
    if (caught_ != 0) {
        std::signal(caught_, SIG_DFL);
        std::raise(caught_);
    }
#endif
}
