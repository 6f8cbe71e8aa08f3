#include "signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace logger {

namespace {

int pipeFds[2] = {-1, -1};

extern "C" void onSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}

bool install() {
    // pipe and fcntl rather than Linux's pipe2, for the BSDs and macOS too.
    if (::pipe(pipeFds) != 0) {
        return false;
    }
    for (int fd : pipeFds) {
        if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 ||
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
            return false;
        }
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGHUP}) {
        if (sigaction(s, &action, nullptr) != 0) {
            return false;
        }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGPIPE, &ignore, nullptr) == 0 && sigaction(SIGXFSZ, &ignore, nullptr) == 0;
}

} // namespace

Signals::Signals(QObject* parent) : QObject(parent) {
    if (!install()) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &Signals::onReadable);
}

Signals::~Signals() {
    notifier_.reset();
    for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGHUP}) {
        std::signal(s, SIG_DFL);
    }
}

void Signals::onReadable() {
    unsigned char signal = 0;
    while (::read(pipeFds[0], &signal, 1) == 1) {
        if (signal == SIGUSR1) {
            emit report();
        } else if (signal == SIGHUP) {
            emit reopen();
        } else {
            emit terminate();
        }
    }
}

} // namespace logger
