// rx-bench-window: drives the tool's window or the lean reference window against a module on
// ports/com4 of a folder, and prints what one benchmark task measured as key=value pairs.
//
//   rx-bench-window --window tool|trend|lean --dir DIR --task cpu [--interval MS] [--seconds S]
//   rx-bench-window --window tool|lean --dir DIR --task latency [--count N]
//   rx-bench-window --window tool|lean --dir DIR --task firstpaint     (under callgrind)
//   rx-bench-window --window tool|lean --dir DIR --task interval --floor MS [--polls N]
//   rx-bench-window --window tool|lean --dir DIR --task shot --out FILE.png  (after one read)

#include "modbus/rtuframe.h"
#include "percentile.h"
#include "subjects.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

#ifdef RX_HAVE_CALLGRIND
#include <valgrind/callgrind.h>
#define RX_DUMP(name) CALLGRIND_DUMP_STATS_AT(name)
#define RX_ZERO() CALLGRIND_ZERO_STATS
#else
#define RX_DUMP(name)
#define RX_ZERO()
#endif

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Serves events until done() holds or the deadline passes. The loop may block between
// events, as a real one does, so that aboutToBlock is seen.
bool waitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    QTimer wake; // so that the deadline is noticed while nothing else happens
    wake.start(5);
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    while (!done()) {
        if (timer.elapsed() >= ms) {
            return false;
        }
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool showAndSettle(QWidget* widget) {
    widget->show();
    const bool exposed = waitUntil(
        [widget] { return widget->windowHandle() && widget->windowHandle()->isExposed(); }, 10000);
    runFor(300); // the first frames, and whatever startup left behind
    return exposed;
}

double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

long maxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A whole, correct reply of 24 registers, read back from the window's reply box.
bool goodReply(const QString& hex) {
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    return modbus::checkReadReply({1, modbus::kReadHoldingRegisters, 0, 24},
                                  {data, static_cast<std::size_t>(bytes.size())})
               .status == modbus::ReplyStatus::Ok;
}

int cpuTask(Subject& s, int intervalMs, int seconds) {
    long long replies = 0;
    s.onDecoded = [&replies] { ++replies; };
    const double before = cpuMs();
    RX_ZERO(); // under callgrind, the polling alone
    s.startPolling(intervalMs);
    runFor(seconds * 1000);
    s.stopPolling();
    RX_DUMP("polling");
    const double used = cpuMs() - before;
    runFor(200);
    std::printf("cpu_ms=%.1f replies=%lld expected=%d maxrss_kb=%ld\n", used, replies,
                seconds * 1000 / intervalMs, maxRssKb());
    return 0;
}

// Paints of any widget, noticed before they are served.
class PaintWatch final : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

int latencyTask(Subject& s, int count) {
    PaintWatch watch;
    qApp->installEventFilter(&watch);
    // The loop is about to wait: whatever was to be painted has been flushed.
    bool idleAfterPaint = false;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     &watch, [&] { idleAfterPaint = idleAfterPaint || watch.painted; });

    std::vector<double> decoded, painted;
    int lost = 0, unpainted = 0;
    RX_ZERO(); // under callgrind, the requests alone
    for (int i = 0; i < count; ++i) {
        bool done = false;
        Clock::time_point decodedAt;
        s.onDecoded = [&] {
            if (!done) {
                done = true;
                decodedAt = Clock::now();
                watch.painted = false;
                idleAfterPaint = false;
            }
        };
        const Clock::time_point start = Clock::now();
        s.request();
        if (!waitUntil([&] { return done; }, 1000)) {
            ++lost;
            continue;
        }
        decoded.push_back(microseconds(decodedAt - start));
        if (waitUntil([&] { return idleAfterPaint; }, 200)) {
            painted.push_back(microseconds(Clock::now() - start));
        } else {
            ++unpainted;
        }
        runFor(2);
    }
    RX_DUMP("latency");
    s.onDecoded = nullptr;
    std::printf("decoded_median_us=%.0f decoded_p99_us=%.0f painted_median_us=%.0f "
                "painted_p99_us=%.0f lost=%d unpainted=%d\n",
                percentile(decoded, 0.5), percentile(decoded, 0.99), percentile(painted, 0.5),
                percentile(painted, 0.99), lost, unpainted);
    return 0;
}

