/*
 * Sends requests through the main form, lets a fake port answer them, and follows the readings
 * into the trend window, the CSV recording and the saved picture. The form hands a decoded reply
 * to the trend feed, which stores it and, while recording, appends it to the file; the window
 * draws from that store. A request without a reply is noticed when the next one starts, so the
 * tests click again to turn silence into a gap or a timeout line. The trend window does not exist
 * until it is first asked for, hence showTrend() before trendWindow() is used.
 */
#include "windowfixture.h"

#include "app/translation.h"
#include "app/trendfeed.h"
#include "app/trendwindow.h"
#include "logger/rows.h"
#include "modbus/rtuframe.h"
#include "modbus/rx4480k.h"

#include <QAbstractItemView>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTranslator>
#include <QValueAxis>

namespace {

// A register read's reply from station 1 holding `registers` from t1 on, with its CRC.
QByteArray replyOf(const std::vector<std::uint16_t>& registers) {
    // Station, function 3 and the number of data bytes: 24 registers give 48. The count is a
    // single byte, which limits this helper to 127 registers.
    std::vector<std::uint8_t> frame = {1, 3, static_cast<std::uint8_t>(registers.size() * 2)};
    for (const std::uint16_t r : registers) {
        // Registers travel high byte first: 2500 is 0x09C4 and goes out as 09 C4.
        frame.push_back(static_cast<std::uint8_t>(r >> 8));
        frame.push_back(static_cast<std::uint8_t>(r & 0xFF));
    }
    const auto closed = modbus::withCrc(frame);
    // The length is passed because the frame contains zero bytes. QByteArray copies the data, so
    // the local vector may end here.
    return {reinterpret_cast<const char*>(closed.data()), static_cast<qsizetype>(closed.size())};
}

// Values are in hundredths, so 2500 means 25.00. All 24 registers are filled, with 20.00 where the
// test does not care, so that the reply fits a full request.
std::vector<std::uint16_t> readings(std::uint16_t t1, std::uint16_t h1) {
    std::vector<std::uint16_t> registers(rx4480k::kReadings, 2000);
    registers[0] = t1;
    registers[1] = h1;
    return registers;
}

// Picks the action named `text` from the context menu that opens next.
void pickFromNextMenu(const QString& text) {
    // Call this before asking for the menu: the timer looks for an open popup every 5 ms and so
    // also works while the menu runs an event loop of its own.
    auto* picker = new QTimer;
    picker->setInterval(5);
    QObject::connect(picker, &QTimer::timeout, picker, [picker, text] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) {
                if (action->text() == text) {
                    // Deleted later and not at once, because this code runs inside the timer's own
                    // signal.
                    picker->deleteLater();
                    picker->stop();
                    // close() dismisses the menu without choosing anything, so the action is
                    // triggered by hand afterwards, when the popup no longer holds the input.
                    menu->close();
                    action->trigger();
                    return;
                }
            }
        }
    });
    picker->start();
}

// Returns the complete lines of a file. A missing file and an unfinished last line give marker
// texts instead, so a comparison fails with the cause in view.
QStringList fileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("<missing>")};
    }
    const QByteArray all = file.readAll();
    if (!all.isEmpty() && !all.endsWith('\n')) {
        return {QStringLiteral("<a line cut short>")};
    }
    QStringList lines = QString::fromUtf8(all).split(u'\n');
    // The text ends with a line break, so the split leaves an empty last piece: "a\nb\n" gives a,
    // b and an empty string. An empty file ends up as an empty list.
    lines.removeLast();
    return lines;
}

} // namespace

class TrendTest : public QObject {
    Q_OBJECT
private slots:
    void opensFromTheShortcutAndBothContextMenus();
    void plotsRepliesWithGapsForNoReadingAndNoReply();
    void recordsWholeLinesInTheLoggersColumns();
    void recordingIntoAFolderThatIsNotThereSaysWhy();
    void recordingIntoAFileOfOtherColumnsIsRefused();
    void savesTheChartAsPng();
    void zoomsAndPansThenFollowsAgain();
    void speaksEnglish();
};

