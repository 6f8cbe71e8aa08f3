#include "app/trendfeed.h"

#include "logger/filesinks.h"
#include "logger/rows.h"
#include "serial/seriallog.h"

TrendFeed::TrendFeed(QObject* parent) : QObject(parent) {}

TrendFeed::~TrendFeed() = default;

void TrendFeed::take(const acquisition::Record& record) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(record.time.time_since_epoch())
            .count();
    if (record.status == acquisition::Status::Timeout) {
        store_.appendGap(ms);
    } else {
        store_.append(ms, record.readings);
    }
    latest_ = record;
    if (file_) {
        line_.clear();
        logger::appendCsvRow(line_, record, {});
        std::string error;
        if (file_->append(line_, error)) {
            ++rows_;
        } else {
            file_.reset();
            qCWarning(lcSerial, "recording stopped: %s", error.c_str());
            emit recordingChanged(QString::fromStdString(error));
        }
    }
    emit changed();
}

QString TrendFeed::startRecording(const QString& path) {
    std::string error;
    const std::string header = logger::csvHeader();
    auto file = logger::LineFile::open(path.toStdString(), header, error);
    if (!file) {
        return QString::fromStdString(error);
    }
    // Rows go on in a file of the same columns only: others would not fit its header.
    if (!file->firstLine().empty() && file->firstLine() + "\n" != header) {
        return QString::fromStdString(file->name() + ": its columns are not these rows'");
    }
    file_ = std::move(file);
    path_ = path;
    rows_ = 0;
    emit recordingChanged({});
    return {};
}

void TrendFeed::stopRecording() {
    if (file_) {
        file_.reset();
        emit recordingChanged({});
    }
}
