// rx4480k-log: reads RX4480K modules on a Modbus RTU line, unattended, into CSV and JSON Lines
// files and to an MQTT broker.

#include "commset.h"
#include "filesinks.h"
#include "linemaster.h"
#include "linetiming.h"
#include "mqttsink.h"
#include "options.h"
#include "poller.h"
#include "port.h"
#include "portspec.h"
#include "qtserialbackend.h"
#include "settingsfolder.h"
#include "signals.h"
#include "stats.h"

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using namespace logger;
using namespace std::chrono;

namespace {

constexpr int kBadUsage = 2;
constexpr int kFailed = 1;

std::optional<std::string> readText(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string hexText(const acquisition::Bytes& bytes) {
    std::string text;
    char byte[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%s%02X", text.empty() ? "" : " ", b);
        text += byte;
    }
    return text;
}

std::string msText(microseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(time.count()) / 1000.0);
    return text;
}

// --scan and --query-address: exchanges one after another on a port opened once.
class OneShot : public QObject {
public:
    OneShot(acquisition::LineMaster& master, const Options& options)
        : master_(master), options_(options) {
        connect(&master_, &acquisition::LineMaster::finished, this, &OneShot::onExchange);
    }

    void start() {
        if (options_.queryAddress) {
            master_.send(
                acquisition::Bytes(rx4480k::kAddressQuery.begin(), rx4480k::kAddressQuery.end()),
                [](std::span<const std::uint8_t>) { return rx4480k::kAddressReplyLength; });
        } else {
            next();
        }
    }

private:
    void next() {
        if (index_ == options_.scan.size()) {
            std::cout << answered_ << " of " << options_.scan.size() << " stations answered"
                      << std::endl;
            QCoreApplication::exit(0);
            return;
        }
        master_.sendRead(request(options_.scan[index_]));
    }

    modbus::RegisterRead request(int station) const {
        return {static_cast<std::uint8_t>(station), static_cast<std::uint8_t>(options_.function),
                static_cast<std::uint16_t>(options_.start), 1};
    }

    void onExchange(const acquisition::Exchange& exchange) {
        if (exchange.writeFailed) {
            std::cerr << "rx4480k-log: cannot write to the port\n";
            QCoreApplication::exit(kFailed);
            return;
        }
        if (options_.queryAddress) {
            const auto station = rx4480k::addressReplyStation(exchange.reply);
            if (station) {
                std::cout << "address " << int{*station} << " (" << hexText(exchange.reply) << ", "
                          << msText(exchange.responseTime) << ")" << std::endl;
            } else if (exchange.reply.empty()) {
                std::cout << "no answer" << std::endl;
            } else {
                std::cout << "unexpected answer " << hexText(exchange.reply) << std::endl;
            }
            QCoreApplication::exit(station ? 0 : kFailed);
            return;
        }
        const int station = options_.scan[index_++];
        const acquisition::ReadReply reply =
            acquisition::readOutcome(request(station), exchange.reply);
        if (reply.status != acquisition::Status::Timeout) {
            ++answered_;
            std::cout << "station " << station << ": " << acquisition::statusName(reply.status);
            if (reply.status == acquisition::Status::Exception) {
                std::cout << " " << int{reply.exceptionCode};
            }
            std::cout << ", " << msText(exchange.responseTime) << std::endl;
        }
        next();
    }

