#include "logger/mqttsink.h"

#include <QMetaObject>

#include <mosquitto.h>

#include <algorithm>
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
// How long the retained list of what an earlier run announced may take to come back.
constexpr std::chrono::seconds kReadBackWait{5};
// Topics a SUBSCRIBE carries at most.
constexpr std::size_t kSubscribeChunk = 100;
// Debian's folder of trusted certificates, for mqtts:// without --mqtt-ca-file.
constexpr const char* kSystemCaPath = "/etc/ssl/certs";

std::string clientId() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return "rx4480k-log-" + std::string(host) + "-" + std::to_string(getpid());
}

const char* orNull(const std::string& text) {
    return text.empty() ? nullptr : text.c_str();
}

// libmosquitto's own words for a failed TLS handshake, turned into the cause.
std::string tlsCause(const std::string& text, const std::string& host) {
    if (text.find("host name verification failed") != std::string::npos) {
        return "host name mismatch: the broker's certificate is not for " + host;
    }
    if (text.find("certificate verify failed") != std::string::npos) {
        return "certificate verify failed: the broker's certificate is not signed by the CA "
               "in use (--mqtt-ca-file), or has expired";
    }
    const std::string openssl = "OpenSSL Error";
    if (text.starts_with(openssl)) {
        const std::size_t colon = text.find(": ");
        return colon == std::string::npos ? text : text.substr(colon + 2);
    }
    if (text.starts_with("Error: Unable to load")) {
        return text.substr(7);
    }
    return {};
}

// Topics handed to libmosquitto's (un)subscribe calls, a chunk at a time.
template <typename Call> void inChunks(const std::vector<std::string>& topics, Call call) {
    for (std::size_t i = 0; i < topics.size(); i += kSubscribeChunk) {
        std::vector<char*> chunk;
        for (std::size_t k = i; k < std::min(topics.size(), i + kSubscribeChunk); ++k) {
            chunk.push_back(const_cast<char*>(topics[k].c_str()));
        }
        call(static_cast<int>(chunk.size()), chunk.data());
    }
}

} // namespace

MqttSink::MqttSink(const Config& config) : config_(config) {}

std::unique_ptr<MqttSink> MqttSink::start(const Config& config, std::string& error) {
    static const int initialised = mosquitto_lib_init();
    if (initialised != MOSQ_ERR_SUCCESS) {
        error = "MQTT: " + std::string(mosquitto_strerror(initialised));
        return nullptr;
    }
    auto sink = std::unique_ptr<MqttSink>(new MqttSink(config));
    if (!sink->setUp(error) || !sink->connectFirst(error)) {
        return nullptr;
    }
    return sink;
}

bool MqttSink::setUp(std::string& error) {
    const std::string id = clientId();
    syncTopic_ = config_.url.prefix + "/sync/" + id;
    client_ = mosquitto_new(id.c_str(), true, this);
    if (client_ == nullptr) {
        error = "MQTT: cannot create a client";
        return false;
    }
    const MqttUrl& url = config_.url;
    const std::string status = statusTopic(url.prefix);
    int rc = mosquitto_will_set(client_, status.c_str(), static_cast<int>(std::strlen(kOffline)),
                                kOffline, kQos, true);
    if (rc == MOSQ_ERR_SUCCESS && !url.user.empty()) {
        rc = mosquitto_username_pw_set(client_, url.user.c_str(),
                                       url.password ? url.password->c_str() : nullptr);
    }
    if (rc == MOSQ_ERR_SUCCESS && url.tls) {
        const Tls& tls = config_.tls;
        rc = mosquitto_tls_set(client_, orNull(tls.caFile),
                               tls.caFile.empty() ? kSystemCaPath : nullptr, orNull(tls.certFile),
                               orNull(tls.keyFile), nullptr);
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_tls_opts_set(client_, 1, nullptr, nullptr); // SSL_VERIFY_PEER
        }
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_tls_insecure_set(client_, false); // the host name is checked
        }
    }
    if (rc == MOSQ_ERR_SUCCESS) {
        rc = mosquitto_reconnect_delay_set(client_, kReconnectMin, kReconnectMax, true);
    }
    if (rc == MOSQ_ERR_SUCCESS) {
        // Our window bounds what is in flight. Under libmosquitto's own limit (20 by default)
        // some messages sent again after a reconnection were never acknowledged (2.0.11).
        rc = mosquitto_max_inflight_messages_set(client_, 0);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "MQTT: " + std::string(mosquitto_strerror(rc));
        return false;
    }
    mosquitto_connect_callback_set(client_, &MqttSink::onConnect);
    mosquitto_disconnect_callback_set(client_, &MqttSink::onDisconnect);
    mosquitto_publish_callback_set(client_, &MqttSink::onPublish);
    mosquitto_message_callback_set(client_, &MqttSink::onMessage);
    mosquitto_log_callback_set(client_, &MqttSink::onLog);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (!connectFirst(error_)) {
            std::cerr << "rx4480k-log: " << error_ << "\n";
        }
    });
    readBackTimeout_.setSingleShot(true);
    connect(&readBackTimeout_, &QTimer::timeout, this, &MqttSink::readBack);
    return true;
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
            sink->connectedAgain_ = true;
            sink->tlsError_.clear();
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

