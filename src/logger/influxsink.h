#pragma once

#include "logger/defaults.h"
#include "logger/influxlines.h"
#include "logger/sink.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class QNetworkReply;

namespace logger {

// Records to InfluxDB's v1 write API (InfluxDB 1.x, VictoriaMetrics, InfluxDB 2's
// compatibility endpoint), one request per sweep of each line. A record leaves the bounded
// queue only once the server acknowledged its request with 2xx: a server that is down or
// failing gets the same records again later, so a restart loses nothing (a duplicate point
// with the same time and tags is the same point to InfluxDB).
class InfluxSink : public QObject, public Sink {
    Q_OBJECT
public:
    struct Config {
        InfluxUrl url;
        std::string password;              // empty: none sent
        std::string caFile;                // https:// only; empty: the system's certificates
        std::size_t queue = kDefaultQueue; // records
        // The logger's lines' names by index; empty for the one unnamed line.
        std::vector<std::string> lines;
    };

    // None when https:// cannot be had or the CA file holds no certificate.
    static std::unique_ptr<InfluxSink> start(const Config& config, std::string& error);
    ~InfluxSink() override;

    std::string name() const override { return "InfluxDB"; }
    // False once the server refused in a way that no retry mends; error() tells why.
    bool take(const acquisition::Record& record) override;
    // The sweep's records go in one request.
    void sweepEnded(const SweepEnd& end) override;
    bool finish(Deadline deadline) override;
    const std::string& error() const override { return error_; }
    std::optional<Counters> counters() const override { return Counters{dropped_, unsent_}; }

private:
    explicit InfluxSink(const Config& config);
    void send();
    void replied();
    void retryLater(const std::string& why);
    void stopWith(const std::string& why);
    // The request out, if any, dropped unanswered.
    void abandon();

    Config config_;
    QNetworkAccessManager network_;
    QNetworkReply* reply_ = nullptr;
    QTimer retry_;
    std::chrono::milliseconds pause_{1000};
    std::string authorization_;
    // One record's lines each, oldest first; the first `sending_` are in the request out.
    std::deque<std::string> queue_;
    std::size_t sending_ = 0;
    std::size_t batchLimit_ = 5000; // records per request; halved by a 413
    bool gzip_ = true;
    bool stopped_ = false;
    bool outage_ = false;
    bool dropTold_ = false;
    std::string error_;
    std::uint64_t dropped_ = 0;
    std::uint64_t unsent_ = 0;
};

} // namespace logger
