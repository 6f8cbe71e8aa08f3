/*
 * Shows the stored readings over time, steers the visible range and passes recording and saving
 * requests on. The feed's changes only start a timer; when it fires, refreshLines fits the axes,
 * has TrendLines fetch decimated runs for them and repaints as little as it can. Zooming by wheel
 * or key, panning and hiding lines go through refresh, which does the same at once and in full.
 * The order inside matters: the time range decides the runs, and the runs decide the value axes.
 * following_ says whether the time axis moves with new replies, and settingRange_ tells the
 * window's own range changes from the chart's.
 */
#include "app/trendwindow.h"

#include "app/trendfeed.h"
#include "modbus/rx4480k.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFileDialog>
#include <QGraphicsItem>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

using rx4480k::kHumidity;
using rx4480k::kTemperature;
// While replies come, the lines are redrawn at most this often (each redraw sends the plot
// area to the display), and the legend's values and the recording's row count change at most
// once a second (each change lays its text out anew). Polling at 50 ms costs at most half as
// much again with the trend open.
constexpr int kRefreshMs = 500;
constexpr qint64 kTextMs = 1000;
// What a following axis shows at least, so that the first replies do not fill the width.
constexpr double kShortestFollowed = 60.0;
constexpr double kShortestSpan = 0.2;

int kindOf(int reading) {
    return rx4480k::quantityOf(reading);
}

QString hundredthsText(const std::optional<int>& value) {
    return value ? QLocale().toString(*value / double{rx4480k::kPerUnit}, 'f', 2)
                 : QStringLiteral("—");
}

// Hues lie 30 degrees apart, bright and dark by turns: channel 3 gives hue 60 at brightness 200,
// channel 4 hue 90 at 150. Both quantities of a channel share a colour and differ by the dash.
QPen penOf(int reading) {
    const int channel = rx4480k::channelOf(reading) - 1;
    QPen pen(QColor::fromHsv(channel * 30 % 360, 230, channel % 2 == 0 ? 200 : 150), 1);
    if (kindOf(reading) == kHumidity) {
        pen.setStyle(Qt::DashLine);
    }
    return pen;
}

} // namespace

// The lines, drawn over the chart's plot area from the store's decimated runs: Qt Charts joins
// a series' points across a gap, and a day of points would not redraw within a frame.
class TrendLines : public QGraphicsItem {
public:
    // Being a child of the chart, the item is deleted with it and draws in the chart's
    // coordinates, so plotArea() needs no mapping.
    TrendLines(QChart* chart, const std::array<QLineSeries*, trend::kSeries>& series,
               const std::array<QValueAxis*, 2>& axes, QValueAxis* time)
        : QGraphicsItem(chart), chart_(chart), series_(series), axes_(axes), time_(time) {
        setZValue(10);
    }

    // The runs of every shown series between from and to (seconds), one column a pixel.
    void prepare(const trend::Store& store, double from, double to) {
        // A chart not laid out yet may have no width, and Store::lines gives nothing for less than
        // one column.
        const int columns = std::max(1, static_cast<int>(chart_->plotArea().width()));
        for (int s = 0; s < trend::kSeries; ++s) {
            auto& runs = runs_[static_cast<std::size_t>(s)];
            // A hidden series gets no runs, which keeps it out of both the drawing and the span
            // that sets the value axis.
            runs = series_[static_cast<std::size_t>(s)]->isVisible()
                       ? store.lines(s, from * 1000, to * 1000, columns)
                       : std::vector<trend::Run>{};
        }
    }
    void areaChanged() { prepareGeometryChange(); }
    // Repaints what changed since the last call: the whole plot area after a change of the
    // axes or of the lines shown, else the strip where the newest replies were added.
    void repaint(double lastMs, bool everything) {
        const QRectF area = chart_->plotArea();
        const std::array<double, 6> ranges{time_->min(),    time_->max(),    axes_[0]->min(),
                                           axes_[0]->max(), axes_[1]->min(), axes_[1]->max()};
        const bool moved = everything || ranges != ranges_;
        ranges_ = ranges;
        const double xScale = area.width() / std::max(1e-9, time_->max() - time_->min());
        const auto xOf = [&](double ms) {
            return area.left() + (ms / 1000 - time_->min()) * xScale;
        };
        // A newest time earlier than the last one drawn can only come from a cleared store, so the
        // old lines must go from the whole area.
        if (moved || lastMs < drawnMs_) {
            update();
        } else if (lastMs > drawnMs_) {
            // The dot of a lone reading reaches 2 px beyond its point.
            constexpr double kReach = 3;
            // The strip starts at the previous newest sample, because the new segment begins
            // there. At 10 px a second on an axis from 0, going from 20 s to 21 s repaints from
            // 197 to 213 px after the left edge.
            const double from = xOf(drawnMs_) - kReach;
            update(QRectF(from, area.top(), xOf(lastMs) + kReach - from, area.height()));
        }
        drawnMs_ = lastMs;
    }
    // Works on the runs of the last prepare, so it covers just the shown lines of this kind in the
    // visible time, with the one sample beyond each edge.
    std::optional<trend::Span> span(int kind) const {
        std::optional<trend::Span> span;
        for (int s = kind; s < trend::kSeries; s += rx4480k::kQuantities) {
            span = trend::spanOf(runs_[static_cast<std::size_t>(s)], span);
        }
        return span;
    }

