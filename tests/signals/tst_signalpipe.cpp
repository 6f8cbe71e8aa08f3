#include "signals/signalpipe.h"

#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <csignal>

namespace {

using Handler = void (*)(int);

Handler disposition(int signal) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

void setDisposition(int signal, Handler handler) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

QList<int> numbers(const QSignalSpy& spy) {
    QList<int> out;
    for (const QList<QVariant>& args : spy) {
        out.append(args.at(0).toInt());
    }
    return out;
}

} // namespace

class SignalPipeTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void deliversOnTheEventLoop();
    void ignoredAtStart_data();
    void ignoredAtStart();
    void onceLeavesTheDefault();
    void ignoresWhatItIsAsked();
    void goingRestoresWhatWasThere();
    void oneAtATime();
    void fullPipeNeitherBlocksNorTouchesErrno();
};

void SignalPipeTest::cleanup() {
    for (int s : {SIGUSR1, SIGUSR2, SIGPIPE}) {
        setDisposition(s, SIG_DFL);
    }
}

void SignalPipeTest::deliversOnTheEventLoop() {
    SignalPipe pipe({SIGUSR1, SIGUSR2}, {});
    QVERIFY(pipe.ok());
    QSignalSpy spy(&pipe, &SignalPipe::received);
    std::raise(SIGUSR2);
    std::raise(SIGUSR1);
    QCOMPARE(spy.size(), 0); // not from the handler
    QTRY_COMPARE(numbers(spy), (QList<int>{SIGUSR2, SIGUSR1}));
}

// Under nohup, or as a shell's background job, a signal comes in ignored.
void SignalPipeTest::ignoredAtStart_data() {
    QTest::addColumn<bool>("keepIgnored");
    QTest::addColumn<bool>("stillIgnored");
    QTest::newRow("kept") << true << true;
    QTest::newRow("caught") << false << false;
}

void SignalPipeTest::ignoredAtStart() {
    QFETCH(bool, keepIgnored);
    QFETCH(bool, stillIgnored);
    setDisposition(SIGUSR1, SIG_IGN);
    SignalPipe pipe({SIGUSR1, SIGUSR2}, {},
                    keepIgnored ? SignalPipe::KeepIgnored : SignalPipe::Options{});
    QVERIFY(pipe.ok());
    QCOMPARE(disposition(SIGUSR1) == SIG_IGN, stillIgnored);
    QVERIFY(disposition(SIGUSR2) != SIG_DFL); // the other is caught either way

    QSignalSpy spy(&pipe, &SignalPipe::received);
    std::raise(SIGUSR1);
    std::raise(SIGUSR2);
    QTRY_VERIFY(numbers(spy).contains(SIGUSR2));
    QCOMPARE(numbers(spy).contains(SIGUSR1), !stillIgnored);
}

void SignalPipeTest::onceLeavesTheDefault() {
    SignalPipe pipe({SIGUSR1, SIGUSR2}, {}, SignalPipe::Once);
    QSignalSpy spy(&pipe, &SignalPipe::received);
    std::raise(SIGUSR1);
    QTRY_COMPARE(numbers(spy), QList<int>{SIGUSR1});
    // A second SIGUSR1 would end the process; SIGUSR2 has not come yet.
    QVERIFY(disposition(SIGUSR1) == SIG_DFL);
    QVERIFY(disposition(SIGUSR2) != SIG_DFL);
}

void SignalPipeTest::ignoresWhatItIsAsked() {
    {
        SignalPipe pipe({SIGUSR1}, {SIGPIPE});
        QVERIFY(pipe.ok());
        QVERIFY(disposition(SIGPIPE) == SIG_IGN);
    }
    QVERIFY(disposition(SIGPIPE) == SIG_IGN); // for the rest of the process
}

// Afterwards a signal must not go to a handler writing into a closed (or reused) descriptor.
void SignalPipeTest::goingRestoresWhatWasThere() {
    setDisposition(SIGUSR2, SIG_IGN);
    {
        SignalPipe pipe({SIGUSR1, SIGUSR2}, {});
        QVERIFY(disposition(SIGUSR1) != SIG_DFL);
        QVERIFY(disposition(SIGUSR2) != SIG_IGN);
    }
    QVERIFY(disposition(SIGUSR1) == SIG_DFL);
    QVERIFY(disposition(SIGUSR2) == SIG_IGN);
}

void SignalPipeTest::oneAtATime() {
    {
        SignalPipe first({SIGUSR1}, {});
        QVERIFY(first.ok());
        {
            SignalPipe second({SIGUSR2}, {});
            QVERIFY(!second.ok());
            QCOMPARE(errno, EBUSY);
            QVERIFY(disposition(SIGUSR2) == SIG_DFL);
        }
        // The refused one took nothing from the first.
        QSignalSpy spy(&first, &SignalPipe::received);
        std::raise(SIGUSR1);
        QTRY_COMPARE(numbers(spy), QList<int>{SIGUSR1});
    }
    SignalPipe again({SIGUSR1}, {});
    QVERIFY(again.ok());
}

// Signals faster than the loop reads: the handler must not block on a full pipe, nor leave the
// EAGAIN of its write in the errno of the code it interrupted.
void SignalPipeTest::fullPipeNeitherBlocksNorTouchesErrno() {
    SignalPipe pipe({SIGUSR1, SIGUSR2}, {});
    QSignalSpy spy(&pipe, &SignalPipe::received);
    constexpr int kMoreThanAPipeHolds = 1 << 17;
    for (int i = 0; i < kMoreThanAPipeHolds; ++i) {
        errno = EDOM;
        std::raise(SIGUSR1);
        QCOMPARE(errno, EDOM);
    }
    QTRY_VERIFY(!spy.isEmpty());
    QVERIFY(spy.size() < kMoreThanAPipeHolds); // the handler dropped what did not fit
    // Drained, it delivers again.
    std::raise(SIGUSR2);
    QTRY_VERIFY(numbers(spy).contains(SIGUSR2));
}

QTEST_MAIN(SignalPipeTest)
#include "tst_signalpipe.moc"
