#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace logger {

// SIGINT, SIGTERM, SIGUSR1 and SIGHUP as Qt signals. The handler only writes the signal's number
// into a pipe; the event loop reads it. SIGPIPE and SIGXFSZ are ignored, so that a closed
// pipe or a file size limit fail the write (and are reported) instead of killing us.
class Signals : public QObject {
    Q_OBJECT
public:
    explicit Signals(QObject* parent = nullptr);
    ~Signals() override;
    bool ok() const { return notifier_ != nullptr; }

signals:
    void terminate();
    void report();
    void reopen();

private:
    void onReadable();
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace logger