    QRectF boundingRect() const override { return chart_->plotArea(); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        const QRectF area = chart_->plotArea();
        // The runs reach one sample past either edge and would otherwise be drawn over the axis
        // labels.
        painter->setClipRect(area);
        painter->setRenderHint(QPainter::Antialiasing, false);
        const double xScale = area.width() / std::max(1e-9, time_->max() - time_->min());
        QPolygonF polygon;
        for (int s = 0; s < trend::kSeries; ++s) {
            const QValueAxis* axis = axes_[static_cast<std::size_t>(kindOf(s))];
            const double yScale = area.height() / std::max(1e-9, axis->max() - axis->min());
            painter->setPen(series_[static_cast<std::size_t>(s)]->pen());
            for (const trend::Run& run : runs_[static_cast<std::size_t>(s)]) {
                polygon.clear();
                for (const trend::Point& p : run) {
                    // Screen y grows downwards, hence the subtraction from bottom: with an axis of
                    // 0 to 50 and 400 px of height, 25.00 lands 200 px above the bottom.
                    polygon << QPointF(area.left() + (p.ms / 1000 - time_->min()) * xScale,
                                       area.bottom() -
                                           (p.value / double{rx4480k::kPerUnit} - axis->min()) *
                                               yScale);
                }
                if (polygon.size() == 1) {
                    // A reading between two gaps: a dot, which a point of the pen's width is not.
                    painter->drawEllipse(polygon.front(), 2, 2);
                } else {
                    painter->drawPolyline(polygon);
                }
            }
        }
    }

private:
    QChart* chart_;
    std::array<QLineSeries*, trend::kSeries> series_;
    std::array<QValueAxis*, 2> axes_;
    QValueAxis* time_;
    // Filled by prepare and kept, so that a paint for another reason, such as the window being
    // uncovered, needs no look at the store.
    std::array<std::vector<trend::Run>, trend::kSeries> runs_;
    std::array<double, 6> ranges_{};
    double drawnMs_ = 0;
};

TrendWindow::TrendWindow(TrendFeed* feed, QWidget* parent)
    : QWidget(parent, Qt::Window), feed_(feed) {
    setWindowTitle(tr("趋势图"));
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(1000, 700);
    choosePath_ = [this](const QString& caption, const QString& filter) {
        return QFileDialog::getSaveFileName(this, caption, {}, filter);
    };
    buildChart();
    auto* column = new QVBoxLayout(this);
    column->addWidget(buildButtons());
    column->addWidget(view_, 1);
    status_ = new QLabel(this);
    column->addWidget(status_);
    onRecordingChanged({});

    refreshTimer_ = new QTimer(this);
    refreshTimer_->setSingleShot(true);
    refreshTimer_->setInterval(kRefreshMs);
    connect(refreshTimer_, &QTimer::timeout, this, &TrendWindow::refreshLines);
    connect(feed_, &TrendFeed::changed, this, &TrendWindow::scheduleRefresh);
    connect(feed_, &TrendFeed::recordingChanged, this, &TrendWindow::onRecordingChanged);
    refresh();
}

