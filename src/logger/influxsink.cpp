/*
 * Sends records to InfluxDB in batches from a queue in memory, one request at a time, on Qt's
 * event loop. take() queues a record's lines, send() posts the oldest at a sweep's end or once a
 * batch is full, and replied() removes them on success or leaves them for a retry, a smaller batch
 * or a stop. sending_ marks how many at the front belong to the request out. While reply_ is set
 * or retry_ runs, new records only wait. finish() runs its own event loop to empty the queue by a
 * deadline.
 */
#include "logger/influxsink.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include <iostream>

namespace logger {

using namespace std::chrono;

namespace {

// The pauses run 1, 2, 4, 8, 16 and then 30 seconds.
constexpr milliseconds kLongestPause{30000};
// A server that takes the connection and then says nothing is given up on after this.
constexpr milliseconds kRequestTimeout{15000};

} // namespace

InfluxSink::InfluxSink(const Config& config) : config_(config) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &InfluxSink::send);
    if (!config_.url.user.empty()) {
        const QByteArray pair =
            QByteArray::fromStdString(config_.url.user + ":" + config_.password);
        authorization_ = "Basic " + pair.toBase64().toStdString();
    }
    // Clears only this sink's copy; authorization_ had to be built first.
    config_.password.clear();
}

InfluxSink::~InfluxSink() {
    abandon();
}

// Catches at the start what would otherwise show only as failing requests.
std::unique_ptr<InfluxSink> InfluxSink::start(const Config& config, std::string& error) {
    if (config.url.tls && !QSslSocket::supportsSsl()) {
        error = "https:// needs TLS, and Qt Network has no TLS backend here";
        return nullptr;
    }
    if (!config.caFile.empty() &&
        QSslCertificate::fromPath(QString::fromStdString(config.caFile)).isEmpty()) {
        error = "the CA file " + config.caFile + " holds no PEM certificate";
        return nullptr;
    }
    return std::unique_ptr<InfluxSink>(new InfluxSink(config));
}

bool InfluxSink::take(const acquisition::Record& record) {
    if (stopped_) {
        return false;
    }
    const auto line = static_cast<std::size_t>(record.line);
    // Records in the request out do not count against the bound: with a queue of 10 and 4 on their
    // way, up to 14 are held. The bound must be at least 1, so that a record stands at index
    // sending_ to be erased.
    if (queue_.size() >= sending_ + config_.queue) {
        // The oldest record not in the request out makes room.
        queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(sending_));
        ++dropped_;
        if (!dropTold_) {
            dropTold_ = true;
            std::cerr << "rx4480k-log: InfluxDB: the queue of " << config_.queue
                      << " records is full: the oldest are dropped\n";
        }
    }
    std::string text;
    // An index without a name gives no line tag.
    appendInfluxLines(text, record,
                      line < config_.lines.size() ? config_.lines[line] : std::string_view());
    queue_.push_back(std::move(text));
    if (queue_.size() >= batchLimit_ && reply_ == nullptr && !retry_.isActive()) {
        send();
    }
    return true;
}

void InfluxSink::sweepEnded(const SweepEnd&) {
    if (reply_ == nullptr && !retry_.isActive()) {
        send();
    }
}

// Returns while a request is out, so reply_ is not overwritten. It does not look at retry_:
// callers that must respect a pause ask first.
void InfluxSink::send() {
    if (reply_ != nullptr || queue_.empty() || stopped_) {
        return;
    }
    sending_ = std::min(queue_.size(), batchLimit_);
    std::string body;
    for (std::size_t i = 0; i < sending_; ++i) {
        body += queue_[i];
    }
    QNetworkRequest request(QUrl(QString::fromStdString(influxWriteUrl(config_.url))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain; charset=utf-8");
    request.setTransferTimeout(static_cast<int>(kRequestTimeout.count()));
    if (!authorization_.empty()) {
        request.setRawHeader("Authorization", QByteArray::fromStdString(authorization_));
    }
    if (config_.url.tls && !config_.caFile.empty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(config_.caFile)));
        request.setSslConfiguration(tls);
    }
    // If packing fails, the plain body goes out without the header.
    const std::string packed = gzip_ ? gzipped(body) : std::string();
    if (!packed.empty()) {
        request.setRawHeader("Content-Encoding", "gzip");
    }
    reply_ = network_.post(request, QByteArray::fromStdString(packed.empty() ? body : packed));
    connect(reply_, &QNetworkReply::finished, this, &InfluxSink::replied);
}

