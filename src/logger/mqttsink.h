#pragma once

#include "logger/defaults.h"
#include "logger/mqttmessages.h"
#include "logger/mqtturl.h"
#include "logger/sink.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace logger {

// Records to an MQTT broker through libmosquitto, QoS 1. Its network thread connects and
// keeps reconnecting with backoff; records wait in a bounded queue on the Qt thread and leave
// it only once the broker has acknowledged every message of theirs: what was in flight when
// the connection went is sent again on the next one (a duplicate, with the same time, where
// the broker had it already).
//
// Only the Qt thread publishes and touches the queue. The network thread's callbacks note
// what happened under mutex_ and then wake the Qt thread.
class MqttSink : public QObject, public Sink {
    Q_OBJECT
public:
    struct Tls {
        std::string caFile; // empty: the system's certificates
        std::string certFile;
        std::string keyFile;
    };
    struct Config {
        MqttUrl url;
        Tls tls;
        bool homeAssistant = false;
        Discovery discovery;
        std::vector<int> stations;         // for the discovery configs
        std::size_t queue = kDefaultQueue; // records
        // The logger's lines by index, each with its stations, when it names them; none: the
        // one unnamed line of `stations`.
        struct Line {
            std::string name;
            std::vector<int> stations;
        };
        std::vector<Line> lines;
        std::chrono::milliseconds exitWait = kDefaultExitWait; // as given, for the messages
    };

    // Connecting goes on in the background; none only when libmosquitto cannot start.
    static std::unique_ptr<MqttSink> start(const Config& config, std::string& error);
    ~MqttSink() override;

    std::string name() const override { return "MQTT"; }
    bool take(const acquisition::Record& record) override;
    // Waits up to the deadline for the connection and the acknowledgement of what is queued,
    // says "offline", and disconnects.
    bool finish(Deadline deadline) override;
    const std::string& error() const override { return error_; }
    // Records dropped from a full queue; records still queued when finish() gave up.
    std::optional<Counters> counters() const override { return Counters{dropped_, unsent_}; }

private:
    explicit MqttSink(const Config& config);
    bool setUp(std::string& error);
    // The first connection, tried again on the Qt thread until the network thread can start.
    bool connectFirst(std::string& error);

    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void onLog(mosquitto*, void* self, int level, const char* text);
    void wake();
    void pump();
    void report(int refusal, int lostReason, const std::string& tlsError);
    void acknowledge(const std::vector<int>& mids);
    void announce();
    void readBack();
    // Every config this logger announces: each line's device and each station's.
    std::vector<MqttMessage> discoveryConfigs() const;
    void rediscover();
    void sendQueued();
    // False when the client is not connected (the message is then not taken); the message
    // id in `mid`.
    bool publish(const MqttMessage& message, int* mid = nullptr);
    std::string broker() const;
    static std::string spoken(std::chrono::milliseconds wait);
    bool startedBy(Deadline deadline);
    bool deliverBy(Deadline deadline);

    Config config_;
    mosquitto* client_ = nullptr;
    bool threadStarted_ = false;
    QTimer retry_;
    QTimer readBackTimeout_;
    std::chrono::milliseconds retryPause_{1000};
    std::string error_;
    std::string syncTopic_;

    // Qt thread only.
    struct Batch {
        std::uint64_t id = 0;
        std::vector<MqttMessage> messages;
        std::vector<bool> acked;
        std::size_t ackedCount = 0;
        std::size_t sent = 0; // on this connection
    };
    // Oldest first: those in flight, then those waiting. At most config_.queue wait; the
    // oldest waiting one makes room for a new one.
    std::deque<Batch> queue_;
    std::uint64_t dropped_ = 0;
    std::uint64_t unsent_ = 0;
    std::uint64_t nextBatch_ = 0;
    // The message ids of queued messages in flight: batch and index.
    std::map<int, std::pair<std::uint64_t, std::size_t>> inFlight_;
    int window_ = 0; // messages sent on this connection and not yet acknowledged
    // The lines as the configs list them: the one unnamed line when the logger names none.
    std::vector<Config::Line> lines() const;
    std::string_view lineName(int line) const;

    // By line and station.
    std::map<std::pair<int, int>, int> failures_; // consecutive sweeps without readings
    std::map<std::pair<int, int>, bool> available_;
    bool everConnected_ = false;
    bool outageReported_ = false;
    bool dropReported_ = false;
    bool finishing_ = false;
    bool readingBack_ = false;
    std::string tlsReported_;

    // Shared with the network thread.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool connected_ = false;
    bool connectedAgain_ = false; // a new connection wants status and discovery
    std::vector<int> acks_;
    int refusal_ = 0; // the last CONNACK code other than 0
    int lostReason_ = 0;
    std::string tlsError_;
    bool synced_ = false;   // our own marker came back: what was retained has come before it
    std::string announced_; // the payload of prefix/discovery, as it came back
    std::set<std::string> legacyFound_;
    bool birth_ = false; // Home Assistant said it is online (again): discovery goes again
};

} // namespace logger