void TrendWindow::buildChart() {
    chart_ = new QChart;
    chart_->setAnimationOptions(QChart::NoAnimation);
    time_ = new QValueAxis(chart_);
    time_->setTitleText(tr("自开始的时间 (s)"));
    time_->setLabelFormat(QStringLiteral("%.0f"));
    chart_->addAxis(time_, Qt::AlignBottom);
    values_ = {new QValueAxis(chart_), new QValueAxis(chart_)};
    values_[kTemperature]->setTitleText(tr("温度 (℃)"));
    values_[kHumidity]->setTitleText(tr("湿度 (%RH)"));
    chart_->addAxis(values_[kTemperature], Qt::AlignLeft);
    chart_->addAxis(values_[kHumidity], Qt::AlignRight);
    for (int s = 0; s < trend::kSeries; ++s) {
        // Empty: a series gives the legend its entry, its pen and its toggle; TrendLines draws.
        auto* series = new QLineSeries(chart_);
        series->setPen(penOf(s));
        chart_->addSeries(series);
        series->attachAxis(time_);
        series->attachAxis(values_[static_cast<std::size_t>(kindOf(s))]);
        series_[static_cast<std::size_t>(s)] = series;
    }
    chart_->legend()->setAlignment(Qt::AlignRight);
    // An entry for every reading in the window's height.
    QFont small = chart_->legend()->font();
    small.setPixelSize(11);
    chart_->legend()->setFont(small);
    for (QLegendMarker* marker : chart_->legend()->markers()) {
        connect(marker, &QLegendMarker::clicked, this, [this, marker] {
            QAbstractSeries* series = marker->series();
            series->setVisible(!series->isVisible());
            // A hidden line keeps its entry, greyed, so that a click brings it back.
            marker->setVisible(true);
            marker->setLabelBrush(series->isVisible() ? QBrush(Qt::black) : QBrush(Qt::gray));
            refresh();
        });
    }
    lines_ = new TrendLines(chart_, series_, values_, time_);
    connect(time_, &QValueAxis::rangeChanged, this, [this] {
        // The rubber band and a right click zoom the axis themselves.
        if (!settingRange_) {
            following_ = false;
            scheduleRefresh();
        }
    });
    // The number of columns follows the width, so the runs have to be fetched again after a
    // resize.
    connect(chart_, &QChart::plotAreaChanged, this, [this] {
        lines_->areaChanged();
        scheduleRefresh();
    });

    view_ = new QChartView(chart_, this);
    view_->setRubberBand(QChartView::HorizontalRubberBand);
    view_->setToolTip(tr("拖动：放大所选时间；右键：缩小；滚轮：缩放；Shift+滚轮或 ←/→：平移；"
                         "Home：全部。单击图例中的一项可显示或隐藏该曲线。"));
    // Wheel events arrive at the viewport and key presses at the view, so the filter sits on both.
    view_->viewport()->installEventFilter(this);
    view_->installEventFilter(this);
}

QWidget* TrendWindow::buildButtons() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    const std::array<QString, 2> kinds{tr("温度"), tr("湿度")};
    for (int kind : {kTemperature, kHumidity}) {
        auto* box = new QCheckBox(kinds[static_cast<std::size_t>(kind)], bar);
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this, [this, kind](bool on) { showKind(kind, on); });
        row->addWidget(box);
    }
    auto* all = new QPushButton(tr("全部"), bar);
    all->setToolTip(tr("从第一个回复显示到最新的，并跟随最新的回复（Home）"));
    connect(all, &QPushButton::clicked, this, &TrendWindow::showAll);
    row->addWidget(all);
    row->addStretch(1);
    record_ = new QPushButton(bar);
    connect(record_, &QPushButton::clicked, this, &TrendWindow::toggleRecording);
    row->addWidget(record_);
    auto* picture = new QPushButton(tr("保存图片…"), bar);
    connect(picture, &QPushButton::clicked, this, [this] {
        const QString path = choosePath_(tr("保存趋势图"), tr("PNG 图片 (*.png)"));
        if (!path.isEmpty()) {
            savePicture(path);
        }
    });
    row->addWidget(picture);
    return bar;
}

// Sets every line of the kind alike, over any choice made in the legend. Readings of one kind lie
// kQuantities apart, so the loop begins at the kind's number and steps by that.
void TrendWindow::showKind(int kind, bool shown) {
    for (int s = kind; s < trend::kSeries; s += rx4480k::kQuantities) {
        series_[static_cast<std::size_t>(s)]->setVisible(shown);
    }
    for (QLegendMarker* marker : chart_->legend()->markers()) {
        marker->setVisible(true);
        marker->setLabelBrush(marker->series()->isVisible() ? QBrush(Qt::black) : QBrush(Qt::gray));
    }
    refresh();
}

