#pragma once

#include <signal.h>
#include <vector>

// Signals into a pipe that a loop waits on, with no Qt: the simulator's poll loop reads it as
// it is, SignalPipe puts it on Qt's event loop. The handler only writes the signal's number
// into a non-blocking pipe (a full pipe drops it rather than blocking the handler). One at a
// time: a second while one lives fails with EBUSY. When it goes, the caught signals get back
// what they had before. POSIX only.
class SelfPipe {
public:
    enum Option {
        // A signal ignored at start (nohup, a background job) stays ignored.
        KeepIgnored = 1,
        // The handler is gone after its first signal: a second one has the default action.
        Once = 2,
    };

    // What is ignored stays so for the rest of the process: a closed pipe (SIGPIPE) or a file
    // size limit (SIGXFSZ) then fails the write, which is reported, instead of killing us.
    SelfPipe(const std::vector<int>& caught, const std::vector<int>& ignored, int options = 0);
    ~SelfPipe();
    SelfPipe(const SelfPipe&) = delete;
    SelfPipe& operator=(const SelfPipe&) = delete;

    // False when the pipe or a handler could not be set up; errno says why.
    bool ok() const { return ok_; }
    // The end to wait on: readable while a signal waits.
    int fd() const { return fds_[0]; }
    // The next signal that came, or -1 when none waits.
    int next();

private:
    bool setUp(const std::vector<int>& caught, const std::vector<int>& ignored, int options);
    void release();

    struct Previous {
        int signal;
        struct sigaction action;
    };
    std::vector<Previous> previous_;
    int fds_[2] = {-1, -1};
    bool ok_ = false;
};
