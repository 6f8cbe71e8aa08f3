// rx4480k-log: reads RX4480K modules on a Modbus RTU line, unattended, into CSV and JSON Lines
// files, to an MQTT broker and for Prometheus and a browser over HTTP.

#include "acquisition/port.h"
#include "logger/oneshot.h"
#include "logger/poller.h"
#include "logger/portspec.h"
#include "logger/setup.h"
#include "logger/signals.h"
#include "logger/stats.h"
#include "serial/anybackend.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

using namespace logger;

namespace {

// What a one-shot job needs: the line, the master on it and the signals that end it.
struct Job {
    const Options& options;
    const Line& line;
    transport::ByteTransport& backend;
    acquisition::LineMaster& master;
    std::function<QString()> device; // named afresh at each open
    Signals& signalPipe;
};

// --scan or --query-address: on a port opened once, to the last answer.
int runOneShot(const Job& job) {
    const QString name = job.device();
    const transport::CommError opened = job.backend.open(name, job.line.settings);
    if (opened != transport::CommError::None) {
        return fail("cannot open " + name.toStdString() + ": " +
                        acquisition::trouble(job.backend, name, opened),
                    kFailed);
    }
    OneShot oneShot(job.master, job.options);
    QObject::connect(&job.signalPipe, &Signals::terminate, [] { QCoreApplication::exit(0); });
    // A gateway's connection is made after open() has returned: the job starts once it is, and
    // a connection refused or timed out is an open that failed.
    bool ready = job.backend.isReady();
    QObject::connect(&job.backend, &transport::ByteTransport::ready, &oneShot, [&ready, &oneShot] {
        if (!std::exchange(ready, true)) {
            oneShot.start();
        }
    });
    QObject::connect(&job.backend, &transport::ByteTransport::deviceLost, [&job, &ready, name] {
        const std::string why = acquisition::trouble(job.backend, name, job.backend.error());
        std::cerr << "rx4480k-log: "
                  << (ready ? name.toStdString() + " went away"
                            : "cannot open " + name.toStdString() + ": " + why)
                  << "\n";
        QCoreApplication::exit(kFailed);
    });
    if (ready) {
        QTimer::singleShot(0, &oneShot, [&oneShot] { oneShot.start(); });
    }
    return QCoreApplication::exec();
}

// Once, for the journal, when the port first opens: what is read where.
void announce(const acquisition::Port& port, const Line& line) {
    std::string stations;
    for (int s : line.options.stations) {
        stations += (stations.empty() ? "" : ",") + std::to_string(s);
    }
    std::cerr << "rx4480k-log: " << (line.name.empty() ? "" : "line " + line.name + ": ")
              << port.device().toStdString() << " at "
              << transport::formatLineSettings(line.settings) << ": station"
              << (line.options.stations.size() == 1 ? " " : "s ") << stations << ", a sweep every "
              << line.options.interval.count() << " ms\n";
}

Poller::Config sweepsOf(const Options& options, int line) {
    Poller::Config config;
    config.stations = options.stations;
    config.function = static_cast<std::uint8_t>(options.function);
    config.start = static_cast<std::uint16_t>(options.start);
    config.count = static_cast<std::uint16_t>(options.count);
    config.retries = options.retries;
    config.interval = options.interval;
    config.sweeps = options.sweeps;
    config.line = line;
    config.calibrations = options.calibrations;
    return config;
}

// What the transport and the port keeper have to tell, in the logger's name.
void say(const QString& text) {
    std::cerr << "rx4480k-log: " << text.toStdString() << "\n";
}

// A line's transport and master as its options set them, the transport's notices said.
void setUp(serial::AnyBackend& backend, acquisition::LineMaster& master, const Options& options) {
    backend.setConnectPause(options.connectPause);
    QObject::connect(&backend, &transport::ByteTransport::notice, &say);
    master.setEcho(options.echo);
}

// One line as the logger reads it, beside the others: a transport, line master, port keeper,
// statistics and sweep grid of its own, so that its faults never hold up another line.
struct LineRun {
    LineRun(const Line& what, int index, const std::filesystem::path& dir, std::vector<Sink*> sinks)
        : line(what), backend(nullptr, what.options.rs485), master(backend, what.times),
          port(
              backend,
              [name = what.port, dir] { return QString::fromStdString(deviceFor(name, dir)); },
              what.settings),
          poller(sweepsOf(what.options, index), master, port, std::move(sinks), stats) {
        stats.line = what.name;
        setUp(backend, master, what.options);
        QObject::connect(&port, &acquisition::Port::notice, &say);
        QObject::connect(&port, &acquisition::Port::opened, [this, once = true]() mutable {
            if (std::exchange(once, false)) {
                announce(port, line);
            }
        });
    }

