// rx4480k-log: reads RX4480K modules on a Modbus RTU line, unattended, into CSV and JSON Lines
// files, to an MQTT broker and for Prometheus and a browser over HTTP.

#include "anybackend.h"
#include "oneshot.h"
#include "poller.h"
#include "port.h"
#include "portspec.h"
#include "setup.h"
#include "signals.h"
#include "stats.h"

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <utility>

using namespace logger;

namespace {

// What every job needs: the line, the master on it and the signalPipe that end it.
struct Job {
    const Options& options;
    const Line& line;
    serial::SerialBackend& backend;
    acquisition::LineMaster& master;
    std::function<QString()> device; // named afresh at each open
    Signals& signalPipe;
};

// --scan or --query-address: on a port opened once, to the last answer.
int runOneShot(const Job& job) {
    const QString name = job.device();
    const serial::CommError opened = job.backend.open(name, job.line.settings);
    if (opened != serial::CommError::None) {
        return fail("cannot open " + name.toStdString() + ": " +
                        acquisition::reason(job.backend, opened),
                    kFailed);
    }
    OneShot oneShot(job.master, job.options);
    QObject::connect(&job.signalPipe, &Signals::terminate, [] { QCoreApplication::exit(0); });
    // A gateway's connection is made after open() has returned: the job starts once it is, and
    // a connection refused or timed out is an open that failed.
    bool ready = job.backend.isReady();
    QObject::connect(&job.backend, &serial::SerialBackend::ready, &oneShot, [&ready, &oneShot] {
        if (!std::exchange(ready, true)) {
            oneShot.start();
        }
    });
    QObject::connect(&job.backend, &serial::SerialBackend::deviceLost, [&job, &ready, name] {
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
void announce(const acquisition::Port& port, const Job& job) {
    std::string stations;
    for (int s : job.options.stations) {
        stations += (stations.empty() ? "" : ",") + std::to_string(s);
    }
    std::cerr << "rx4480k-log: " << port.device().toStdString() << " at "
              << serial::formatLineSettings(job.line.settings) << ": station"
              << (job.options.stations.size() == 1 ? " " : "s ") << stations << ", a sweep every "
              << job.options.interval.count() << " ms\n";
}

Poller::Config sweepsOf(const Options& options) {
    Poller::Config config;
    config.stations = options.stations;
    config.function = static_cast<std::uint8_t>(options.function);
    config.start = static_cast<std::uint16_t>(options.start);
    config.count = static_cast<std::uint16_t>(options.count);
    config.retries = options.retries;
    config.interval = options.interval;
    config.sweeps = options.sweeps;
    return config;
}

// SIGTERM and SIGINT end, SIGUSR1 reports, SIGHUP reopens the files after a rotation.
void followSignals(Signals& signalPipe, Poller& poller, const Outputs& outputs,
                   const std::function<void()>& report) {
    QObject::connect(&signalPipe, &Signals::terminate, [&poller] {
        poller.stop();
        QCoreApplication::exit(0);
    });
    QObject::connect(&signalPipe, &Signals::report, report);
    QObject::connect(&signalPipe, &Signals::reopen, [&outputs, &poller] {
        for (const auto& sink : outputs.sinks) {
            if (!sink->reopen()) {
                std::cerr << "rx4480k-log: cannot write " << sink->error() << "\n";
                poller.stop();
                QCoreApplication::exit(kFailed);
                return;
            }
        }
    });
}

// Sweeps until the last one, a signal or a failing output; every record to every output.
int runSweeps(const Job& job, Outputs& outputs) {
    Statistics stats;
    stats.mqtt = outputs.mqtt != nullptr;
    const auto report = [&stats, mqtt = outputs.mqtt] {
        if (mqtt != nullptr) {
            stats.mqttDropped = mqtt->dropped();
            stats.mqttUnsent = mqtt->unsent();
        }
        std::cerr << formatStatistics(stats) << std::flush;
    };
    acquisition::Port port(job.backend, job.device, job.line.settings);
    QObject::connect(&port, &acquisition::Port::opened, [&port, &job, once = true]() mutable {
        if (std::exchange(once, false)) {
            announce(port, job);
        }
    });
    std::vector<Sink*> sinks;
    for (const auto& sink : outputs.sinks) {
        sinks.push_back(sink.get());
    }
    Poller poller(sweepsOf(job.options), job.master, port, sinks, stats);
    if (outputs.http != nullptr) {
        QObject::connect(&poller, &Poller::sweepEnded,
                         [&stats, http = outputs.http](std::chrono::microseconds took) {
                             http->sweepEnded(stats.sweeps, stats.overruns, took);
                         });
    }
    QObject::connect(&poller, &Poller::finished,
                     [](int status) { QCoreApplication::exit(status); });
    followSignals(job.signalPipe, poller, outputs, report);
    QTimer statsTimer;
    if (job.options.statsEvery > std::chrono::milliseconds(0)) {
        QObject::connect(&statsTimer, &QTimer::timeout, report);
        statsTimer.start(job.options.statsEvery);
    }
    QTimer::singleShot(0, &poller, [&poller] { poller.start(); });
    int code = QCoreApplication::exec();
    poller.stop();
    for (const auto& sink : outputs.sinks) {
        if (!sink->finish() && code == 0) {
            code = fail(sink->error(), kFailed);
        }
    }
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
    const std::optional<Line> line = lineOf(run.options, run.dir, error);
    if (!line) {
        return fail(error, kBadUsage);
    }
    Signals signalPipe;
    if (!signalPipe.ok()) {
        return fail(std::string("cannot set up signal handling: ") + std::strerror(errno), kFailed);
    }
    transport::AnyBackend backend(nullptr, run.options.rs485);
    QObject::connect(&backend, &serial::SerialBackend::notice, [](const QString& text) {
        std::cerr << "rx4480k-log: " << text.toStdString() << "\n";
    });
    acquisition::LineMaster master(backend, line->times);
    const auto device = [port = line->port, dir = run.dir] {
        return QString::fromStdString(deviceFor(port, dir));
    };
    const Job job{run.options, *line, backend, master, device, signalPipe};
    if (run.options.queryAddress || !run.options.scan.empty()) {
        const Options& o = run.options;
        if (!(o.csv.empty() && o.jsonl.empty() && o.mqtt.empty() && o.http.empty())) {
            // A config file for the sweeps may serve a scan of their line as well.
            std::cerr << "rx4480k-log: the answers go to standard output; --csv, --jsonl, --mqtt "
                         "and --http serve the sweeps and are not used now\n";
        }
        return runOneShot(job);
    }
    int code = 0;
    std::optional<Outputs> outputs = openOutputs(run.options, line->port, error, code);
    if (!outputs) {
        return fail(error, code);
    }
    return runSweeps(job, *outputs);
}
