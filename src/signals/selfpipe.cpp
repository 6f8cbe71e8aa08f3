/*
 * Turns signals into bytes in a pipe, so that they can be handled in ordinary code rather than
 * inside a signal handler. The handler reaches the pipe through one global descriptor, which also
 * marks whether an instance is active. Setting up publishes that descriptor before installing
 * handlers, and releasing undoes the two in reverse; a failed setup takes the same way out.
 */
#include "signals/selfpipe.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free fd");

extern "C" void onSignal(int signal) {
    // The handler can interrupt code that is about to read errno, and write() may change it.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(writeEnd.load(std::memory_order_relaxed), &byte, 1);
    errno = saved;
}

} // namespace

SelfPipe::SelfPipe(const std::vector<int>& caught, const std::vector<int>& ignored, int options) {
    if (writeEnd.load() != -1) {
        // The descriptors are still -1 here, so this object's release() leaves the living
        // instance's write end alone.
        errno = EBUSY;
        return;
    }
    ok_ = setUp(caught, ignored, options);
    if (!ok_) {
        release();
    }
}

SelfPipe::~SelfPipe() {
    release();
}

bool SelfPipe::setUp(const std::vector<int>& caught, const std::vector<int>& ignored, int options) {
    // pipe and fcntl rather than Linux's pipe2, for the BSDs and macOS too.
    if (::pipe(fds_) != 0) {
        return false;
    }
    for (int fd : fds_) {
        if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 ||
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
            return false;
        }
    }
    // Must come before the handlers: a signal arriving earlier would be written to -1 and lost.
    writeEnd.store(fds_[1]);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int s : ignored) {
        if (sigaction(s, &ignore, nullptr) != 0) {
            return false;
        }
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | ((options & Once) != 0 ? SA_RESETHAND : 0);
    for (int s : caught) {
        Previous old{s, {}};
        if (sigaction(s, nullptr, &old.action) != 0) {
            return false;
        }
        if ((options & KeepIgnored) != 0 && old.action.sa_handler == SIG_IGN) {
            continue;
        }
        if (sigaction(s, &action, nullptr) != 0) {
            return false;
        }
        // Recorded only once replaced, so release() leaves skipped and failed signals as they are.
        previous_.push_back(old);
    }
    return true;
}

// The handlers go before the pipe: a late signal must not write into a reused descriptor.
void SelfPipe::release() {
    // Keeps the reason for a failed setup for the caller of ok().
    const int saved = errno;
    for (const Previous& p : previous_) {
        sigaction(p.signal, &p.action, nullptr);
    }
    previous_.clear();
    if (fds_[1] != -1 && writeEnd.load() == fds_[1]) {
        writeEnd.store(-1);
    }
    for (int& fd : fds_) {
        if (fd != -1) {
            ::close(fd);
            fd = -1;
        }
    }
    ok_ = false;
    errno = saved;
}

int SelfPipe::next() {
    unsigned char signal = 0;
    return fds_[0] != -1 && ::read(fds_[0], &signal, 1) == 1 ? signal : -1;
}
