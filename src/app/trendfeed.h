#pragma once

#include "acquisition/record.h"
#include "app/trendstore.h"

#include <QObject>
#include <QString>

#include <memory>

namespace logger {
class LineFile;
}

// What the trend shows and records: every register read's outcome, kept while the tool runs
// (whether the trend window is open or not) and, while recording, appended to a CSV file in
// the logger's columns, one whole line per write, so that a killed tool loses nothing written.
class TrendFeed : public QObject {
    Q_OBJECT
public:
    explicit TrendFeed(QObject* parent = nullptr);
    ~TrendFeed() override;

    void take(const acquisition::Record& record);
    const trend::Store& store() const { return store_; }
    // The newest record taken, for the legend's time; none before the first.
    const std::optional<acquisition::Record>& latest() const { return latest_; }

    // From the next record on. A file that exists gets rows appended (its header is not
    // written again). Empty on success, else why not, in the system's words.
    QString startRecording(const QString& path);
    void stopRecording();
    bool recording() const { return file_ != nullptr; }
    const QString& recordingPath() const { return path_; }
    qint64 recordedRows() const { return rows_; }

signals:
    void changed();
    // Recording started, stopped, or stopped by a failed write (error says why).
    void recordingChanged(const QString& error);

private:
    trend::Store store_;
    std::optional<acquisition::Record> latest_;
    std::unique_ptr<logger::LineFile> file_;
    QString path_;
    qint64 rows_ = 0;
    std::string line_;
};
