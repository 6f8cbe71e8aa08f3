#pragma once

#include "acquisition/record.h"
#include "logger/sink.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace logger {

// Response times in buckets 1 % wide from 10 µs to 1000 s, so that a week of polling takes
// the same few kilobytes as a minute; a percentile is good to 1 %.
class ResponseTimes {
public:
    ResponseTimes();
    void add(std::chrono::microseconds time);
    std::uint64_t count() const { return count_; }
    // The time below which `percent` of the samples lie; none without samples.
    std::optional<std::chrono::microseconds> percentile(double percent) const;

private:
    std::vector<std::uint32_t> buckets_;
    std::uint64_t count_ = 0;
};

struct StationStats {
    std::uint64_t requests = 0; // every attempt, retries included
    std::uint64_t replies = 0;  // attempts that brought any byte back
    std::uint64_t timeouts = 0;
    std::uint64_t crcErrors = 0;
    std::uint64_t exceptions = 0;
    std::uint64_t shortReplies = 0;
    std::uint64_t invalid = 0;
    std::uint64_t offline = 0;        // records of sweeps while the port was down; no request
    std::uint64_t gatewayPath = 0;    // the gateway had no path to the station
    std::uint64_t gatewayTimeout = 0; // the gateway had no answer from it
    std::uint64_t echoes = 0;         // replies behind the request's own echo
    std::uint64_t passedOver = 0;     // bytes before replies that could start none
    ResponseTimes times;              // of good replies

    void count(acquisition::Status status, std::optional<std::chrono::microseconds> responseTime);
};

struct Statistics {
    std::map<int, StationStats> stations;
    std::uint64_t sweeps = 0;
    ResponseTimes sweepTimes;   // from a sweep's first request to its last reply
    std::uint64_t overruns = 0; // sweep starts skipped because the one before ran on
    std::string line;           // its name, when the logger names its lines
};

// An output's counters under its name, for the statistics.
struct OutputCounters {
    std::string name;
    Counters counters;
};

// A table for stderr: a title line, with the outputs' figures, then one line per station.
std::string formatStatistics(const Statistics& stats, std::span<const OutputCounters> outputs = {});

// ", 3 records dropped for MQTT and 2 not acknowledged at the end": the title's part of the
// outputs, each in turn.
std::string outputFigures(std::span<const OutputCounters> outputs);

} // namespace logger
