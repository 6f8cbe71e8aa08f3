/*
 * Takes the program from its arguments to open outputs in three steps. readInvocation merges the
 * command line with the config file, linesOf works out port, settings and timing for each line,
 * and openOutputs starts a sink for each output asked for. The steps depend on that order, as the
 * sinks take names, stations and intervals from the finished lines. Failures come back as an empty
 * result with the reason in `error`, and openOutputs adds an exit code; warnings go straight to
 * standard error. The table kOutputs ties an option to the function that opens it, and everything
 * that goes through the outputs reads it.
 */
#include "logger/setup.h"

#include "acquisition/linetiming.h"
#include "logger/filesinks.h"
#include "logger/http/httpside.h"
#include "logger/influxlines.h"
#include "logger/influxsink.h"
#include "logger/mqttsink.h"
#include "logger/mqtturl.h"
#include "logger/portspec.h"
#include "serial/commset.h"
#include "serial/portname.h"
#include "serial/settingsfolder.h"
#include "text/optiontable.h"
#include "transport/endpoint.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace logger {

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// The longest config file read: far more than any holds. A password file is cut shorter.
constexpr std::size_t kMaxConfigFile = 1 << 20;
constexpr std::size_t kMaxPasswordFile = 4096;

// A regular file of at most `limit` bytes, read whole; a FIFO or a device is refused rather
// than opened for a read that may never end. `others` tells whether others than its owner may
// read it.
std::optional<std::string> readText(const std::string& path, std::size_t limit, std::string& error,
                                    bool* others = nullptr) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before its type could be tested.
    // O_NOCTTY keeps a terminal given as the path from becoming the controlling one. The checks
    // below use the descriptor, so what is tested is also what is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = cli::echoed(path) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Zeroed so that `others` comes out false when fstat fails and leaves nothing to judge by.
    struct stat status {};
    std::string text;
    if (::fstat(fd, &status) != 0) {
        error = cli::echoed(path) + ": " + std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        error = cli::echoed(path) + ": not a regular file";
    } else if (static_cast<std::size_t>(status.st_size) > limit) {
        error = cli::echoed(path) + ": larger than " + std::to_string(limit) + " bytes";
    } else {
        // One byte of room beyond the limit shows a file that grew after fstat, or whose reported
        // size was too small: if that byte gets filled, the file is too large.
        text.resize(limit + 1);
        std::size_t done = 0;
        ssize_t n = 1;
        while (done < text.size() && n != 0) {
            n = ::read(fd, text.data() + done, text.size() - done);
            // An interrupted read counts as zero bytes and the loop tries again, since only n == 0
            // means the end. Any other failure leaves the loop with n still negative, which the
            // test after it relies on.
            if (n < 0 && errno != EINTR) {
                break;
            }
            done += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
        }
        if (n < 0) {
            error = cli::echoed(path) + ": " + std::strerror(errno);
        } else if (done > limit) {
            error = cli::echoed(path) + ": larger than " + std::to_string(limit) + " bytes";
        }
        text.resize(std::min(done, limit));
    }
    ::close(fd);
    if (others != nullptr) {
        *others = (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
    }
    // Success is judged by `error` alone, so callers must pass it in empty; an old message there
    // would turn a good read into a failure.
    return error.empty() ? std::optional(text) : std::nullopt;
}

void warnReadable(const std::string& what, const std::string& path) {
    std::cerr << "rx4480k-log: warning: " << what << " " << cli::echoed(path)
              << " may be read by others than its owner (chmod 600 it)\n";
}

