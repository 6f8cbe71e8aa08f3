// The trend holding a day of 1 s polling: what the store takes in memory and how long a
// redraw of the whole day takes, against the same window holding one minute (what the axes,
// the legend and the frame cost alone) and against plain Qt Charts series holding the day's
// points (what drawing without decimation would cost).
//   rx-bench-trend
#include "app/trendfeed.h"
#include "app/trendwindow.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QValueAxis>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kDay = 86400;

acquisition::Record recordAt(int second) {
    acquisition::Record record;
    record.time = std::chrono::system_clock::time_point(std::chrono::seconds(second));
    record.station = 1;
    record.status = acquisition::Status::Ok;
    for (int r = 0; r < rx4480k::kReadings; ++r) {
        // Slow swings with noise, so that each column has a spread.
        const double swing = std::sin(second / 3600.0 + r) * 500 + (second * 7919 % 31);
        record.readings[static_cast<std::size_t>(r)] = 2000 + r * 100 + static_cast<int>(swing);
    }
    return record;
}

// Milliseconds per redraw: the trend brought up to date and its chart painted.
double redrawMs(TrendWindow& trend, int times) {
    auto* view = trend.findChild<QChartView*>();
    QImage target(view->size(), QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < times; ++i) {
        trend.refresh();
        static_cast<QWidget*>(view)->render(&target);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6 / times;
}

// The same day as plain Qt Charts line series, one point a reply, painted once.
double plainChartsMs() {
    auto* chart = new QChart; // the view's
    chart->setAnimationOptions(QChart::NoAnimation);
    for (int r = 0; r < rx4480k::kReadings; ++r) {
        QList<QPointF> points;
        points.reserve(kDay);
        for (int s = 0; s < kDay; ++s) {
            points.append({static_cast<double>(s), *recordAt(s).readings[r] / 100.0});
        }
        auto* series = new QLineSeries;
        series->replace(points);
        chart->addSeries(series);
    }
    chart->createDefaultAxes();
    QChartView view(chart);
    view.resize(1000, 600);
    view.show();
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    static_cast<QWidget&>(view).render(&target); // the first paint lays the series out
    QElapsedTimer timer;
    timer.start();
    constexpr int kTimes = 3;
    for (int i = 0; i < kTimes; ++i) {
        chart->axes(Qt::Horizontal).first()->setRange(0, kDay - i); // as a following axis does
        static_cast<QWidget&>(view).render(&target);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6 / kTimes;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    TrendFeed minuteFeed;
    for (int s = 0; s < 60; ++s) {
        minuteFeed.take(recordAt(s));
    }
    TrendFeed dayFeed;
    for (int s = 0; s < kDay; ++s) {
        dayFeed.take(recordAt(s));
    }
    TrendWindow minute(&minuteFeed, nullptr);
    TrendWindow day(&dayFeed, nullptr);
    for (TrendWindow* trend : {&minute, &day}) {
        trend->show();
        redrawMs(*trend, 2); // fonts and caches warmed
    }
    const double minuteMs = redrawMs(minute, 50);
    const double dayMs = redrawMs(day, 50);
    const double plainMs = plainChartsMs();
    const double storeMb = static_cast<double>(dayFeed.store().bytes()) / (1024.0 * 1024.0);
    // The registers themselves: 24 of two bytes a reply.
    const double rawMb = kDay * rx4480k::kReadings * 2 / (1024.0 * 1024.0);
    std::printf("redraw of the day: %.2f ms (target 16 ms); of one minute: %.2f ms, %.2fx; "
                "plain Qt Charts, the day: %.1f ms, %.1fx the trend\n",
                dayMs, minuteMs, dayMs / minuteMs, plainMs, plainMs / dayMs);
    std::printf("the day in memory: %.1f MB (target 50 MB), %.2fx the registers' %.1f MB\n",
                storeMb, storeMb / rawMb, rawMb);
    return 0;
}