void MqttSink::onPublish(mosquitto*, void* self, int mid) {
    auto* sink = static_cast<MqttSink*>(self);
    {
        const std::lock_guard lock(sink->mutex_);
        sink->acks_.push_back(mid);
    }
    sink->wake();
}

void MqttSink::onMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* sink = static_cast<MqttSink*>(self);
    const std::string topic = message->topic;
    const std::string payload(static_cast<const char*>(message->payload),
                              static_cast<std::size_t>(std::max(message->payloadlen, 0)));
    {
        const std::lock_guard lock(sink->mutex_);
        if (topic == haStatusTopic(sink->config_.discovery)) {
            sink->birth_ = sink->birth_ || payload == kOnline;
        } else if (sink->synced_) {
            return; // our own publications, before the unsubscription took
        }
        if (topic == sink->syncTopic_) {
            sink->synced_ = true;
        } else if (topic == haStatusTopic(sink->config_.discovery)) {
            // Home Assistant's birth, handled above; never a legacy config.
        } else if (topic == announcedTopic(sink->config_.url.prefix)) {
            sink->announced_ = payload;
        } else if (!payload.empty()) {
            sink->legacyFound_.insert(topic);
        }
    }
    sink->wake();
}

void MqttSink::onLog(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || text == nullptr) {
        return;
    }
    auto* sink = static_cast<MqttSink*>(self);
    const std::string cause = tlsCause(text, sink->config_.url.host);
    if (cause.empty()) {
        return;
    }
    const std::lock_guard lock(sink->mutex_);
    // The host name check comes first, the handshake's failure after it.
    if (sink->tlsError_.empty() || !sink->tlsError_.starts_with("host name")) {
        sink->tlsError_ = cause;
    }
}

std::vector<MqttSink::Config::Line> MqttSink::lines() const {
    return config_.lines.empty() ? std::vector<Config::Line>{{"", config_.stations}}
                                 : config_.lines;
}

std::string_view MqttSink::lineName(int line) const {
    const auto at = static_cast<std::size_t>(line);
    return at < config_.lines.size() ? std::string_view(config_.lines[at].name)
                                     : std::string_view();
}

void MqttSink::wake() {
    changed_.notify_all();
    QMetaObject::invokeMethod(this, &MqttSink::pump, Qt::QueuedConnection);
}

