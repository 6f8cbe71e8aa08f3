#include "mqttsink.h"

#include <QMetaObject>

#include <mosquitto.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace logger {

namespace {

// Messages handed to libmosquitto and not yet acknowledged; the rest wait in our queue,
// whose bound is the one that counts.
constexpr int kWindow = 100;
constexpr int kQos = 1;
constexpr int kKeepAliveSeconds = 30;
constexpr unsigned kReconnectMin = 1;
constexpr unsigned kReconnectMax = 30;
constexpr std::chrono::seconds kFinishWait{5};

std::string clientId() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return "rx4480k-log-" + std::string(host) + "-" + std::to_string(getpid());
}

} // namespace

MqttSink::MqttSink(const Config& config) : config_(config), queue_(config.queue) {}

std::unique_ptr<MqttSink> MqttSink::start(const Config& config, std::string& error) {
    static const int initialised = mosquitto_lib_init();
    if (initialised != MOSQ_ERR_SUCCESS) {
        error = "MQTT: " + std::string(mosquitto_strerror(initialised));
        return nullptr;
    }
    auto sink = std::unique_ptr<MqttSink>(new MqttSink(config));
    const std::string id = clientId();
    sink->client_ = mosquitto_new(id.c_str(), true, sink.get());
    if (sink->client_ == nullptr) {
        error = "MQTT: cannot create a client";
        return nullptr;
    }
    mosquitto* client = sink->client_;
    const MqttUrl& url = config.url;
    const std::string status = statusTopic(url.prefix);
    int rc = mosquitto_will_set(client, status.c_str(), static_cast<int>(std::strlen(kOffline)),
                                kOffline, kQos, true);
    if (rc == MOSQ_ERR_SUCCESS && !url.user.empty()) {
        rc = mosquitto_username_pw_set(client, url.user.c_str(),
                                       url.password ? url.password->c_str() : nullptr);
    }
    if (rc == MOSQ_ERR_SUCCESS) {
        rc = mosquitto_reconnect_delay_set(client, kReconnectMin, kReconnectMax, true);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "MQTT: " + std::string(mosquitto_strerror(rc));
        return nullptr;
    }
    mosquitto_connect_callback_set(client, &MqttSink::onConnect);
    mosquitto_disconnect_callback_set(client, &MqttSink::onDisconnect);
    mosquitto_publish_callback_set(client, &MqttSink::onPublish);
    sink->retry_.setSingleShot(true);
    connect(&sink->retry_, &QTimer::timeout, sink.get(), [s = sink.get()] {
        if (!s->connectFirst(s->error_)) {
            std::cerr << "rx4480k-log: " << s->error_ << "\n";
        }
    });
    if (!sink->connectFirst(error)) {
        return nullptr;
    }
    return sink;
}

bool MqttSink::connectFirst(std::string& error) {
    const int rc = mosquitto_connect_async(client_, config_.url.host.c_str(), config_.url.port,
                                           kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        // Once connected, the network thread reconnects by itself; a connection refused at
        // once (a broker not up yet on this host) or a name not found is ours to try again.
        if (!outageReported_) {
            outageReported_ = true;
            std::cerr << "rx4480k-log: MQTT: cannot reach " << broker() << " yet: "
                      << (rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc))
                      << "; trying again\n";
        }
        retry_.start(retryPause_);
        retryPause_ = std::min(retryPause_ * 2, std::chrono::milliseconds(kReconnectMax * 1000));
        return true;
    }
    const int started = mosquitto_loop_start(client_);
    if (started != MOSQ_ERR_SUCCESS) {
        error = "MQTT: " + std::string(mosquitto_strerror(started));
        return false;
    }
    threadStarted_ = true;
    return true;
}

MqttSink::~MqttSink() {
    if (threadStarted_) {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, true);
    }
    if (client_ != nullptr) {
        mosquitto_destroy(client_);
    }
}

std::string MqttSink::broker() const {
    return config_.url.host + ":" + std::to_string(config_.url.port);
}

void MqttSink::onConnect(mosquitto*, void* self, int rc) {
    auto* sink = static_cast<MqttSink*>(self);
    {
        const std::lock_guard lock(sink->mutex_);
        if (rc == 0) {
            sink->connected_ = true;
            sink->announce_ = true;
        } else {
            sink->refusal_ = rc;
        }
    }
    sink->wake();
}

void MqttSink::onDisconnect(mosquitto*, void* self, int rc) {
    auto* sink = static_cast<MqttSink*>(self);
    {
        const std::lock_guard lock(sink->mutex_);
        sink->connected_ = false;
        sink->lostReason_ = rc;
    }
    sink->wake();
}

void MqttSink::onPublish(mosquitto*, void* self, int) {
    auto* sink = static_cast<MqttSink*>(self);
    {
        const std::lock_guard lock(sink->mutex_);
        // A message refused with "no connection" may still have been kept by libmosquitto
        // and sent later: its acknowledgement is one we no longer count.
        if (sink->inflight_ > 0) {
            --sink->inflight_;
        }
    }
    sink->wake();
}

