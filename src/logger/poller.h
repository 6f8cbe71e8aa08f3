#pragma once

#include "acquisition/linemaster.h"
#include "acquisition/port.h"
#include "acquisition/schedule.h"
#include "logger/calibration.h"
#include "logger/defaults.h"
#include "logger/sink.h"
#include "logger/stats.h"
#include "modbus/rtuframe.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <vector>

namespace logger {

// The sweeps: every station in turn, timed from each sweep's start, every record and the end
// of each sweep to every sink. While the port is down each sweep still gives every station a record
// (offline).
class Poller : public QObject {
    Q_OBJECT
public:
    struct Config {
        std::vector<int> stations;
        std::uint8_t function = modbus::kReadHoldingRegisters;
        std::uint16_t start = 0;
        std::uint16_t count = rx4480k::kRegisters;
        int retries = kDefaultRetries;
        std::chrono::milliseconds interval = kDefaultInterval;
        long long sweeps = 0; // 0: no end
        int line = 0;         // the index its records carry
        std::vector<Calibration> calibrations;
    };

    Poller(const Config& config, acquisition::LineMaster& master, acquisition::Port& port,
           std::vector<Sink*> sinks, Statistics& stats, QObject* parent = nullptr);

    // Opens the port and begins.
    void start();
    // Ends at once: the exchange under way is dropped.
    void stop();

signals:
    // After the last sweep (0) or when a sink failed (1).
    void finished(int exitCode);

private:
    void startGrid();
    void beginSweep();
    void nextStation();
    modbus::RegisterRead request() const;
    void onExchange(const acquisition::Exchange& exchange);
    // Hands the record to every sink; false (and finished(1)) when one fails.
    bool deliver(const acquisition::Record& record);
    void tellLead(const acquisition::Exchange& exchange);
    // The stations from `first` on get an offline record; the sweep ends.
    void offlineFrom(std::size_t first);
    void endSweep(bool timed);
    // Every sink, with the time the sweep took; the statistics are up to date.
    void tellSweepEnded(std::chrono::microseconds took);
    void scheduleNext();
    void onLost();

    Config config_;
    acquisition::LineMaster& master_;
    acquisition::Port& port_;
    std::vector<Sink*> sinks_;
    Statistics& stats_;
    acquisition::SweepSchedule schedule_;
    QTimer sweepTimer_;
    bool started_ = false;
    bool sweeping_ = false;
    bool stopped_ = false;
    bool writeFailureReported_ = false; // until an exchange succeeds again
    bool echoTold_ = false;
    bool passedOverTold_ = false;
    std::size_t station_ = 0; // index into config_.stations
    acquisition::Record record_;
    acquisition::SweepSchedule::Clock::time_point sweepStart_;
};

} // namespace logger