void TrendWindow::scheduleRefresh() {
    // A closed trend costs nothing while polling; showing it again brings it up to date.
    if (isVisible() && !refreshTimer_->isActive()) {
        // A running timer is not restarted: with replies every 50 ms, a restart each time would
        // put the redraw off for ever.
        refreshTimer_->start();
    }
}

void TrendWindow::refresh() {
    refreshTimer_->stop();
    updateAxes();
    updateTexts();
    // Everything, because the lines shown may have changed while all axis ranges stayed as they
    // were.
    lines_->repaint(feed_->store().lastMs(), true);
}

void TrendWindow::refreshLines() {
    updateAxes();
    if (textAge_.hasExpired(kTextMs)) {
        updateTexts();
    }
    lines_->repaint(feed_->store().lastMs(), false);
}

void TrendWindow::updateTexts() {
    textAge_.start();
    updateLegend();
    // Left alone when not recording, so that the last message of say stays readable.
    if (feed_->recording()) {
        status_->setText(tr("正在记录到 %1（已写 %2 行）")
                             .arg(feed_->recordingPath())
                             .arg(feed_->recordedRows()));
    }
}

void TrendWindow::updateAxes() {
    if (following_) {
        const double last = feed_->store().lastMs() / 1000;
        // The end moves on in steps of about a fifth of the time shown, not with every reply:
        // each change of an axis lays its labels out anew.
        if (time_->min() != 0 || time_->max() < last || time_->max() < kShortestFollowed) {
            // For 1030 s, a fifth is 206, so the step is 100 and the axis ends at 1300 (1236
            // rounded up); it then stays until 1300 s have passed. At 0 the logarithm is minus
            // infinity and the power 0, so the 10 applies and the end is the 60 s minimum.
            const double step = std::max(10.0, std::pow(10, std::floor(std::log10(last / 5))));
            setTimeRange(0, std::max(kShortestFollowed, std::ceil(last * 1.2 / step) * step));
        }
    }
    // After the time range is settled and before the spans are asked for, as those come from these
    // runs.
    lines_->prepare(feed_->store(), time_->min(), time_->max());
    const std::array<std::pair<double, double>, 2> empty{{{0, 50}, {0, 100}}};
    for (int kind : {kTemperature, kHumidity}) {
        const auto span = lines_->span(kind);
        const double low = span ? span->low / double{rx4480k::kPerUnit}
                                : empty[static_cast<std::size_t>(kind)].first;
        const double high = span ? span->high / double{rx4480k::kPerUnit}
                                 : empty[static_cast<std::size_t>(kind)].second;
        // Room above and below, and never a flat axis.
        const double margin = std::max(0.5, (high - low) * 0.05);
        QValueAxis* axis = values_[static_cast<std::size_t>(kind)];
        // Kept while the lines fit and fill more than a quarter of it.
        const bool fits = axis->min() <= low && axis->max() >= high;
        // Readings from 20 to 24 give a margin of 0.5, so a new range starts as 19 to 25, and an
        // old one that fits is kept until it is longer than 4 * 5 = 20. Without this slack, small
        // changes would lay the labels out anew each time.
        if (!fits || axis->max() - axis->min() > 4 * (high - low + 2 * margin)) {
            axis->setRange(std::floor(low - margin), std::ceil(high + margin));
            axis->applyNiceNumbers();
        }
    }
}

// Takes the newest reading in the store, whatever time is visible; after a gap the dash stands for
// it.
void TrendWindow::updateLegend() {
    for (int s = 0; s < trend::kSeries; ++s) {
        const QString name = (kindOf(s) == kTemperature ? tr("%1#温度 %2 ℃") : tr("%1#湿度 %2 %RH"))
                                 .arg(rx4480k::channelOf(s))
                                 .arg(hundredthsText(feed_->store().latest(s)));
        QLineSeries* series = series_[static_cast<std::size_t>(s)];
        // Unchanged names leave the legend's layout alone.
        if (series->name() != name) {
            series->setName(name);
        }
    }
}

void TrendWindow::setTimeRange(double from, double to) {
    // setRange emits any rangeChanged before it returns, and the flag keeps that handler from
    // ending the following.
    settingRange_ = true;
    time_->setRange(from, to);
    settingRange_ = false;
}

