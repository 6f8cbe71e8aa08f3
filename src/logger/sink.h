#pragma once

#include "acquisition/record.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace logger {

using Deadline = std::chrono::steady_clock::time_point;

// A sweep of one line is over: every record of it has been taken. Its figures so far.
struct SweepEnd {
    int line = 0; // the index its records carry
    std::uint64_t sweeps = 0;
    std::uint64_t overruns = 0;
    std::chrono::microseconds took{0};
};

// What an output that queues records did not deliver, for the statistics.
struct Counters {
    std::uint64_t dropped = 0; // from its full queue
    std::uint64_t unsent = 0;  // still queued, unacknowledged, when it finished
};

// An output of records: a file, the broker, InfluxDB, the HTTP side.
class Sink {
public:
    virtual ~Sink() = default;
    // What it is, as the statistics and messages name it: "MQTT", a file's name.
    virtual std::string name() const = 0;
    // False when the record could not be kept; error() then tells why.
    virtual bool take(const acquisition::Record& record) = 0;
    virtual void sweepEnded(const SweepEnd&) {}
    // Everything taken is out, as far as it can be by the deadline; false on an error.
    virtual bool finish(Deadline deadline) = 0;
    // Opens its file again by name (after logrotate moved it); false on an error.
    virtual bool reopen() { return true; }
    virtual const std::string& error() const = 0;
    // Its figures in the statistics; none for an output that shows none there.
    virtual std::optional<Counters> counters() const { return std::nullopt; }
    // Records taken that never went out: dropped from a full buffer, or left at the end.
    virtual std::uint64_t lost() const {
        const std::optional<Counters> own = counters();
        return own ? own->dropped + own->unsent : 0;
    }
};

} // namespace logger