// A password: from the file given, else from the systemd credential `credential` when the URL
// names a user. Untouched when there is neither; false on error.
bool readSecret(std::string path, const char* credential, bool user,
                std::optional<std::string>& password, std::string& error) {
    // A path given in the options wins over the credential. The credential counts only if its file
    // exists, so a service without one goes on with no error, but one that exists and cannot be
    // read is reported like any password file.
    const char* credentials = std::getenv("CREDENTIALS_DIRECTORY");
    if (path.empty() && user && credentials != nullptr && *credentials != '\0') {
        const std::string file = std::string(credentials) + "/" + credential;
        if (::access(file.c_str(), F_OK) == 0) {
            path = file;
        }
    }
    if (path.empty()) {
        return true;
    }
    bool others = false;
    const auto text = readText(path, kMaxPasswordFile, error, &others);
    if (!text) {
        error = "cannot read the password file " + error;
        return false;
    }
    if (others) {
        warnReadable("the password file", path);
    }
    // Only the first line counts, so the line end an editor adds does not become part of the
    // password: "abc\r\n" gives "abc". An empty file gives an empty password, which still replaces
    // one from the URL.
    password = text->substr(0, text->find_first_of("\r\n"));
    return true;
}

// The broker password: from --mqtt-password-file, else from the systemd credential
// mqtt-password when the URL names a user, else from the URL. False on error.
bool readPassword(const Options& options, MqttUrl& url, std::string& error) {
    return readSecret(options.mqttPasswordFile, kMqttCredential, !url.user.empty(), url.password,
                      error);
}

// Behind a Modbus TCP gateway: the gateway is the master of its line and keeps its silences; it
// forwards a reply only once whole, so the wait for its first byte covers the reply's time on
// the line.
acquisition::LineTimes gatewayTimes(const Options& options, const transport::LineSettings& line) {
    // A gap given in the options is taken as it is, without the lower bound lineTimes applies to a
    // serial line, and is zero otherwise. The request time includes the expected reply for `count`
    // registers, not just the request.
    acquisition::LineTimes times;
    times.gap = options.gap.value_or(milliseconds(0));
    times.timeout = options.timeout.value_or(acquisition::defaultTimeout(line));
    times.silence = acquisition::frameEndSilence(line);
    times.requestTime = acquisition::transmitTime(
        line, modbus::kRequestLength +
                  modbus::expectedReplyLength(static_cast<std::size_t>(options.count)));
    return times;
}

// The line's timing from the options and the baud rate (behind a gateway: of the line behind
// it); none, with the reason, for a gap shorter than the protocol allows.
std::optional<acquisition::LineTimes> lineTimes(const Options& options,
                                                const transport::LineSettings& line, bool modbusTcp,
                                                std::string& error) {
    if (modbusTcp) {
        return gatewayTimes(options, line);
    }
    acquisition::LineTimes times;
    const microseconds interFrame = acquisition::interFrameTime(line);
    // The default is rounded up to whole milliseconds, so it passes the check below: 3646 µs
    // between frames gives 4 ms. A gap of 3 ms from the options would be refused there.
    times.gap = options.gap.value_or(acquisition::ceilMs(interFrame));
    if (times.gap < interFrame) {
        error = "--gap " + std::to_string(times.gap.count()) +
                "ms is shorter than 3.5 characters at " + std::to_string(line.baud) + " baud (" +
                std::to_string(interFrame.count()) + " µs)";
        return std::nullopt;
    }
    times.timeout = options.timeout.value_or(acquisition::defaultTimeout(line));
    times.silence = acquisition::frameEndSilence(line);
    // Only the request is counted here, unlike behind a gateway, because the reply's bytes arrive
    // as the station sends them.
    times.requestTime = acquisition::transmitTime(line, modbus::kRequestLength);
    times.character = acquisition::characterTime(line);
    return times;
}

// The lines' names by index when the logger names them; none for its one unnamed line.
std::vector<std::string> namesOf(const std::vector<Line>& lines) {
    std::vector<std::string> names;
    // linesOf gives either one unnamed line or the named ones, so the indexes here match those of
    // `lines` whenever the result is not empty.
    for (const Line& line : lines) {
        if (!line.name.empty()) {
            names.push_back(line.name);
        }
    }
    return names;
}

// The opener and the option's member are template arguments, so each use in kOutputs is a plain
// function with the signature the table needs. The exit code is left alone, and a file that cannot
// be written ends with the kFailed that openOutputs set.
template <auto open, std::string Options::*path>
std::unique_ptr<Sink> openFile(const Options& options, const std::vector<Line>& lines,
                               std::string& error, int&) {
    auto sink = open(options.*path, error, options.outputQueue, namesOf(lines));
    if (!sink) {
        error = "cannot write " + error;
    }
    return sink;
}