bool MqttSink::take(const acquisition::Record& record) {
    Batch batch;
    batch.id = nextBatch_++;
    const std::string_view line = lineName(record.line);
    // Home Assistant takes a retained reading as new after its restart, expire_after or not.
    batch.messages = recordMessages(config_.url.prefix, record, line, !config_.homeAssistant);
    // A station is unavailable after a few sweeps without readings, available at the first
    // good one; whatever the reason, the record's status says it.
    const std::pair key{record.line, record.station};
    int& failures = failures_[key];
    failures = record.status == acquisition::Status::Ok ? 0 : failures + 1;
    const auto known = available_.find(key);
    const bool wasAvailable = known != available_.end() && known->second;
    const bool wasUnavailable = known != available_.end() && !known->second;
    if ((failures == 0 && !wasAvailable) || (failures >= kUnavailableAfter && !wasUnavailable)) {
        available_[key] = failures == 0;
        batch.messages.push_back(
            {availabilityTopic(lineTopic(config_.url.prefix, line), record.station),
             failures == 0 ? kOnline : kOffline, true});
    }
    batch.acked.assign(batch.messages.size(), false);
    // What is in flight stays: the broker may have it already.
    const auto waiting =
        std::find_if(queue_.begin(), queue_.end(), [](const Batch& b) { return b.sent == 0; });
    if (static_cast<std::size_t>(queue_.end() - waiting) >=
        std::max<std::size_t>(config_.queue, 1)) {
        queue_.erase(waiting);
        ++dropped_;
        if (!dropReported_) {
            dropReported_ = true;
            std::cerr << "rx4480k-log: MQTT: " << config_.queue
                      << " records wait already; dropping the oldest\n";
        }
    }
    queue_.push_back(std::move(batch));
    pump();
    return true;
}

bool MqttSink::publish(const MqttMessage& message, int* mid) {
    const int rc = mosquitto_publish(client_, mid, message.topic.c_str(),
                                     static_cast<int>(message.payload.size()),
                                     message.payload.data(), kQos, message.retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        return false;
    }
    ++window_;
    return true;
}

void MqttSink::pump() {
    bool connected = false;
    bool again = false;
    bool synced = false;
    int refusal = 0;
    int lostReason = 0;
    std::string tlsError;
    bool birth = false;
    std::vector<int> acks;
    {
        const std::lock_guard lock(mutex_);
        connected = connected_;
        again = connectedAgain_;
        connectedAgain_ = false;
        birth = std::exchange(birth_, false);
        synced = synced_;
        refusal = refusal_;
        refusal_ = 0;
        lostReason = lostReason_;
        tlsError = tlsError_;
        acks.swap(acks_);
    }
    acknowledge(acks);
    report(refusal, lostReason, tlsError);
    if (!connected) {
        return;
    }
    if (again) {
        announce(); // which starts a new reading back: what was synced before is not
        synced = false;
    }
    if (synced && readingBack_) {
        readBack();
    } else if (birth && !readingBack_ && !again) {
        rediscover(); // while reading back, the configs go out at its end anyway
    }
    sendQueued();
}

void MqttSink::report(int refusal, int lostReason, const std::string& tlsError) {
    if (refusal != 0 && !outageReported_) {
        outageReported_ = true;
        std::cerr << "rx4480k-log: MQTT: " << broker()
                  << " refused the connection: " << mosquitto_connack_string(refusal)
                  << "; trying again\n";
    }
    if (!tlsError.empty() && tlsError != tlsReported_) {
        tlsReported_ = tlsError;
        outageReported_ = true;
        std::cerr << "rx4480k-log: MQTT: TLS with " << broker() << " failed: " << tlsError
                  << "; trying again\n";
    }
    bool connected = false;
    {
        const std::lock_guard lock(mutex_);
        connected = connected_;
    }
    if (!connected && everConnected_ && !outageReported_ && !finishing_) {
        outageReported_ = true;
        std::cerr << "rx4480k-log: MQTT: connection to " << broker() << " lost ("
                  << mosquitto_strerror(lostReason) << "); records wait, up to " << config_.queue
                  << "\n";
    }
}

void MqttSink::acknowledge(const std::vector<int>& mids) {
    for (int mid : mids) {
        window_ = std::max(0, window_ - 1);
        const auto found = inFlight_.find(mid);
        if (found == inFlight_.end()) {
            continue; // status, discovery, or a message of a batch dropped meanwhile
        }
        const auto [id, index] = found->second;
        inFlight_.erase(found);
        const auto batchOf =
            std::lower_bound(queue_.begin(), queue_.end(), id,
                             [](const Batch& b, std::uint64_t i) { return b.id < i; });
        if (batchOf == queue_.end() || batchOf->id != id) {
            continue; // dropped meanwhile
        }
        Batch& batch = *batchOf;
        if (!batch.acked[index]) {
            batch.acked[index] = true;
            ++batch.ackedCount;
        }
    }
    while (!queue_.empty() && queue_.front().ackedCount == queue_.front().messages.size()) {
        queue_.pop_front();
    }
}