double TrendWindow::fromSeconds() const {
    return time_->min();
}

double TrendWindow::toSeconds() const {
    return time_->max();
}

void TrendWindow::showAll() {
    following_ = true;
    refresh();
}

// Keeps the time given by around at the same place on the screen: 0 to 100 around 25 with factor
// 0.8 becomes 5 to 85, where 25 is still a quarter of the way along. A zoom that would go below
// kShortestSpan changes nothing, not even following_.
void TrendWindow::zoom(double factor, double around) {
    const double from = time_->min();
    const double to = time_->max();
    double newFrom = around - (around - from) * factor;
    double newTo = around + (to - around) * factor;
    if (newTo - newFrom < kShortestSpan) {
        return;
    }
    following_ = false;
    setTimeRange(newFrom, newTo);
    refresh();
}

// A negative fraction goes back in time: -0.1 moves 0 to 100 to -10 to 90.
void TrendWindow::pan(double fraction) {
    const double shift = (time_->max() - time_->min()) * fraction;
    following_ = false;
    setTimeRange(time_->min() + shift, time_->max() + shift);
    refresh();
}

bool TrendWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && watched == view_->viewport()) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const int steps =
            wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->angleDelta().x();
        if (steps == 0) {
            return true;
        }
        if ((wheel->modifiers() & Qt::ShiftModifier) != 0 || wheel->angleDelta().y() == 0) {
            pan(steps > 0 ? -0.1 : 0.1);
        } else {
            // From viewport to scene to chart to axis values. Every series shares time_, so the
            // first one serves for finding the time under the pointer.
            const QPointF at = chart_->mapToValue(
                chart_->mapFromScene(view_->mapToScene(wheel->position().toPoint())), series_[0]);
            // 0.8 and 1.25 are reciprocal, so a step in and a step out at the same spot restore
            // the range; the size of the wheel's movement is not used.
            zoom(steps > 0 ? 0.8 : 1.25, at.x());
        }
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched == view_) {
        // Taken before the view sees it, which would scroll on the arrow keys. A key not used here
        // is left unaccepted and goes on to the view.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return event->isAccepted();
    }
    return QWidget::eventFilter(watched, event);
}

void TrendWindow::keyPressEvent(QKeyEvent* event) {
    const double middle = (time_->min() + time_->max()) / 2;
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoom(0.8, middle);
        break;
    case Qt::Key_Minus:
        zoom(1.25, middle);
        break;
    case Qt::Key_Left:
        pan(-0.1);
        break;
    case Qt::Key_Right:
        pan(0.1);
        break;
    case Qt::Key_Home:
        showAll();
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
}

// Leaves the button's label to onRecordingChanged, since a failed write can also end a recording.
void TrendWindow::toggleRecording() {
    if (feed_->recording()) {
        feed_->stopRecording();
        return;
    }
    const QString path = choosePath_(tr("记录到 CSV 文件"), tr("CSV 文件 (*.csv)"));
    if (!path.isEmpty()) {
        startRecording(path);
    }
}

QString TrendWindow::startRecording(const QString& path) {
    const QString error = feed_->startRecording(path);
    if (!error.isEmpty()) {
        say(tr("无法记录到 %1：%2").arg(path, error));
    }
    return error;
}

void TrendWindow::onRecordingChanged(const QString& error) {
    record_->setText(feed_->recording() ? tr("停止记录") : tr("开始记录…"));
    if (!error.isEmpty()) {
        say(tr("记录已停止：%1").arg(error));
    } else if (feed_->recording()) {
        refresh();
    } else {
        say(tr("未在记录。“开始记录…”把此后的每个回复写入 CSV 文件（与记录器的列相同）。"));
    }
}

QString TrendWindow::savePicture(const QString& path) {
    // Brings the picture up to the newest reply, which may still be waiting for the timer or have
    // come while the window was hidden. Only the chart view is grabbed, without buttons and
    // status.
    refresh();
    if (!view_->grab().save(path, "PNG")) {
        const QString error = tr("无法保存图片到 %1").arg(path);
        say(error);
        return error;
    }
    say(tr("图片已保存到 %1").arg(path));
    return {};
}

// While recording, the next updateTexts replaces the message.
void TrendWindow::say(const QString& text) {
    status_->setText(text);
}

void TrendWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Catches up on the replies that scheduleRefresh passed over while the window was hidden.
    refresh();
}