    const Line& line;
    serial::AnyBackend backend;
    acquisition::LineMaster master;
    acquisition::Port port;
    Statistics stats;
    Poller poller;
    bool finished = false;
};
using LineRuns = std::vector<std::unique_ptr<LineRun>>;

void stopAll(const LineRuns& runs) {
    for (const auto& run : runs) {
        run->poller.stop();
    }
}

// SIGTERM and SIGINT end, SIGUSR1 reports, SIGHUP reopens the files after a rotation.
void followSignals(Signals& signalPipe, const LineRuns& runs, const Outputs& outputs,
                   const std::function<void()>& report) {
    QObject::connect(&signalPipe, &Signals::terminate, [&runs] {
        stopAll(runs);
        QCoreApplication::exit(0);
    });
    QObject::connect(&signalPipe, &Signals::report, report);
    QObject::connect(&signalPipe, &Signals::reopen, [&outputs, &runs] {
        for (const auto& sink : outputs.sinks) {
            if (!sink->reopen()) {
                std::cerr << "rx4480k-log: cannot write " << sink->error() << "\n";
                stopAll(runs);
                QCoreApplication::exit(kFailed);
                return;
            }
        }
    });
}

// Every output gets the same bound to put out what it still holds; records that never went
// out make the exit status kLost.
int finishOutputs(const Outputs& outputs, std::chrono::milliseconds wait, int code) {
    const Deadline deadline = std::chrono::steady_clock::now() + wait;
    std::uint64_t lost = 0;
    for (const auto& sink : outputs.sinks) {
        if (!sink->finish(deadline) && code == 0) {
            code = fail(sink->error(), kFailed);
        }
        lost += sink->lost();
    }
    return code == 0 && lost > 0 ? kLost : code;
}

// The logger ends when every line has made its sweeps, with the worst status; at once when a
// line stops before (an output failed).
void followEnds(const LineRuns& runs, int& status) {
    for (const auto& run : runs) {
        QObject::connect(&run->poller, &Poller::finished, [&runs, &status, &run = *run](int code) {
            run.finished = true;
            status = std::max(status, code);
            const long long asked = run.line.options.sweeps;
            const bool early = asked == 0 || static_cast<long long>(run.stats.sweeps) < asked;
            if (early ||
                std::all_of(runs.begin(), runs.end(), [](const auto& r) { return r->finished; })) {
                stopAll(runs);
                QCoreApplication::exit(status);
            }
        });
    }
}

// Statistics of every line; the outputs' figures once, for all: in the one line's title, or
// on a line of their own when the lines are named.
std::function<void()> reporter(const LineRuns& runs, const Outputs& outputs) {
    return [&runs, &outputs] {
        std::vector<OutputCounters> counters;
        for (const auto& sink : outputs.sinks) {
            if (const std::optional<Counters> own = sink->counters()) {
                counters.push_back({sink->name(), *own});
            }
        }
        const bool named = !runs.front()->line.name.empty();
        for (const auto& run : runs) {
            std::cerr << formatStatistics(run->stats,
                                          named ? std::span<const OutputCounters>() : counters);
        }
        if (named && !counters.empty()) {
            std::cerr << "rx4480k-log: all lines" << outputFigures(counters) << "\n";
        }
        std::cerr << std::flush;
    };
}

// Sweeps on every line until the last one, a signal or a failing output; every record to
// every output.
int runSweeps(const std::vector<Line>& lines, const std::filesystem::path& dir, Signals& signalPipe,
              Outputs& outputs) {
    std::vector<Sink*> sinks;
    for (const auto& sink : outputs.sinks) {
        sinks.push_back(sink.get());
    }
    LineRuns runs;
    for (const Line& line : lines) {
        const int index = static_cast<int>(runs.size());
        runs.push_back(std::make_unique<LineRun>(line, index, dir, sinks));
    }
    const std::function<void()> report = reporter(runs, outputs);
    int status = 0;
    followEnds(runs, status);
    followSignals(signalPipe, runs, outputs, report);
    QTimer statsTimer;
    if (lines.front().options.statsEvery > std::chrono::milliseconds(0)) {
        QObject::connect(&statsTimer, &QTimer::timeout, report);
        statsTimer.start(lines.front().options.statsEvery);
    }
    for (const auto& run : runs) {
        QTimer::singleShot(0, &run->poller, [&poller = run->poller] { poller.start(); });
    }
    int code = QCoreApplication::exec();
    stopAll(runs);
    code = finishOutputs(outputs, lines.front().options.exitWait, code);
    report();
    return code;
}

} // namespace

int main(int argc, char** argv) {
    // No library here needs GLib's event loop, and Qt's own costs less a turn: a record takes
    // several turns.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
    }
    QCoreApplication app(argc, argv);
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    Invocation run = readInvocation(args, QCoreApplication::applicationDirPath().toStdString());
    if (run.exitCode) {
        return *run.exitCode;
    }
    std::string error;
    const std::optional<std::vector<Line>> lines = linesOf(run, error);
    if (!lines) {
        return fail(error, kBadUsage);
    }
    Signals signalPipe;
    if (!signalPipe.ok()) {
        return fail(std::string("cannot set up signal handling: ") + std::strerror(errno), kFailed);
    }
    if (run.options.queryAddress || !run.options.scan.empty()) {
        if (anyOutput(run.options)) {
            // A config file for the sweeps may serve a scan of their line as well.
            std::cerr << "rx4480k-log: the answers go to standard output; " << outputOptions()
                      << " serve the sweeps and are not used now\n";
        }
        const Line& line = lines->front();
        serial::AnyBackend backend(nullptr, line.options.rs485);
        acquisition::LineMaster master(backend, line.times);
        setUp(backend, master, line.options);
        const auto device = [port = line.port, dir = run.dir] {
            return QString::fromStdString(deviceFor(port, dir));
        };
        return runOneShot({run.options, line, backend, master, device, signalPipe});
    }
    int code = 0;
    std::optional<Outputs> outputs = openOutputs(run.options, *lines, error, code);
    if (!outputs) {
        return fail(error, code);
    }
    return runSweeps(*lines, run.dir, signalPipe, *outputs);
}
