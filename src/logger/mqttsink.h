#pragma once

#include "boundedqueue.h"
#include "mqttmessages.h"
#include "mqtturl.h"
#include "sink.h"

#include <QObject>
#include <QTimer>

#include <chrono>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;

namespace logger {

// Records to an MQTT broker through libmosquitto, QoS 1. Its network thread connects, keeps
// reconnecting with backoff and resends what was in flight; records wait in a bounded queue
// on the Qt thread while the broker is away and go out oldest first when it is back.
//
// Only the Qt thread publishes and touches the queue. The network thread's callbacks change
// the few counters under mutex_ and then wake the Qt thread.
class MqttSink : public QObject, public Sink {
    Q_OBJECT
public:
    struct Config {
        MqttUrl url;
        bool homeAssistant = false;
        std::vector<int> stations; // for the discovery configs
        std::size_t queue = 10000; // records
    };

    // Connecting goes on in the background; none only when libmosquitto cannot start.
    static std::unique_ptr<MqttSink> start(const Config& config, std::string& error);
    ~MqttSink() override;

    bool take(const acquisition::Record& record) override;
    // Says "offline", waits a few seconds for what is queued, and disconnects.
    bool finish() override;
    const std::string& error() const override { return error_; }
    std::uint64_t dropped() const { return queue_.dropped(); }

private:
    explicit MqttSink(const Config& config);
    // The first connection, tried again on the Qt thread until the network thread can start.
    bool connectFirst(std::string& error);

    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    void wake();
    void pump();
    // False when the client is not connected (the message is then not taken).
    bool publish(const MqttMessage& message);
    std::string broker() const;

    Config config_;
    mosquitto* client_ = nullptr;
    bool threadStarted_ = false;
    QTimer retry_;
    std::chrono::milliseconds retryPause_{1000};
    std::string error_;

    // Qt thread only.
    struct Batch {
        std::vector<MqttMessage> messages;
        std::size_t sent = 0;
    };
    BoundedQueue<Batch> queue_;
    bool everConnected_ = false;
    bool outageReported_ = false;
    bool dropReported_ = false;
    bool finishing_ = false;

    // Shared with the network thread.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool connected_ = false;
    bool announce_ = false; // a new connection wants status and discovery
    int inflight_ = 0;
    int refusal_ = 0; // the last CONNACK code other than 0
    int lostReason_ = 0;
};

} // namespace logger