void TrendTest::opensFromTheShortcutAndBothContextMenus() {
    auto w = Window::started();
    frmMain& f = *w->form;
    f.show();
    // The shortcut needs a window that is on screen, so the key is sent after the window has been
    // exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QVERIFY2(f.view().PictureShow->toolTip().contains(QStringLiteral("Ctrl+T")),
             qPrintable(f.view().PictureShow->toolTip()));
    QCOMPARE(f.trendWindow(), nullptr); // nothing of it is built before it is asked for

    QTest::keyClick(f.windowHandle(), Qt::Key_T, Qt::ControlModifier);
    QTRY_VERIFY(f.trendWindow() != nullptr && f.trendWindow()->isVisible());
    f.trendWindow()->close();

    QWidget* panel = f.view().PictureShow;
    pickFromNextMenu(QStringLiteral("趋势图…"));
    // Emits the signal that a right click would cause; the picker started above then chooses the
    // entry.
    emit panel->customContextMenuRequested(panel->rect().center());
    QTRY_VERIFY(f.trendWindow()->isVisible());
    f.trendWindow()->close();

    QPlainTextEdit* reply = f.view().txtState;
    pickFromNextMenu(QStringLiteral("趋势图…"));
    emit reply->customContextMenuRequested(reply->rect().center());
    QTRY_VERIFY(f.trendWindow()->isVisible());
    // The reply box's own menu (copy, select all) is still there.
    QCOMPARE(reply->contextMenuPolicy(), Qt::CustomContextMenu);
}

void TrendTest::plotsRepliesWithGapsForNoReadingAndNoReply() {
    auto w = Window::started();
    frmMain& f = *w->form;
    f.comDoOnce_Click();
    w->fake->deliver(replyOf(readings(2500, 5000)));
    f.comDoOnce_Click();
    w->fake->deliver(replyOf(readings(65535, 5100))); // no reading on t1
    f.comDoOnce_Click();                              // no reply before the next request
    // This click closes the unanswered request before it as a gap and starts the one that the
    // reply below answers.
    f.comDoOnce_Click();
    // The reply comes in pieces, as it does on a line.
    const QByteArray last = replyOf(readings(2700, 65436));
    // Seven bytes are the three of the header and the first two registers. The piece already holds
    // t1 and h1, yet it must not count as a reply before the rest and the CRC are in.
    w->fake->deliver(last.left(7));
    w->fake->deliver(last.mid(7));

    const trend::Store& store = f.trendFeed()->store();
    // Four records: two replies, the missed one and the reply in pieces, which counts once.
    QCOMPARE(store.size(), std::size_t{4});
    const auto t1 = store.lines(0, 0, store.lastMs() + 1, 1000);
    // t1: 25.00, a gap (no reading), a gap (no reply), 27.00.
    QCOMPARE(t1.size(), std::size_t{2});
    QCOMPARE(t1[0].size(), std::size_t{1});
    QCOMPARE(t1[0][0].value, 2500);
    QCOMPARE(t1[1].back().value, 2700);
    // h1: 50.00, 51.00, a gap (no reply), -1.00.
    const auto h1 = store.lines(1, 0, store.lastMs() + 1, 1000);
    QCOMPARE(h1.size(), std::size_t{2});
    // The value 65535 stood in t1 alone, so h1 has a reading in the second reply and 50.00 and
    // 51.00 stay joined.
    QCOMPARE(h1[0].size(), std::size_t{2});
    // Registers are signed: 65436 - 65536 is -100, shown as -1.00.
    QCOMPARE(h1[1].back().value, -100);

    f.showTrend();
    auto* trend = static_cast<TrendWindow*>(f.trendWindow());
    // Brings the chart up to date at once, so the names below can be checked without waiting.
    trend->refresh();
    QVERIFY2(trend->series(0)->name().contains(QStringLiteral("27.00")),
             qPrintable(trend->series(0)->name()));
    QVERIFY2(trend->series(1)->name().contains(QStringLiteral("-1.00")),
             qPrintable(trend->series(1)->name()));
    // The humidity axis reaches the lowest humidity shown.
    auto* humidity = qobject_cast<QValueAxis*>(trend->series(1)->attachedAxes().last());
    QVERIFY(humidity != nullptr);
    // h1 runs from -1.00 to 51.00, so an axis fixed to start at 0 would cut off its last point.
    QVERIFY2(humidity->min() <= -1.0 && humidity->max() >= 51.0,
             qPrintable(QStringLiteral("%1..%2").arg(humidity->min()).arg(humidity->max())));

    // A click on a legend entry hides its line and keeps the entry to bring it back.
    QLegendMarker* marker = trend->chart()->legend()->markers(trend->series(0)).first();
    emit marker->clicked();
    QVERIFY(!trend->series(0)->isVisible());
    // Qt Charts hides a legend marker together with its series; without the entry there would be
    // nothing left to click to bring the line back.
    QVERIFY(marker->isVisible());
    emit marker->clicked();
    QVERIFY(trend->series(0)->isVisible());
}

