#pragma once

#include "app/trendstore.h"

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QPushButton;
class QTimer;
class QValueAxis;
class TrendFeed;
class TrendLines;

// The trend (趋势图): the readings of every reply against the time since the first, the
// temperatures on the left axis and the humidities on the right, each line shown or hidden by
// a click on its legend entry, which carries its latest value. The time axis follows the
// newest reply until the operator zooms (wheel, a drag, +/-) or pans (arrow keys, Shift and
// the wheel); "全部" follows again. From here the replies are recorded to CSV in the logger's
// columns, and the chart saved as PNG.
class TrendWindow : public QWidget {
    Q_OBJECT
public:
    TrendWindow(TrendFeed* feed, QWidget* parent);

    // The file a button asks for: a save dialog, or the tests' choice.
    using PathChooser = std::function<QString(const QString& caption, const QString& filter)>;
    void setPathChooser(PathChooser chooser) { choosePath_ = std::move(chooser); }

    // Empty on success, else why not (also shown in the window's status line).
    QString startRecording(const QString& path);
    QString savePicture(const QString& path);
    // Shows from the first reply to the newest and follows it again.
    void showAll();
    // The visible time, in seconds since the first reply.
    double fromSeconds() const;
    double toSeconds() const;
    bool following() const { return following_; }
    QChart* chart() const { return chart_; }
    QLineSeries* series(int reading) const { return series_[static_cast<std::size_t>(reading)]; }
    const QLabel* status() const { return status_; }
    QPushButton* recordButton() const { return record_; }

    // Redraws now, legend and all, rather than at the next refresh.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildChart();
    QWidget* buildButtons();
    void scheduleRefresh();
    void refreshLines();
    void updateTexts();
    void updateLegend();
    void updateAxes();
    void toggleRecording();
    void onRecordingChanged(const QString& error);
    void zoom(double factor, double aroundSeconds);
    void pan(double fraction);
    void setTimeRange(double from, double to);
    void showKind(int kind, bool shown);
    void say(const QString& text);

    TrendFeed* feed_;
    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QValueAxis* time_ = nullptr;
    std::array<QValueAxis*, 2> values_{}; // temperature, humidity
    std::array<QLineSeries*, trend::kSeries> series_{};
    TrendLines* lines_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* record_ = nullptr;
    QTimer* refreshTimer_ = nullptr;
    QElapsedTimer textAge_;
    bool following_ = true;
    bool settingRange_ = false;
    PathChooser choosePath_;
};