    acquisition::LineMaster& master_;
    const Options& options_;
    std::size_t index_ = 0;
    std::size_t answered_ = 0;
};

int fail(const std::string& message, int code) {
    std::cerr << "rx4480k-log: " << message << "\n";
    return code;
}

// The line's timing from the options and the baud rate; none, with the reason, for a gap
// shorter than the protocol allows.
std::optional<acquisition::LineTimes>
lineTimes(const Options& options, const serial::LineSettings& line, std::string& error) {
    acquisition::LineTimes times;
    const microseconds interFrame = acquisition::interFrameTime(line);
    times.gap = options.gap.value_or(acquisition::ceilMs(interFrame));
    if (times.gap < interFrame) {
        error = "--gap " + std::to_string(times.gap.count()) +
                "ms is shorter than 3.5 characters at " + std::to_string(line.baud) + " baud (" +
                std::to_string(interFrame.count()) + " µs)";
        return std::nullopt;
    }
    times.timeout = options.timeout.value_or(acquisition::defaultTimeout(line));
    times.silence = acquisition::frameEndSilence(line);
    times.requestTime = acquisition::transmitTime(line, modbus::kRequestLength);
    return times;
}

// The outputs the options name, JSON Lines on standard output when they name none. None on
// error: the reason is in `error`, the exit status in `code`.
std::vector<std::unique_ptr<Sink>> openOutputs(Options& options, MqttSink*& mqtt,
                                               std::string& error, int& code) {
    if (options.csv.empty() && options.jsonl.empty() && options.mqtt.empty()) {
        options.jsonl = "-";
    }
    std::vector<std::unique_ptr<Sink>> sinks;
    code = kFailed;
    for (const auto& [path, open] :
         {std::pair{options.csv, &FileSink::csv}, std::pair{options.jsonl, &FileSink::jsonl}}) {
        if (path.empty()) {
            continue;
        }
        auto sink = open(path, error);
        if (!sink) {
            error = "cannot write " + error;
            return {};
        }
        sinks.push_back(std::move(sink));
    }
    if (!options.mqtt.empty()) {
        MqttSink::Config config;
        config.url = *parseMqttUrl(options.mqtt).url;
        if (!options.mqttPasswordFile.empty()) {
            code = kBadUsage;
            if (config.url.user.empty()) {
                error = "--mqtt-password-file needs a user in the URL: mqtt://user@host";
                return {};
            }
            const auto text = readText(options.mqttPasswordFile, error);
            if (!text) {
                error = "cannot read the password file " + error;
                return {};
            }
            config.url.password = text->substr(0, text->find_first_of("\r\n"));
            code = kFailed;
        }
        config.homeAssistant = options.mqttHa;
        config.stations = options.stations;
        config.queue = options.mqttQueue;
        auto sink = MqttSink::start(config, error);
        if (!sink) {
            return {};
        }
        mqtt = sink.get();
        sinks.push_back(std::move(sink));
    }
    return sinks;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::vector<std::string_view> args(argv + 1, argv + argc);

    std::string configText;
    const std::optional<std::string> configFile = configPath(args);
    if (configFile) {
        std::string error;
        const auto text = readText(*configFile, error);
        if (!text) {
            return fail("cannot read the config file " + error, kBadUsage);
        }
        configText = *text;
    }
    const ParsedOptions parsed = parseOptions(args, configText, configFile.value_or(""));
    if (!parsed.options) {
        std::cerr << "rx4480k-log: " << parsed.error << "\nTry rx4480k-log --help\n";
        return kBadUsage;
    }
    Options options = *parsed.options;

    const fs::path dir =
        options.dir.empty()
            ? serial::settingsFolder(QCoreApplication::applicationDirPath().toStdString())
            : fs::path(options.dir);
    if (options.help) {
        std::cout << usage(dir.string());
        return 0;
    }
    if (options.version) {
        std::cout << "rx4480k-log " RX_VERSION "\n";
        return 0;
    }

    const serial::CommSettings comm = serial::readCommSettings(dir);
    std::string port = options.port;
    if (port.empty()) {
        if (comm.port <= 0) {
            return fail("no port: give --port or keep one in " + (dir / "comm.set").string(),
                        kBadUsage);
        }
        port = "COM" + std::to_string(comm.port);
    }
    serial::LineSettings line;
    line.baud = options.baud.value_or(comm.rate > 0 ? comm.rate : 9600);
    line.parity = options.parity;

    std::string error;
    const std::optional<acquisition::LineTimes> times = lineTimes(options, line, error);
    if (!times) {
        return fail(error, kBadUsage);
    }

    Signals signalPipe;
    if (!signalPipe.ok()) {
        return fail(std::string("cannot set up signal handling: ") + std::strerror(errno), kFailed);
    }
    serial::QtSerialBackend backend;
    acquisition::LineMaster master(backend, *times);
    const auto device = [port, dir] { return QString::fromStdString(deviceFor(port, dir)); };

    if (options.queryAddress || !options.scan.empty()) {
        const QString name = device();
        const serial::CommError opened = backend.open(name, line);
        if (opened != serial::CommError::None) {
            return fail("cannot open " + name.toStdString() + ": " +
                            acquisition::reason(backend, opened),
                        kFailed);
        }
        OneShot job(master, options);
        QObject::connect(&signalPipe, &Signals::terminate, &app, [] { QCoreApplication::exit(0); });
        QObject::connect(&backend, &serial::SerialBackend::deviceLost, &app, [name] {
            std::cerr << "rx4480k-log: " << name.toStdString() << " went away\n";
            QCoreApplication::exit(kFailed);
        });
        QTimer::singleShot(0, &job, [&job] { job.start(); });
        return app.exec();
    }

    MqttSink* mqtt = nullptr;
    int code = 0;
    std::vector<std::unique_ptr<Sink>> sinks = openOutputs(options, mqtt, error, code);
    if (sinks.empty()) {
        return fail(error, code);
    }

    Statistics stats;
    stats.mqtt = mqtt != nullptr;
    const auto printStats = [&stats, mqtt] {
        if (mqtt != nullptr) {
            stats.mqttDropped = mqtt->dropped();
        }
        std::cerr << formatStatistics(stats) << std::flush;
    };

    acquisition::Port keeper(backend, device, line);
    // Once, for the journal: what is read where.
    QObject::connect(&keeper, &acquisition::Port::opened, &app,
                     [&keeper, &options, &line, once = true]() mutable {
                         if (once) {
                             once = false;
                             std::string stations;
                             for (int s : options.stations) {
                                 stations += (stations.empty() ? "" : ",") + std::to_string(s);
                             }
                             std::cerr << "rx4480k-log: " << keeper.device().toStdString() << " at "
                                       << serial::formatLineSettings(line) << ": station"
                                       << (options.stations.size() == 1 ? " " : "s ") << stations
                                       << ", a sweep every " << options.interval.count() << " ms\n";
                         }
                     });
    Poller::Config config;
    config.stations = options.stations;
    config.function = static_cast<std::uint8_t>(options.function);
    config.start = static_cast<std::uint16_t>(options.start);
    config.count = static_cast<std::uint16_t>(options.count);
    config.retries = options.retries;
    config.interval = options.interval;
    config.sweeps = options.sweeps;
    std::vector<Sink*> outputs;
    for (const auto& sink : sinks) {
        outputs.push_back(sink.get());
    }
    Poller poller(config, master, keeper, outputs, stats);
    QObject::connect(&poller, &Poller::finished, &app,
                     [](int status) { QCoreApplication::exit(status); });
    QObject::connect(&signalPipe, &Signals::terminate, &app, [&poller] {
        poller.stop();
        QCoreApplication::exit(0);
    });
    QObject::connect(&signalPipe, &Signals::report, &app, printStats);
    QObject::connect(&signalPipe, &Signals::reopen, &app, [&sinks, &poller] {
        for (const auto& sink : sinks) {
            if (!sink->reopen()) {
                std::cerr << "rx4480k-log: cannot write " << sink->error() << "\n";
                poller.stop();
                QCoreApplication::exit(kFailed);
                return;
            }
        }
    });
    QTimer statsTimer;
    if (options.statsEvery > milliseconds(0)) {
        QObject::connect(&statsTimer, &QTimer::timeout, &app, printStats);
        statsTimer.start(options.statsEvery);
    }

    QTimer::singleShot(0, &poller, [&poller] { poller.start(); });
    code = app.exec();
    poller.stop();
    for (const auto& sink : sinks) {
        if (!sink->finish() && code == 0) {
            std::cerr << "rx4480k-log: " << sink->error() << "\n";
            code = kFailed;
        }
    }
    printStats();
    return code;
}