// Whether polling at intervalMs loses no reply over `polls` polls.
bool keepsUp(Subject& s, int intervalMs, int polls) {
    int good = 0;
    s.onDecoded = [&] { good += goodReply(s.replyText()) ? 1 : 0; };
    int sent = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        s.tick();
        if (++sent == polls) {
            timer.stop();
        }
    });
    timer.start(intervalMs);
    waitUntil([&] { return sent == polls; }, polls * intervalMs * 4 + 5000);
    // The last reply, then silence on the line before the next trial.
    waitUntil([&] { return good == polls; }, 1000);
    runFor(300);
    s.onDecoded = nullptr;
    return good == polls;
}

// The shortest whole-millisecond interval that loses no reply, searched from the line's floor.
int intervalTask(Subject& s, double floorMs, int polls) {
    int low = std::max(1, static_cast<int>(floorMs * 0.5)); // assumed to lose replies
    int high = static_cast<int>(std::ceil(floorMs));
    while (!keepsUp(s, high, polls)) {
        low = high;
        high *= 2;
        if (high > 10000) {
            std::printf("shortest_ms=nan\n");
            return 0;
        }
    }
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        (keepsUp(s, middle, polls) ? high : low) = middle;
    }
    std::printf("shortest_ms=%d floor_ms=%.1f\n", high, floorMs);
    return 0;
}

class FirstPaint final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            RX_DUMP("show-to-first-paint");
            QObject::connect(QAbstractEventDispatcher::instance(),
                             &QAbstractEventDispatcher::aboutToBlock, this, [] {
                                 RX_DUMP("first-frame");
                                 std::fflush(stdout);
                                 std::_Exit(0); // the counts are taken; nothing to tear down
                             });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    RX_DUMP("application");

    QCommandLineParser parser;
    const QCommandLineOption window(QStringLiteral("window"), QStringLiteral("tool, trend or lean"),
                                    QStringLiteral("kind"));
    const QCommandLineOption dir(QStringLiteral("dir"), QStringLiteral("folder with ports/com4"),
                                 QStringLiteral("dir"));
    const QCommandLineOption task(QStringLiteral("task"),
                                  QStringLiteral("cpu, latency, firstpaint or interval"),
                                  QStringLiteral("task"));
    const QCommandLineOption interval(QStringLiteral("interval"), QStringLiteral("polling ms"),
                                      QStringLiteral("ms"), QStringLiteral("50"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("polling time"),
                                     QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption count(QStringLiteral("count"), QStringLiteral("requests"),
                                   QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption floor(QStringLiteral("floor"), QStringLiteral("line floor in ms"),
                                   QStringLiteral("ms"), QStringLiteral("67.2"));
    const QCommandLineOption polls(QStringLiteral("polls"), QStringLiteral("polls per trial"),
                                   QStringLiteral("n"), QStringLiteral("40"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("screenshot file"),
                                 QStringLiteral("png"));
    parser.addOptions({window, dir, task, interval, seconds, count, floor, polls, out});
    parser.addHelpOption();
    parser.process(app);

    const QString taskName = parser.value(task);
    FirstPaint firstPaint;
    if (taskName == QLatin1String("firstpaint")) {
        app.installEventFilter(&firstPaint);
    }
    std::unique_ptr<Subject> subject = makeSubject(parser.value(window), parser.value(dir));
    RX_DUMP("window");
    if (!subject) {
        std::fprintf(stderr, "rx-bench-window: --window must be tool, trend or lean\n");
        return 2;
    }
    if (taskName == QLatin1String("firstpaint")) {
        subject->widget()->show();
        return app.exec();
    }
    if (!subject->portOpen()) {
        std::fprintf(stderr, "rx-bench-window: the port did not open\n");
        return 1;
    }
    if (!showAndSettle(subject->widget())) {
        std::fprintf(stderr, "rx-bench-window: the window was never exposed\n");
        return 1;
    }
    if (taskName == QLatin1String("cpu")) {
        return cpuTask(*subject, parser.value(interval).toInt(), parser.value(seconds).toInt());
    }
    if (taskName == QLatin1String("latency")) {
        return latencyTask(*subject, parser.value(count).toInt());
    }
    if (taskName == QLatin1String("interval")) {
        return intervalTask(*subject, parser.value(floor).toDouble(), parser.value(polls).toInt());
    }
    if (taskName == QLatin1String("shot")) {
        bool decoded = false;
        subject->onDecoded = [&decoded] { decoded = true; };
        subject->request();
        const bool read = waitUntil([&decoded] { return decoded; }, 5000);
        runFor(300);
        return read && subject->widget()->grab().save(parser.value(out)) ? 0 : 1;
    }
    std::fprintf(stderr, "rx-bench-window: unknown task\n");
    return 2;
}
