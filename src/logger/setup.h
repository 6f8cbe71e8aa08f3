#pragma once

#include "acquisition/linemaster.h"
#include "logger/logoptions.h"
#include "logger/sink.h"
#include "transport/linesettings.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Setting the logger up: what it was asked, which line it reads, where records go.
namespace logger {

constexpr int kFailed = 1;
constexpr int kBadUsage = 2;
constexpr int kLost = 3; // records that an output never took: dropped, or left at the end

// Tells the operator why the logger stops, and gives the exit status.
int fail(const std::string& message, int code);

// The options from the config file and the arguments, and the settings folder in use. An exit
// status instead when the logger goes no further: help or version printed, or an error told.
struct Invocation {
    Options options;
    std::vector<NamedLine> lines; // the config's [line] sections; none: the options' one line
    std::filesystem::path dir;
    std::optional<int> exitCode;
};
Invocation readInvocation(std::span<const std::string_view> args,
                          const std::filesystem::path& programDir);

// The line to read: its port as given (or from comm.set), its settings and its timing.
struct Line {
    std::string port;
    transport::LineSettings settings;
    acquisition::LineTimes times;
    std::string name; // empty: the one line of a logger that names none
    Options options;  // its stations and timing; the outputs' options are the shared ones
};
std::optional<Line> lineOf(const Options& options, const std::filesystem::path& dir,
                           std::string& error);
// Every line the logger reads, in the order named: the options' own line, or the config's.
std::optional<std::vector<Line>> linesOf(const Invocation& run, std::string& error);

// One row per output: the option that asks for it, and its opener. The opener gives none on
// error, the reason in `error`; `code` is the exit status then, kFailed unless it says another.
struct OutputKind {
    std::string_view option;     // without the "--"
    std::string Options::*value; // empty: not asked for
    std::unique_ptr<Sink> (*open)(const Options& options, const std::vector<Line>& lines,
                                  std::string& error, int& code);
};
std::span<const OutputKind> outputKinds();
bool anyOutput(const Options& options);
// "--csv, --jsonl, --mqtt, --influx and --http", for messages.
std::string outputOptions();

// The outputs the options name, JSON Lines on standard output when they name none, one of each
// for all the lines. The HTTP side listens before the first sweep, its address told. None on
// error: the reason is in `error`, the exit status in `code`.
struct Outputs {
    std::vector<std::unique_ptr<Sink>> sinks;
};
std::optional<Outputs> openOutputs(Options& options, const std::vector<Line>& lines,
                                   std::string& error, int& code);

} // namespace logger