// A new connection: what was in flight on the last one goes again, the status says online,
// and the list of what an earlier run announced is read back before discovery goes out.
void MqttSink::announce() {
    if (outageReported_ || !everConnected_) {
        std::cerr << "rx4480k-log: MQTT: connected to " << broker() << "\n";
    }
    everConnected_ = true;
    outageReported_ = false;
    dropReported_ = false;
    tlsReported_.clear();
    window_ = 0;
    // Everything goes again under new ids: an old id, once reused, must not ack a new message.
    inFlight_.clear();
    for (Batch& batch : queue_) {
        batch.sent = 0;
    }
    if (!publish({statusTopic(config_.url.prefix), finishing_ ? kOffline : kOnline, true})) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        synced_ = false;
        announced_.clear();
        legacyFound_.clear();
    }
    std::vector<std::string> topics = {announcedTopic(config_.url.prefix), syncTopic_};
    for (int station : config_.homeAssistant ? config_.stations : std::vector<int>{}) {
        for (std::string& topic : legacyDiscoveryTopics(config_.url.prefix, station)) {
            topics.push_back(std::move(topic));
        }
    }
    inChunks(topics, [this](int count, char* const* chunk) {
        mosquitto_subscribe_multiple(client_, nullptr, count, chunk, kQos, 0, nullptr);
    });
    if (config_.homeAssistant) {
        // Kept for the whole connection: each birth of Home Assistant asks for the configs.
        mosquitto_subscribe(client_, nullptr, haStatusTopic(config_.discovery).c_str(), kQos);
    }
    // The broker handles our packets in order: once this comes back, every retained message
    // of the topics above has come before it.
    publish({syncTopic_, "sync", false});
    readingBack_ = true;
    readBackTimeout_.start(kReadBackWait);
}

// What an earlier run announced has come back (or did not in time): the stations' configs go
// out, those of older versions are migrated, and those no longer announced are cleared.
void MqttSink::readBack() {
    if (!readingBack_) {
        return;
    }
    readingBack_ = false;
    readBackTimeout_.stop();
    bool synced = false;
    std::string announced;
    std::set<std::string> legacy;
    {
        const std::lock_guard lock(mutex_);
        synced = synced_;
        synced_ = true; // what comes from now on is no longer read
        announced = announced_;
        legacy = legacyFound_;
    }
    std::vector<std::string> topics = {announcedTopic(config_.url.prefix), syncTopic_};
    topics.insert(topics.end(), legacy.begin(), legacy.end());
    inChunks(topics, [this](int count, char* const* chunk) {
        mosquitto_unsubscribe_multiple(client_, nullptr, count, chunk, nullptr);
    });
    if (!synced) {
        std::cerr << "rx4480k-log: MQTT: " << announcedTopic(config_.url.prefix)
                  << " did not come back from " << broker()
                  << " in time; configs announced earlier stay as they are\n";
    }
    std::vector<MqttMessage> out;
    std::set<std::string> now;
    for (const std::string& topic : legacy) {
        out.push_back({topic, kMigrate, false});
    }
    for (MqttMessage& config : discoveryConfigs()) {
        now.insert(config.topic);
        out.push_back(std::move(config));
    }
    for (const std::string& topic : legacy) {
        out.push_back({topic, "", true});
    }
    for (const std::string& topic : parseAnnounced(config_.url.prefix, announced)) {
        if (now.count(topic) == 0) {
            out.push_back({topic, "", true});
        }
    }
    if (synced && (announced != announcedPayload(now))) {
        out.push_back({announcedTopic(config_.url.prefix), announcedPayload(now), true});
    }
    for (const MqttMessage& message : out) {
        if (!publish(message)) {
            return; // the next connection does it all again
        }
    }
}

