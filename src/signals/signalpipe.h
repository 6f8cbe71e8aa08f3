#pragma once

#include <QObject>

#include <memory>
#include <signal.h>
#include <vector>

class QSocketNotifier;

// Signals as a Qt signal on the event loop. The handler only writes the signal's number into a
// non-blocking pipe (a full pipe drops it rather than blocking the handler); the loop reads it.
// One at a time: a second while one lives fails with EBUSY. When it goes, the caught signals
// get back what they had before. POSIX only.
class SignalPipe : public QObject {
    Q_OBJECT
public:
    enum Option {
        // A signal ignored at start (nohup, a background job) stays ignored.
        KeepIgnored = 1,
        // The handler is gone after its first signal: a second one has the default action.
        Once = 2,
    };
    Q_DECLARE_FLAGS(Options, Option)

    // What is ignored stays so for the rest of the process: a closed pipe (SIGPIPE) or a file
    // size limit (SIGXFSZ) then fails the write, which is reported, instead of killing us.
    SignalPipe(const std::vector<int>& caught, const std::vector<int>& ignored,
               Options options = {}, QObject* parent = nullptr);
    ~SignalPipe() override;

    // False when the pipe or a handler could not be set up; errno says why.
    bool ok() const { return notifier_ != nullptr; }

signals:
    void received(int signal);

private:
    void onReadable();
    void release();

    struct Previous {
        int signal;
        struct sigaction action;
    };
    std::vector<Previous> previous_;
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SignalPipe::Options)
