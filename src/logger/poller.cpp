#include "logger/poller.h"

#include "modbus/hex.h"

#include <algorithm>
#include <iostream>

namespace logger {

using namespace std::chrono;

Poller::Poller(const Config& config, acquisition::LineMaster& master, acquisition::Port& port,
               std::vector<Sink*> sinks, Statistics& stats, QObject* parent)
    : QObject(parent), config_(config), master_(master), port_(port), sinks_(std::move(sinks)),
      stats_(stats), schedule_(steady_clock::now(), config.interval) {
    sweepTimer_.setSingleShot(true);
    sweepTimer_.setTimerType(Qt::PreciseTimer);
    connect(&sweepTimer_, &QTimer::timeout, this, &Poller::beginSweep);
    connect(&master_, &acquisition::LineMaster::finished, this, &Poller::onExchange);
    connect(&port_, &acquisition::Port::lost, this, &Poller::onLost);
    // The grid starts with the first sweep, not with the program: when the device opens, or
    // when it cannot be opened, so that a device missing from the start gets offline records as
    // one lost later does.
    connect(&port_, &acquisition::Port::opened, this, &Poller::startGrid);
    connect(&port_, &acquisition::Port::unavailable, this, &Poller::startGrid);
    for (int station : config_.stations) {
        stats_.stations[station];
    }
}

void Poller::start() {
    port_.open();
}

void Poller::startGrid() {
    if (!started_) {
        started_ = true;
        schedule_ = acquisition::SweepSchedule(steady_clock::now(), config_.interval);
        beginSweep();
    }
}

void Poller::stop() {
    stopped_ = true;
    sweepTimer_.stop();
    master_.abort();
}

void Poller::beginSweep() {
    if (stopped_) {
        return;
    }
    if (!port_.isOpen()) {
        // Waiting for the device; the grid goes on, and each station's record says so.
        offlineFrom(0);
        return;
    }
    sweeping_ = true;
    sweepStart_ = steady_clock::now();
    station_ = 0;
    nextStation();
}

void Poller::nextStation() {
    if (station_ == config_.stations.size()) {
        endSweep(true);
        return;
    }
    record_ = acquisition::Record{};
    record_.line = config_.line;
    record_.station = config_.stations[station_];
    record_.time = system_clock::now();
    master_.sendRead(request(), config_.retries);
}

void Poller::onExchange(const acquisition::Exchange& exchange) {
    if (!sweeping_ || stopped_) {
        return;
    }
    if (exchange.writeFailed) {
        // The port is failing; its loss, if that is what it is, comes from the backend. No
        // request went out: the stations left are offline for this sweep, as without a port.
        if (!writeFailureReported_) {
            writeFailureReported_ = true;
            std::cerr << "rx4480k-log: cannot write to " << port_.device().toStdString()
                      << "; the sweep's stations left are recorded offline\n";
        }
        offlineFrom(station_);
        return;
    }
    writeFailureReported_ = false;
    if (!exchange.reply.empty()) {
        port_.answered();
    }
    tellLead(exchange);
    const acquisition::ReadReply& reply = exchange.verdict;
    acquisition::applyVerdict(record_, reply);
    record_.responseTime = reply.status == acquisition::Status::Timeout
                               ? std::nullopt
                               : std::optional(exchange.responseTime);
    StationStats& counts = stats_.stations[record_.station];
    counts.count(reply.status, record_.responseTime);
    counts.echoes += exchange.echo ? 1 : 0;
    counts.passedOver += exchange.passedOver.size();
    if (exchange.again) {
        record_.time = system_clock::now(); // the record tells of the last attempt
        return;
    }
    record_.readings = reply.status == acquisition::Status::Ok
                           ? acquisition::readingsOf(reply.registers, config_.start)
                           : decltype(record_.readings){};
    if (!deliver(record_)) {
        return;
    }
    ++station_;
    nextStation();
}

// Once each: what the line does before its replies, said in one line.
void Poller::tellLead(const acquisition::Exchange& exchange) {
    if (exchange.echo && !echoTold_) {
        echoTold_ = true;
        std::cerr << "rx4480k-log: " << port_.device().toStdString()
                  << " echoes each request (an adapter with local echo): the echo, the "
                     "request's own bytes ahead of the reply, is passed over\n";
    }
    if (!exchange.passedOver.empty() && !passedOverTold_) {
        passedOverTold_ = true;
        std::cerr << "rx4480k-log: passed over" << modbus::hexPrecededByBlanks(exchange.passedOver)
                  << " before station " << record_.station
                  << "'s reply: bytes that start no reply (noise at the turnaround); counted "
                     "in the statistics from now on\n";
    }
}

bool Poller::deliver(const acquisition::Record& reading) {
    // Every output gets the corrected readings; the raw ones ride along.
    acquisition::Record record = reading;
    calibrate(record, config_.calibrations);
    for (Sink* sink : sinks_) {
        if (!sink->take(record)) {
            std::cerr << "rx4480k-log: cannot write " << sink->error() << "\n";
            stop();
            emit finished(1);
            return false;
        }
    }
    return true;
}

void Poller::offlineFrom(std::size_t first) {
    sweeping_ = false;
    for (std::size_t k = first; k < config_.stations.size(); ++k) {
        acquisition::Record record;
        record.line = config_.line;
        record.time = system_clock::now();
        record.station = config_.stations[k];
        record.status = acquisition::Status::Offline;
        stats_.stations[record.station].count(acquisition::Status::Offline, std::nullopt);
        if (!deliver(record)) {
            return;
        }
    }
    endSweep(false);
}

modbus::RegisterRead Poller::request() const {
    return {static_cast<std::uint8_t>(record_.station), config_.function, config_.start,
            config_.count};
}

void Poller::endSweep(bool timed) {
    sweeping_ = false;
    ++stats_.sweeps;
    const auto took =
        timed ? duration_cast<microseconds>(steady_clock::now() - sweepStart_) : microseconds(0);
    if (timed) {
        stats_.sweepTimes.add(took);
    }
    if (config_.sweeps > 0 && static_cast<long long>(stats_.sweeps) >= config_.sweeps) {
        tellSweepEnded(took);
        stop();
        const bool reached = std::any_of(stats_.stations.begin(), stats_.stations.end(),
                                         [](const auto& s) { return s.second.requests > 0; });
        if (!reached) {
            // Every record says offline: the sweeps asked for were not made.
            std::cerr << "rx4480k-log: no request reached "
                      << (stats_.line.empty() ? "the line" : "line " + stats_.line) << " in "
                      << stats_.sweeps << (stats_.sweeps == 1 ? " sweep" : " sweeps") << "\n";
        }
        emit finished(reached ? 0 : 1);
        return;
    }
    scheduleNext();
    tellSweepEnded(took);
}

void Poller::tellSweepEnded(microseconds took) {
    const SweepEnd end{config_.line, stats_.sweeps, stats_.overruns, took};
    for (Sink* sink : sinks_) {
        sink->sweepEnded(end);
    }
}

void Poller::scheduleNext() {
    const auto now = steady_clock::now();
    const acquisition::SweepSchedule::Next next = schedule_.advance(now);
    if (port_.isOpen()) {
        stats_.overruns += next.skipped;
    }
    sweepTimer_.start(ceil<milliseconds>(std::max(next.at - now, steady_clock::duration(0))));
}

void Poller::onLost() {
    if (!sweeping_) {
        return;
    }
    // The station waited for had its request sent: no reply came before the connection
    // went. Those after it were not asked.
    if (master_.abort()) {
        record_.status = acquisition::Status::Timeout;
        record_.responseTime.reset();
        record_.readings = {};
        stats_.stations[record_.station].count(record_.status, std::nullopt);
        if (!deliver(record_)) {
            return;
        }
        ++station_;
    }
    offlineFrom(station_);
}

} // namespace logger