// A password, CA, certificate or key file that cannot serve is a usage error (exit 2), a
// broker that refuses is not.
std::unique_ptr<Sink> openMqtt(const Options& options, const std::vector<Line>& lines,
                               std::string& error, int& code) {
    MqttSink::Config config;
    // The URL must have been found valid before this point, since the result is dereferenced
    // without a test.
    config.url = *parseMqttUrl(options.mqtt).url;
    if (!readPassword(options, config.url, error)) {
        code = kBadUsage;
        return nullptr;
    }
    config.tls = {options.mqttCaFile, options.mqttCert, options.mqttKey};
    // The files are read only to find out now whether they can be; the text is dropped and the
    // sink gets the paths. A failure thus shows up as bad usage before any connection is tried.
    for (const std::string& file : {options.mqttCaFile, options.mqttCert, options.mqttKey}) {
        bool others = false;
        if (!file.empty() && !readText(file, kMaxConfigFile, error, &others)) {
            error = "cannot read " + error;
            code = kBadUsage;
            return nullptr;
        }
        // Only the key is secret; a CA or a certificate may be readable by anyone.
        if (others && file == options.mqttKey) {
            warnReadable("the client key", file);
        }
    }
    config.homeAssistant = options.mqttHa;
    // Home Assistant's readings expire after a few sweeps of the slowest line.
    milliseconds interval = options.interval;
    // The overall interval is the starting point and named lines can only raise it: 10 s overall
    // with lines at 5 s and 60 s gives 60 s. The single unnamed line keeps the overall one.
    for (const Line& line : lines) {
        interval = line.name.empty() ? interval : std::max(interval, line.options.interval);
        if (!line.name.empty()) {
            config.lines.push_back({line.name, line.options.stations});
        }
    }
    config.discovery = {options.haPrefix, options.name, RX_VERSION, RX_HOMEPAGE, interval};
    // Stations are handed over either under their named lines or in this flat list, not both.
    config.stations = config.lines.empty() ? options.stations : std::vector<int>{};
    config.queue = options.mqttQueue;
    config.exitWait = options.exitWait;
    return MqttSink::start(config, error);
}

// Like the broker's: a password or CA file that cannot serve is a usage error.
std::unique_ptr<Sink> openInflux(const Options& options, const std::vector<Line>& lines,
                                 std::string& error, int& code) {
    InfluxSink::Config config;
    config.url = *parseInfluxUrl(options.influx).url;
    std::optional<std::string> password;
    if (!readSecret(options.influxPasswordFile, kInfluxCredential, !config.url.user.empty(),
                    password, error)) {
        code = kBadUsage;
        return nullptr;
    }
    // The sink's config has no separate state for a missing password, so none and an empty one
    // look the same to it.
    config.password = password.value_or("");
    config.caFile = options.influxCaFile;
    if (!config.caFile.empty() && !readText(config.caFile, kMaxConfigFile, error)) {
        error = "cannot read " + error;
        code = kBadUsage;
        return nullptr;
    }
    config.queue = options.influxQueue;
    // Unlike namesOf this keeps empty names, so there is one entry for each line and the single
    // unnamed line gives one empty string.
    for (const Line& line : lines) {
        config.lines.push_back(line.name);
    }
    auto sink = InfluxSink::start(config, error);
    // A failed start counts as bad usage here, whereas openMqtt leaves the code at kFailed for
    // that case.
    if (!sink) {
        code = kBadUsage;
    }
    return sink;
}