void InfluxSink::replied() {
    // Cleared first, since send() returns at once while reply_ is set. deleteLater keeps the
    // object readable for the rest of this method.
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->deleteLater();
    // 0 when no HTTP answer came, which influxVerdict takes as Retry.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const std::string body = reply->readAll().left(4096).toStdString();
    // With gzip_ off, another 415 goes on to the verdict and stops the sink instead of looping
    // here.
    if (status == 415 && gzip_) {
        gzip_ = false; // a server that takes no gzip: plain text from now on
        send();
        return;
    }
    // Left to the verdict, status 0 would be retried again and again.
    if (status == 0 && reply->error() == QNetworkReply::SslHandshakeFailedError) {
        stopWith("InfluxDB at " + influxShown(config_.url) +
                 ": TLS fails: " + reply->errorString().toStdString());
        return;
    }
    switch (influxVerdict(status)) {
    case InfluxVerdict::Done:
        // take() erases only behind sending_, so the front is still exactly what was sent.
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(sending_));
        sending_ = 0;
        pause_ = milliseconds(1000);
        if (outage_) {
            outage_ = false;
            std::cerr << "rx4480k-log: InfluxDB at " << influxShown(config_.url)
                      << " takes the records again\n";
        }
        // A backlog goes out request after request; a sweep's records wait for its end.
        if (queue_.size() >= batchLimit_) {
            send();
        }
        return;
    case InfluxVerdict::Split:
        if (sending_ > 1) {
            // Half of what was really sent, not of the limit: 300 refused records give 150. The
            // limit is not raised again.
            batchLimit_ = std::max<std::size_t>(1, sending_ / 2);
            sending_ = 0;
            send();
            return;
        }
        stopWith(influxRefusal(status, body, config_.url));
        return;
    case InfluxVerdict::Retry:
        retryLater(status == 0 ? "InfluxDB at " + influxShown(config_.url) + ": " +
                                     reply->errorString().toStdString()
                               : influxRefusal(status, body, config_.url));
        return;
    case InfluxVerdict::Stop:
        stopWith(influxRefusal(status, body, config_.url));
        return;
    }
}

void InfluxSink::retryLater(const std::string& why) {
    // The records count as waiting again, so a full queue may now drop them.
    sending_ = 0;
    if (!outage_) {
        outage_ = true;
        std::cerr << "rx4480k-log: " << why << "; the records wait (up to " << config_.queue
                  << ") and go again\n";
    }
    retry_.start(pause_);
    pause_ = std::min(pause_ * 2, kLongestPause);
}

// The queue stays as it is, so finish() counts its records as unsent.
void InfluxSink::stopWith(const std::string& why) {
    sending_ = 0;
    stopped_ = true;
    error_ = why; // told by whoever takes the next record, or by the end
}

bool InfluxSink::finish(Deadline deadline) {
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start(20);
    // The tick ends loop.exec() every 20 ms, so the deadline is seen even when the network is
    // silent.
    while (!queue_.empty() && !stopped_ && steady_clock::now() < deadline) {
        // What is left goes now, sweep ended or not; pauses between tries stay short.
        pause_ = std::min(pause_, milliseconds(1000));
        // A pause of up to 30 s begun earlier is cut to 1 s at most; one already that short runs
        // on, or each tick would restart it.
        if (retry_.isActive() && retry_.remainingTime() > 1000) {
            retry_.start(pause_);
        }
        if (reply_ == nullptr && !retry_.isActive()) {
            send();
        }
        loop.exec();
    }
    abandon();
    retry_.stop();
    unsent_ = queue_.size();
    if (dropped_ > 0) {
        std::cerr << "rx4480k-log: InfluxDB: " << dropped_
                  << " records dropped from the full queue\n";
    }
    if (unsent_ > 0) {
        std::cerr << "rx4480k-log: InfluxDB: " << unsent_ << " records not acknowledged by "
                  << influxShown(config_.url) << "\n";
    }
    return !stopped_;
}

void InfluxSink::abandon() {
    if (reply_ != nullptr) {
        // Disconnected first because abort() emits finished, which would call replied().
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
    }
}

} // namespace logger