void MqttSink::wake() {
    changed_.notify_all();
    QMetaObject::invokeMethod(this, &MqttSink::pump, Qt::QueuedConnection);
}

bool MqttSink::take(const acquisition::Record& record) {
    if (queue_.push(Batch{recordMessages(config_.url.prefix, record), 0}) && !dropReported_) {
        dropReported_ = true;
        std::cerr << "rx4480k-log: MQTT: " << queue_.size()
                  << " records wait already; dropping the oldest\n";
    }
    pump();
    return true;
}

bool MqttSink::publish(const MqttMessage& message) {
    int mid = 0;
    {
        const std::lock_guard lock(mutex_);
        ++inflight_; // before the call: its acknowledgement may come before it returns
    }
    const int rc = mosquitto_publish(client_, &mid, message.topic.c_str(),
                                     static_cast<int>(message.payload.size()),
                                     message.payload.data(), kQos, message.retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        const std::lock_guard lock(mutex_);
        --inflight_;
        return false;
    }
    return true;
}

void MqttSink::pump() {
    bool connected = false;
    bool announce = false;
    int refusal = 0;
    int lostReason = 0;
    int inflight = 0;
    {
        const std::lock_guard lock(mutex_);
        connected = connected_;
        announce = announce_;
        announce_ = false;
        refusal = refusal_;
        refusal_ = 0;
        lostReason = lostReason_;
        inflight = inflight_;
    }
    if (refusal != 0 && !outageReported_) {
        outageReported_ = true;
        std::cerr << "rx4480k-log: MQTT: " << broker()
                  << " refused the connection: " << mosquitto_connack_string(refusal)
                  << "; trying again\n";
    }
    if (!connected) {
        if (everConnected_ && !outageReported_ && !finishing_) {
            outageReported_ = true;
            std::cerr << "rx4480k-log: MQTT: connection to " << broker() << " lost ("
                      << mosquitto_strerror(lostReason) << "); records wait, up to "
                      << config_.queue << "\n";
        }
        return;
    }
    if (announce) {
        if (outageReported_ || !everConnected_) {
            std::cerr << "rx4480k-log: MQTT: connected to " << broker() << "\n";
        }
        everConnected_ = true;
        outageReported_ = false;
        dropReported_ = false;
        std::vector<MqttMessage> hello = {
            {statusTopic(config_.url.prefix), finishing_ ? kOffline : kOnline, true}};
        if (config_.homeAssistant) {
            for (int station : config_.stations) {
                for (MqttMessage& m : discoveryMessages(config_.url.prefix, station)) {
                    hello.push_back(std::move(m));
                }
            }
        }
        for (const MqttMessage& m : hello) {
            if (!publish(m)) {
                return;
            }
            ++inflight;
        }
    }
    while (!queue_.empty() && inflight < kWindow) {
        Batch& batch = queue_.front();
        if (!publish(batch.messages[batch.sent])) {
            return; // disconnected meanwhile: the callback will tell
        }
        ++inflight;
        if (++batch.sent == batch.messages.size()) {
            queue_.pop();
        }
    }
}

bool MqttSink::finish() {
    finishing_ = true;
    retry_.stop();
    if (!threadStarted_) {
        if (!queue_.empty()) {
            std::cerr << "rx4480k-log: MQTT: " << queue_.size() << " records not sent: " << broker()
                      << " never answered\n";
        }
        return true;
    }
    // What waits goes out first, then "offline", each for as long as the deadline allows.
    const auto deadline = std::chrono::steady_clock::now() + kFinishWait;
    bool offlineSent = false;
    bool connected = false;
    for (;;) {
        pump();
        std::unique_lock lock(mutex_);
        connected = connected_;
        const bool drained = queue_.empty() && inflight_ <= 0;
        // Away, the broker takes nothing: no point in waiting for it.
        if (!connected || std::chrono::steady_clock::now() >= deadline ||
            (drained && offlineSent)) {
            break;
        }
        if (drained) {
            lock.unlock();
            offlineSent = publish({statusTopic(config_.url.prefix), kOffline, true});
            continue;
        }
        // Woken by every callback; the timeout only covers a wake-up that came before.
        changed_.wait_for(lock, std::chrono::milliseconds(50));
    }
    const std::size_t left = queue_.size();
    {
        const std::lock_guard lock(mutex_);
        if (inflight_ > 0 || left > 0) {
            std::cerr << "rx4480k-log: MQTT: " << left << " records not sent, " << inflight_
                      << " messages not acknowledged by " << broker() << "\n";
        }
    }
    mosquitto_disconnect(client_);
    // Without a connection the network thread may sleep out a reconnect pause of up to 30 s:
    // it is stopped rather than waited for.
    mosquitto_loop_stop(client_, !connected);
    threadStarted_ = false;
    return true;
}

} // namespace logger