std::unique_ptr<Sink> startHttp(const Options& options, const std::vector<Line>& lines,
                                std::string& error, int&) {
    http::HttpSide::Config config;
    config.address = *http::parseListenAddress(options.http);
    // One board for each line, built from the line's own options, so stations, interval and
    // history span may differ between them.
    for (const Line& line : lines) {
        config.boards.push_back({line.port, RX_VERSION, line.options.stations,
                                 line.options.interval, historySpan(line.options), line.name});
    }
    config.chartPath = RX_CHARTJS;
    // The charts can be filled from the JSON lines written earlier, but "-" names no file that
    // could be read back.
    if (options.jsonl != "-") {
        config.recallFrom = options.jsonl;
    }
    std::string warning;
    auto side = http::HttpSide::start(config, error, warning);
    // The warning is printed before the result is looked at, so it is not lost when the start
    // fails.
    if (!warning.empty()) {
        std::cerr << "rx4480k-log: " << warning << "\n";
    }
    if (!side) {
        return nullptr;
    }
    std::cerr << "rx4480k-log: serving " << side->url() << " and " << side->url() << "metrics"
              << std::endl;
    const http::Recalled& recalled = side->recalled();
    if (recalled.records > 0) {
        std::cerr << "rx4480k-log: the charts begin with " << recalled.records << " records from "
                  << options.jsonl << "\n";
    }
    if (recalled.unusable > 0) {
        const bool one = recalled.unusable == 1;
        std::cerr << "rx4480k-log: " << recalled.unusable << (one ? " line of " : " lines of ")
                  << options.jsonl << (one ? " holds" : " hold")
                  << " no record of the logger, passed over\n";
    }
    return side;
}

// In the order they open, take each record and appear in the statistics.
constexpr OutputKind kOutputs[] = {
    {"csv", &Options::csv, openFile<&FileSink::csv, &Options::csv>},
    {"jsonl", &Options::jsonl, openFile<&FileSink::jsonl, &Options::jsonl>},
    {"mqtt", &Options::mqtt, openMqtt},
    {"influx", &Options::influx, openInflux},
    {"http", &Options::http, startHttp},
};

} // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const OutputKind> outputKinds() {
    return kOutputs;
}

// An output counts as asked for when its option's text is not empty, the same test openOutputs
// uses to skip one.
bool anyOutput(const Options& options) {
    return std::any_of(
        std::begin(kOutputs), std::end(kOutputs),
        [&options](const OutputKind& kind) { return !(options.*kind.value).empty(); });
}

// Built from the table, so a new output appears in the text by itself. The last name is joined
// with "and": --csv, --jsonl, --mqtt, --influx and --http.
std::string outputOptions() {
    std::string text;
    for (std::size_t i = 0; i < std::size(kOutputs); ++i) {
        if (i > 0) {
            text += i + 1 < std::size(kOutputs) ? ", " : " and ";
        }
        text += "--" + std::string(kOutputs[i].option);
    }
    return text;
}

// Returns the code it was given, so a caller can report and set its exit code in one statement.
int fail(const std::string& message, int code) {
    std::cerr << "rx4480k-log: " << message << "\n";
    return code;
}

// Where the run is to end here, exitCode is set: kBadUsage after an error, 0 after help or
// version. After an error, options and lines are still as constructed and must not be used.
Invocation readInvocation(std::span<const std::string_view> args, const fs::path& programDir) {
    Invocation run;
    std::string configText;
    const std::optional<std::string> configFile = configPath(args);
    if (configFile) {
        std::string error;
        bool others = false;
        const auto text = readText(*configFile, kMaxConfigFile, error, &others);
        if (!text) {
            run.exitCode = fail("cannot read the config file " + error, kBadUsage);
            return run;
        }
        configText = *text;
        // The file is parsed once without the arguments, so that the warning concerns a password
        // written in the file and not one from the command line. Errors are ignored at this point;
        // the joint parse below reports them.
        const auto own = parseOptions({}, configText, *configFile).options;
        const auto url = own ? parseMqttUrl(own->mqtt).url : std::nullopt;
        if (others && url && url->password) {
            warnReadable("the config file, which holds the broker password,", *configFile);
        }
    }
    const ParsedOptions parsed = parseOptions(args, configText, configFile.value_or(""));
    if (!parsed.options) {
        std::cerr << "rx4480k-log: " << parsed.error << "\nTry rx4480k-log --help\n";
        run.exitCode = kBadUsage;
        return run;
    }
    run.options = *parsed.options;
    run.lines = parsed.lines;
    // Settled before help is handled, because the usage text shows the folder.
    run.dir =
        run.options.dir.empty() ? serial::settingsFolder(programDir) : fs::path(run.options.dir);
    if (run.options.help) {
        std::cout << usage(run.dir.string());
        run.exitCode = 0;
    } else if (run.options.version) {
        std::cout << "rx4480k-log " RX_VERSION "\n";
        run.exitCode = 0;
    }
    return run;
}

