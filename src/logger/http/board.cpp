#include "logger/http/board.h"

#include <algorithm>

namespace logger::http {

using namespace std::chrono;

milliseconds staleAfter(milliseconds interval, microseconds sweepTime) {
    return std::max(3 * interval + seconds(1), 2 * ceil<milliseconds>(sweepTime));
}

bool fresh(const StationState& station, const Snapshot& snapshot, system_clock::time_point now) {
    return station.last && station.last->status == Status::Ok &&
           now - station.last->time <= snapshot.staleAfter;
}

Board::Board(const Config& config)
    : interval_(config.interval), history_(config.stations, config.interval, config.historySpan) {
    auto first = std::make_shared<Snapshot>();
    first->line = config.line;
    first->port = config.port;
    first->version = config.version;
    first->interval = config.interval;
    first->staleAfter = staleAfter(config.interval);
    for (int station : config.stations) {
        auto state = std::make_shared<StationState>();
        state->station = station;
        for (Status status : kStatuses) {
            state->reads.emplace_back(status, 0);
        }
        first->stations.push_back(std::move(state));
    }
    current_ = std::move(first);
}

namespace {

// One more of `key`, a new counter in the order first seen: a handful of keys at most.
template <typename Key> void tally(std::vector<std::pair<Key, std::uint64_t>>& counters, Key key) {
    const auto counter = std::find_if(counters.begin(), counters.end(),
                                      [key](const auto& c) { return c.first == key; });
    if (counter == counters.end()) {
        counters.emplace_back(key, 1);
    } else {
        ++counter->second;
    }
}

} // namespace

void Board::take(const Record& record) {
    history_.add(record);
    auto next = std::make_shared<Snapshot>(*snapshot());
    const auto found =
        std::find_if(next->stations.begin(), next->stations.end(),
                     [&record](const auto& s) { return s->station == record.station; });
    if (found == next->stations.end()) {
        return;
    }
    auto state = std::make_shared<StationState>(**found);
    state->last = record;
    if (record.status == Status::Ok) {
        state->lastGood = record;
    }
    tally(state->reads, record.status);
    if (record.exceptionCode) {
        tally(state->exceptions, *record.exceptionCode);
    }
    if (record.responseTime) {
        const double s = duration<double>(*record.responseTime).count();
        const auto bucket = std::lower_bound(kResponseBuckets.begin(), kResponseBuckets.end(), s) -
                            kResponseBuckets.begin();
        ++state->responseBuckets[static_cast<std::size_t>(bucket)];
        ++state->responses;
        state->responseSeconds += s;
    }
    *found = std::move(state);
    publish(std::move(next));
}

void Board::sweepEnded(std::uint64_t sweeps, std::uint64_t overruns, microseconds sweepTime) {
    auto next = std::make_shared<Snapshot>(*snapshot());
    next->sweeps = sweeps;
    next->overruns = overruns;
    next->staleAfter = staleAfter(interval_, sweepTime);
    publish(std::move(next));
}

std::shared_ptr<const Snapshot> Board::snapshot() const {
    const std::lock_guard lock(mutex_);
    return current_;
}

void Board::publish(std::shared_ptr<Snapshot> next) {
    const std::lock_guard lock(mutex_);
    current_ = std::move(next);
}

} // namespace logger::http