void TrendTest::recordsWholeLinesInTheLoggersColumns() {
    auto w = Window::started();
    frmMain& f = *w->form;
    f.showTrend();
    auto* trend = static_cast<TrendWindow*>(f.trendWindow());
    const QString path = w->dir.filePath(QStringLiteral("bench.csv"));
    // Stands in for the file dialog, which would wait for a user and hold up the test.
    trend->setPathChooser([&path](const QString&, const QString&) { return path; });
    QTest::mouseClick(trend->recordButton(), Qt::LeftButton);
    QVERIFY(f.trendFeed()->recording());
    // The header is in the file as soon as recording starts, before any reply. It is trimmed
    // because fileLines() strips the line breaks.
    QCOMPARE(fileLines(path), QStringList{QString::fromStdString(logger::csvHeader()).trimmed()});

    f.comDoOnce_Click();
    w->fake->deliver(replyOf(readings(2345, 65535)));
    // On disk at once, whole, as the logger writes it: nothing waits in a buffer to be lost.
    QStringList lines = fileLines(path);
    QCOMPARE(lines.size(), 2);
    QStringList cells = lines[1].split(u',');
    // Four leading columns, 24 readings and the exception code make 29 cells, and the readings
    // start at cells[4].
    QCOMPARE(cells.size(), 4 + rx4480k::kReadings + 1); // the exception code last, empty
    QCOMPARE(cells.last(), QString());
    QCOMPARE(cells[1], QStringLiteral("1"));
    QCOMPARE(cells[2], QStringLiteral("ok"));
    QCOMPARE(cells[4], QStringLiteral("23.45"));
    QCOMPARE(cells[5], QString()); // no reading: an empty cell, as in the logger's files

    f.comDoOnce_Click();
    // The second click writes the first request off as a timeout. Its own request is still open
    // and has no line yet, hence three lines and not four.
    f.comDoOnce_Click(); // the first of these got no reply
    lines = fileLines(path);
    QCOMPARE(lines.size(), 3);
    cells = lines[2].split(u',');
    QCOMPARE(cells[2], QStringLiteral("timeout"));
    QCOMPARE(cells[3], QString());

    // Recording stops while a request is still open; its reply arrives afterwards and must not
    // reach the file.
    QTest::mouseClick(trend->recordButton(), Qt::LeftButton);
    QVERIFY(!f.trendFeed()->recording());
    w->fake->deliver(replyOf(readings(2000, 2000)));
    QCOMPARE(fileLines(path).size(), 3);

    // Recording again appends: the header once.
    QCOMPARE(trend->startRecording(path), QString());
    f.comDoOnce_Click();
    w->fake->deliver(replyOf(readings(2100, 2000)));
    lines = fileLines(path);
    // Three lines from before and one new one: a second header would make five.
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[3].contains(QStringLiteral(",21.00,")));
}

void TrendTest::recordingIntoAFolderThatIsNotThereSaysWhy() {
    auto w = Window::started();
    frmMain& f = *w->form;
    f.showTrend();
    auto* trend = static_cast<TrendWindow*>(f.trendWindow());
    const QString path = w->dir.filePath(QStringLiteral("missing/bench.csv"));
    const QString error = trend->startRecording(path);
    // The reason is returned to the caller and, with the path, shown in the status line; recording
    // stays off.
    QVERIFY(!error.isEmpty());
    QVERIFY(!f.trendFeed()->recording());
    QVERIFY2(trend->status()->text().contains(path), qPrintable(trend->status()->text()));
}

