#pragma once

#include "signals/selfpipe.h"

#include <QObject>

#include <memory>
#include <vector>

class QSocketNotifier;

// Signals as a Qt signal on the event loop: a SelfPipe whose read end the loop watches. One at
// a time: a second while one lives fails with EBUSY. When it goes, the caught signals get back
// what they had before. POSIX only.
class SignalPipe : public QObject {
    Q_OBJECT
public:
    enum Option {
        // A signal ignored at start (nohup, a background job) stays ignored.
        KeepIgnored = SelfPipe::KeepIgnored,
        // The handler is gone after its first signal: a second one has the default action.
        Once = SelfPipe::Once,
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

    SelfPipe pipe_;
    std::unique_ptr<QSocketNotifier> notifier_; // goes first, while the pipe is still open
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SignalPipe::Options)