std::optional<Line> lineOf(const Options& options, const fs::path& dir, std::string& error) {
    std::string refused;
    const serial::CommSettings comm = serial::readCommSettings(dir, &refused);
    // A refused settings file is only a warning, as the options may supply all that is needed;
    // without a port from either side the function fails below.
    if (!refused.empty()) {
        std::cerr << "rx4480k-log: warning: " << (dir / serial::kCommSetName).string() << " "
                  << refused << "; not read\n";
    }
    Line line;
    line.port = options.port;
    if (line.port.empty()) {
        if (comm.port <= 0) {
            error = "no port: give --port or keep one in " + (dir / serial::kCommSetName).string();
            return std::nullopt;
        }
        line.port = serial::portLabel(comm.port);
    }
    // A baud rate in the options wins over the stored one, while parity comes from the options
    // alone.
    line.settings.baud = options.baud.value_or(serial::storedRate(comm));
    line.settings.parity = options.parity;
    // Whether the line runs through a gateway is read from the device the port stands for, and
    // that decides which timing rules lineTimes applies.
    const auto gateway = transport::parseEndpoint(deviceFor(line.port, dir)).endpoint;
    const bool modbusTcp = gateway && gateway->framing == transport::Framing::ModbusTcp;
    const std::optional<acquisition::LineTimes> times =
        lineTimes(options, line.settings, modbusTcp, error);
    if (!times) {
        return std::nullopt;
    }
    line.times = *times;
    // The line keeps its own copy of the options, from which the outputs later read its stations
    // and interval.
    line.options = options;
    return line;
}

std::optional<std::vector<Line>> linesOf(const Invocation& run, std::string& error) {
    std::vector<Line> lines;
    // With named lines the general options open no line of their own; they make the single unnamed
    // line only when no line is named.
    if (run.lines.empty()) {
        std::optional<Line> line = lineOf(run.options, run.dir, error);
        if (!line) {
            return std::nullopt;
        }
        lines.push_back(std::move(*line));
    }
    for (const NamedLine& named : run.lines) {
        std::optional<Line> line = lineOf(named.options, run.dir, error);
        if (!line) {
            error = "line " + named.name + ": " + error;
            return std::nullopt;
        }
        line->name = named.name;
        // Two lines on one serial device would fight over it, and the second never open. A
        // gateway may take several connections.
        const std::string device = deviceFor(line->port, run.dir);
        // The devices the ports resolve to are compared, not the ports as written, so two
        // spellings that lead to one device are caught. Only earlier lines are looked at, so the
        // message names the later line as the one in conflict.
        for (const Line& other : lines) {
            if (!transport::isGatewayUrl(device) && deviceFor(other.port, run.dir) == device) {
                error = "line " + named.name + ": " + line->port + " is line " + other.name +
                        "'s already";
                return std::nullopt;
            }
        }
        lines.push_back(std::move(*line));
    }
    return lines;
}

std::optional<Outputs> openOutputs(Options& options, const std::vector<Line>& lines,
                                   std::string& error, int& code) {
    // The default is written into the caller's options, so code that looks at them afterwards sees
    // JSON lines as chosen, just as if "-" had been given.
    if (!anyOutput(options)) {
        options.jsonl = "-";
    }
    Outputs out;
    // Set before any opener runs, as some of them change it only for bad usage and others leave it
    // alone. It means nothing when the function succeeds.
    code = kFailed;
    for (const OutputKind& kind : kOutputs) {
        if ((options.*kind.value).empty()) {
            continue;
        }
        std::unique_ptr<Sink> sink = kind.open(options, lines, error, code);
        if (!sink) {
            // Sinks opened before the failing one are destroyed with `out`, so the caller gets
            // either all the outputs or none.
            return std::nullopt;
        }
        out.sinks.push_back(std::move(sink));
    }
    return out;
}

} // namespace logger