std::vector<MqttMessage> MqttSink::discoveryConfigs() const {
    std::vector<MqttMessage> configs;
    for (const Config::Line& line : config_.homeAssistant ? lines() : decltype(lines()){}) {
        configs.push_back(lineDiscoveryMessage(config_.url.prefix, config_.discovery, line.name));
        for (int station : line.stations) {
            configs.push_back(
                discoveryMessage(config_.url.prefix, config_.discovery, station, line.name));
        }
    }
    return configs;
}

// Home Assistant came (back) online: it forgets what it was told unless told again.
void MqttSink::rediscover() {
    for (const MqttMessage& config : discoveryConfigs()) {
        if (!publish(config)) {
            return; // the next connection does it all again
        }
    }
}

void MqttSink::sendQueued() {
    for (std::size_t i = 0; i < queue_.size() && window_ < kWindow; ++i) {
        Batch& batch = queue_.at(i);
        while (batch.sent < batch.messages.size() && window_ < kWindow) {
            if (batch.acked[batch.sent]) {
                ++batch.sent;
                continue;
            }
            int mid = 0;
            if (!publish(batch.messages[batch.sent], &mid)) {
                return; // disconnected meanwhile: the callback will tell
            }
            inFlight_[mid] = {batch.id, batch.sent};
            ++batch.sent;
        }
        if (batch.sent < batch.messages.size()) {
            return;
        }
    }
}

// "5 s", "800 ms": the bound as the operator gave it.
std::string MqttSink::spoken(std::chrono::milliseconds wait) {
    return wait.count() % 1000 == 0 ? std::to_string(wait.count() / 1000) + " s"
                                    : std::to_string(wait.count()) + " ms";
}

// The network thread, started once the broker can be reached; false while it cannot.
bool MqttSink::startedBy(Deadline deadline) {
    for (;;) {
        if (threadStarted_) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::string error;
        if (!connectFirst(error)) {
            return false;
        }
        retry_.stop(); // the event loop no longer runs: tried here instead
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                         std::chrono::milliseconds(200)));
    }
}

bool MqttSink::finish(Deadline deadline) {
    finishing_ = true;
    retry_.stop();
    readBackTimeout_.stop();
    const std::string wait = spoken(config_.exitWait);
    if (!queue_.empty() && config_.exitWait > std::chrono::milliseconds(0)) {
        std::cerr << "rx4480k-log: MQTT: waiting up to " << wait << " for " << broker()
                  << " to acknowledge " << queue_.size() << " records\n";
    }
    const bool connected =
        (queue_.empty() && !threadStarted_) || !startedBy(deadline) ? false : deliverBy(deadline);
    if (!queue_.empty()) {
        std::cerr << "rx4480k-log: MQTT: " << queue_.size() << " records not "
                  << (everConnected_ ? "acknowledged by " : "sent: ") << broker()
                  << (everConnected_ ? " within " : " never answered within ") << wait << "\n";
    }
    unsent_ = queue_.size();
    if (threadStarted_) {
        mosquitto_disconnect(client_);
        // Without a connection the network thread may sleep out a reconnect pause of up to
        // 30 s: it is stopped rather than waited for.
        mosquitto_loop_stop(client_, !connected);
        threadStarted_ = false;
    }
    return true;
}

// What waits goes out first, then "offline", each for as long as the deadline allows; a
// connection not made yet, or lost meanwhile, is waited for too. Whether it was up at the end.
bool MqttSink::deliverBy(Deadline deadline) {
    bool offlineSent = false;
    for (;;) {
        pump();
        std::unique_lock lock(mutex_);
        const bool connected = connected_;
        const bool drained = queue_.empty() && window_ <= 0 && acks_.empty();
        // Without records of ours waiting, a broker away gets the last will.
        if ((drained && offlineSent) || (drained && !connected)) {
            return connected;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            // A clean disconnection sends no will: "offline" goes out ahead of it unawaited.
            if (connected && !offlineSent) {
                publish({statusTopic(config_.url.prefix), kOffline, true});
            }
            return connected;
        }
        if (drained && connected) {
            lock.unlock();
            offlineSent = publish({statusTopic(config_.url.prefix), kOffline, true});
            continue;
        }
        // Woken by every callback; the timeout only covers a wake-up that came before.
        changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                         std::chrono::milliseconds(50)));
    }
}

} // namespace logger
