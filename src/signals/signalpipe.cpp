#include "signals/signalpipe.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free fd");

extern "C" void onSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(writeEnd.load(std::memory_order_relaxed), &byte, 1);
    errno = saved;
}

} // namespace

SignalPipe::SignalPipe(const std::vector<int>& caught, const std::vector<int>& ignored,
                       Options options, QObject* parent)
    : QObject(parent) {
    if (writeEnd.load() != -1) {
        errno = EBUSY;
        return;
    }
    // pipe and fcntl rather than Linux's pipe2, for the BSDs and macOS too.
    if (::pipe(fds_) != 0) {
        return;
    }
    for (int fd : fds_) {
        if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 ||
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
            release();
            return;
        }
    }
    writeEnd.store(fds_[1]);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int s : ignored) {
        if (sigaction(s, &ignore, nullptr) != 0) {
            release();
            return;
        }
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | (options.testFlag(Once) ? SA_RESETHAND : 0);
    for (int s : caught) {
        Previous old{s, {}};
        if (sigaction(s, nullptr, &old.action) != 0) {
            release();
            return;
        }
        if (options.testFlag(KeepIgnored) && old.action.sa_handler == SIG_IGN) {
            continue;
        }
        if (sigaction(s, &action, nullptr) != 0) {
            release();
            return;
        }
        previous_.push_back(old);
    }
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalPipe::onReadable);
}

SignalPipe::~SignalPipe() {
    release();
}

// The handlers go before the pipe: a late signal must not write into a reused descriptor.
void SignalPipe::release() {
    const int saved = errno;
    notifier_.reset();
    for (const Previous& p : previous_) {
        sigaction(p.signal, &p.action, nullptr);
    }
    previous_.clear();
    if (fds_[1] != -1) {
        writeEnd.store(-1);
    }
    for (int& fd : fds_) {
        if (fd != -1) {
            ::close(fd);
            fd = -1;
        }
    }
    errno = saved;
}

void SignalPipe::onReadable() {
    unsigned char signal = 0;
    while (::read(fds_[0], &signal, 1) == 1) {
        emit received(signal);
    }
}