// A file begun by another program, or by an older logger, keeps its rows to itself.
void TrendTest::recordingIntoAFileOfOtherColumnsIsRefused() {
    auto w = Window::started();
    frmMain& f = *w->form;
    f.showTrend();
    auto* trend = static_cast<TrendWindow*>(f.trendWindow());
    const QString path = w->dir.filePath(QStringLiteral("other.csv"));
    const QByteArray before = "time,value\n2026-12-31T00:00:00Z,1\n";
    {
        // The inner block closes the file, so its content is on disk before the recording looks at
        // it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    // The first line differs from the logger's header, so the file is refused rather than appended
    // to.
    QVERIFY(!trend->startRecording(path).isEmpty());
    QVERIFY(!f.trendFeed()->recording());
    f.comDoOnce_Click();
    w->fake->deliver(replyOf(readings(2000, 2000)));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte for byte after another reply has come in, so a late write or an added header
    // would show as well.
    QCOMPARE(file.readAll(), before);
}

void TrendTest::savesTheChartAsPng() {
    auto w = Window::started();
    frmMain& f = *w->form;
    // A reply a second.
    std::chrono::system_clock::time_point now{};
    // The clock moves on by a second whenever it is read. With the real clock the twenty replies
    // would fall within moments and the curve would have hardly any width.
    f.setWallClock([&now] { return now += std::chrono::seconds(1); });
    for (std::uint16_t i = 0; i < 20; ++i) {
        f.comDoOnce_Click();
        // Temperature climbs from 20.00 to 29.50 in steps of 0.50, which gives a sloping line to
        // look for in the picture.
        w->fake->deliver(replyOf(readings(static_cast<std::uint16_t>(2000 + i * 50), 4000)));
    }
    f.showTrend();
    auto* trend = static_cast<TrendWindow*>(f.trendWindow());
    const QString path = w->dir.filePath(QStringLiteral("trend.png"));
    QCOMPARE(trend->savePicture(path), QString());
    QImage picture(path);
    QCOMPARE(picture.isNull(), false);
    QVERIFY(picture.width() > 300 && picture.height() > 200);
    // Something is drawn: more than the background's colour.
    QSet<QRgb> colours;
    // Every fourth pixel in both directions is enough to count colours and keeps the loop short.
    for (int y = 0; y < picture.height(); y += 4) {
        for (int x = 0; x < picture.width(); x += 4) {
            colours.insert(picture.pixel(x, y));
        }
    }
    QVERIFY(colours.size() > 10);
    // A folder that does not exist must give an error text and not an empty result.
    QVERIFY(!trend->savePicture(w->dir.filePath(QStringLiteral("missing/trend.png"))).isEmpty());
    // Beside the test, for a look by eye: the whole trend window.
    QVERIFY(trend->grab().save(QStringLiteral("trend.png")));
    // A saved picture is what the chart shows.
    QCOMPARE(picture.size(), trend->findChild<QChartView*>()->size());
    // The lines themselves: channel 1's, in the red of its pen, within the plot area (the
    // legend's marker lies outside it).
    const QRectF area = trend->chart()->plotArea();
    // Hue 0 is pure red; the pixel count below depends on this pen colour.
    QCOMPARE(trend->series(0)->pen().color().hue(), 0);
    int drawn = 0;
    // The plot area is in chart units and is used here as pixel positions, which agree at a device
    // pixel ratio of 1.
    const QImage chart = trend->findChild<QChartView*>()->grab().toImage();
    for (int y = static_cast<int>(area.top()); y < static_cast<int>(area.bottom()); ++y) {
        for (int x = static_cast<int>(area.left()) + 2; x < static_cast<int>(area.right()); ++x) {
            const QColor c = chart.pixelColor(x, y);
            // Counts a pixel whose red is more than 60 above both green and blue: (220, 50, 50)
            // counts, while white and greys, with equal parts, do not.
            drawn += c.red() > c.green() + 60 && c.red() > c.blue() + 60 ? 1 : 0;
        }
    }
    QVERIFY2(drawn > 50, qPrintable(QString::number(drawn)));
}

void TrendTest::zoomsAndPansThenFollowsAgain() {
    auto w = Window::started();
    frmMain& f = *w->form;
    f.showTrend();
    auto* trend = static_cast<TrendWindow*>(f.trendWindow());
    // The keys go to the chart view, which needs an exposed window and the focus to receive them.
    QVERIFY(QTest::qWaitForWindowExposed(trend));
    QVERIFY(trend->following());
    const double span = trend->toSeconds() - trend->fromSeconds();
    auto* view = trend->findChild<QChartView*>();
    view->setFocus();
    // Zooming in shortens the visible span and ends following; otherwise new readings would pull
    // the view away from what is being looked at.
    QTest::keyClick(view, Qt::Key_Plus);
    QVERIFY(!trend->following());
    QVERIFY(trend->toSeconds() - trend->fromSeconds() < span);
    const double from = trend->fromSeconds();
    QTest::keyClick(view, Qt::Key_Right);
    QVERIFY(trend->fromSeconds() > from);
    // Home undoes both the zoom and the pan: the view follows again, starts at 0 and has its first
    // span back.
    QTest::keyClick(view, Qt::Key_Home);
    QVERIFY(trend->following());
    QCOMPARE(trend->fromSeconds(), 0.0);
    QCOMPARE(trend->toSeconds() - trend->fromSeconds(), span);
}

// The trend, its legend, axes, buttons and tips, and the port list's tips, in English.
void TrendTest::speaksEnglish() {
    // Installed before the form and kept to the end, since the trend window is built later and
    // takes its texts then.
    auto english = translation::install(translation::Language::English);
    QVERIFY(english != nullptr);
    auto w = Window::started();
    frmMain& f = *w->form;
    QCOMPARE(f.view().PictureShow->toolTip(),
             QStringLiteral("Trend: right-click here, or press Ctrl+T"));
    f.comDoOnce_Click();
    w->fake->deliver(replyOf(readings(2500, 4000)));
    f.showTrend();
    auto* trend = static_cast<TrendWindow*>(f.trendWindow());
    trend->refresh();
    QCOMPARE(trend->windowTitle(), QStringLiteral("Trend"));
    QCOMPARE(trend->series(0)->name(), QStringLiteral("1# temperature 25.00 ℃"));
    // Series alternate like the labels: 23 is the humidity of channel 12, and 20.00 is the value
    // that readings() fills in.
    QCOMPARE(trend->series(23)->name(), QStringLiteral("12# humidity 20.00 %RH"));

    QStringList texts{trend->windowTitle(), trend->status()->text()};
    for (const QWidget* widget : trend->findChildren<QWidget*>()) {
        texts << widget->toolTip();
        // QAbstractButton covers check boxes as well as push buttons.
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            texts << button->text();
        }
    }
    // Axis titles and series names belong to the chart and are not widgets, so the search above
    // does not reach them.
    for (QAbstractAxis* axis : trend->chart()->axes()) {
        texts << axis->titleText();
    }
    for (int s = 0; s < rx4480k::kReadings; ++s) {
        texts << trend->series(s)->name();
    }
    QComboBox* list = f.view().Combo1;
    list->showPopup();
    QTRY_VERIFY(list->view()->isVisible());
    for (int p = 0; p < list->count(); ++p) {
        // An entry's tip is stored as item data and not as a widget's tip, so it is read entry by
        // entry.
        texts << list->itemData(p, Qt::ToolTipRole).toString();
    }
    list->hidePopup();
    const QRegularExpression chinese(QStringLiteral("[\\x{3000}-\\x{303f}\\x{3400}-\\x{9fff}"
                                                    "\\x{ff00}-\\x{ffef}]"));
    for (const QString& text : texts) {
        QVERIFY2(!text.contains(chinese), qPrintable(text));
    }
    // Saved under a relative name, so the picture lands in the directory the test runs in.
    QVERIFY(trend->grab().save(QStringLiteral("trend-en.png")));
}

QTEST_MAIN(TrendTest)
#include "tst_trend.moc"
