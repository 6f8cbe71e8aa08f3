#pragma once

#include "acquisition/record.h"
#include "logger/defaults.h"
#include "logger/http/history.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace logger::http {

// Upper bounds of the response time histogram, in seconds: a reply at 9600 baud takes about
// 55 ms on the wire, one at 115200 baud 5 ms.
inline constexpr std::array kResponseBuckets{0.005, 0.01, 0.025, 0.05, 0.075, 0.1,
                                             0.15,  0.2,  0.3,   0.5,  1.0};

// What the HTTP side knows of one station; never changed once published.
struct StationState {
    int station = 0;
    std::optional<Record> last;                          // of the latest sweep
    std::optional<Record> lastGood;                      // the latest with status ok
    std::vector<std::pair<Status, std::uint64_t>> reads; // records by status, every status
    std::vector<std::pair<std::uint8_t, std::uint64_t>> exceptions; // records by exception code
    std::array<std::uint64_t, kResponseBuckets.size() + 1> responseBuckets{}; // last: above all
    std::uint64_t responses = 0;
    double responseSeconds = 0;
};

// The logger as the last sweeps left it; never changed once published.
struct Snapshot {
    std::string line; // its name, when the logger names its lines
    std::string port;
    std::string version;
    std::chrono::milliseconds interval{};
    // A station whose latest good reply is older than this is stale even without a bad
    // record (the port is gone and no sweep runs): staleAfter() of the interval.
    std::chrono::milliseconds staleAfter{};
    std::uint64_t sweeps = 0;
    std::uint64_t overruns = 0;
    std::vector<std::shared_ptr<const StationState>> stations;
};

// How old a station's latest good record may be before it counts as stale: three sweeps and a
// second, or two of the latest sweep's time when sweeps outlast the interval, so that a slow
// sweep does not make its own stations stale.
std::chrono::milliseconds staleAfter(std::chrono::milliseconds interval,
                                     std::chrono::microseconds sweepTime = {});

// Answering now: the latest record is good and not too old.
bool fresh(const StationState& station, const Snapshot& snapshot,
           std::chrono::system_clock::time_point now);

// Between the sweeps and the HTTP threads. The sweep's thread calls take() and sweepEnded();
// any thread calls snapshot() and history(). Readers hold the lock only to copy a pointer, so
// no reader ever holds up a sweep.
class Board {
public:
    struct Config {
        std::string port;
        std::string version;
        std::vector<int> stations;
        std::chrono::milliseconds interval = kDefaultInterval;
        std::chrono::milliseconds historySpan = kDefaultHistory;
        std::string line; // empty: the logger's one line, unnamed
    };

    explicit Board(const Config& config);

    void take(const Record& record);
    // A record of an earlier run, into the history alone: its counters and state are not this
    // run's. Only from the thread that takes the records.
    void remember(const Record& record) { history_.add(record); }
    void sweepEnded(std::uint64_t sweeps, std::uint64_t overruns,
                    std::chrono::microseconds sweepTime);

    std::shared_ptr<const Snapshot> snapshot() const;
    const History& history() const { return history_; }

private:
    void publish(std::shared_ptr<Snapshot> next);

    const std::chrono::milliseconds interval_;
    History history_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Snapshot> current_;
};

} // namespace logger::http
