#include "app/lamp.h"
#include "app/pictures.h"
#include "app/replybox.h"
#include "app/valuebox.h"
#include "windowfixture.h"

#include <QTextBlock>
#include <QTextDocument>

#include <array>

#include <QGroupBox>
#include <QHash>

namespace {

// Counts the paint events of the widgets it watches.
class PaintCounter final : public QObject {
public:
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    int paints(const QObject* widget) const { return counts_.value(widget); }
    void reset() { counts_.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++counts_[watched];
        }
        return false;
    }

private:
    QHash<const QObject*, int> counts_;
};

// Everything dirty is painted in one pass of the window's repaint: once the marker has been
// painted after `update()`, every widget that was to be repainted has been.
bool paintedUpTo(QWidget* marker, PaintCounter& counter) {
    const int before = counter.paints(marker);
    marker->update();
    return QTest::qWaitFor([&] { return counter.paints(marker) > before; }, 5000);
}

// A shown window with one box under test, a frame sync and a marker; counts the paints from
// the point where the window has settled.
class Stage {
public:
    Stage() : sync(&top) {
        top.resize(300, 100);
        marker = new QWidget(&top);
        marker->setGeometry(250, 10, 20, 20);
        counter.watch(marker);
    }
    // Shows the window and counts from the first pass of repaints that follows.
    bool settle() {
        top.show();
        if (!QTest::qWaitForWindowExposed(&top) || !paintedUpTo(marker, counter)) {
            return false;
        }
        counter.reset();
        return true;
    }
    // Waits until all that was dirty is painted: counter.paints() then counts since settle().
    bool settleAgain() { return paintedUpTo(marker, counter); }

    QWidget top;
    ui::FrameSync sync;
    PaintCounter counter;
    QWidget* marker = nullptr;
};

} // namespace

class PaintingTest : public QObject {
    Q_OBJECT
private slots:
    void valueBoxRepaintsOnlyWhatChanged_data();
    void valueBoxRepaintsOnlyWhatChanged();
    void valueBoxKeepsItsColourThroughAPaletteChange();
    void replyBoxRepaintsOnlyWhatChanged_data();
    void replyBoxRepaintsOnlyWhatChanged();
    void typingWinsOverAWaitingClearing();
    void replyAfterTypingReplacesTheTyping();
    void replyOfTheSameLengthKeepsTheDocument();
    void lampWithinAFramePaintsNothing();
    void lampPaintedBeforeTheFrameShowsTheFront();
    void replyWithinAFramePaintsOnlyTheCounter();
    void awaitedReplyShowsRedBoxes();
};

void PaintingTest::valueBoxRepaintsOnlyWhatChanged_data() {
    QTest::addColumn<QList<QColor>>("colours");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("repainted");
    QTest::newRow("nothing") << QList<QColor>{} << "0" << false;
    QTest::newRow("the colour it has") << QList<QColor>{kBlack} << "0" << false;
    QTest::newRow("the text it has") << QList<QColor>{} << "0" << false;
    QTest::newRow("red and back within a frame") << QList<QColor>{kRed, kBlack} << "0" << false;
    QTest::newRow("red") << QList<QColor>{kRed} << "0" << true;
    QTest::newRow("a new text") << QList<QColor>{} << "1.25" << true;
}

void PaintingTest::valueBoxRepaintsOnlyWhatChanged() {
    QFETCH(QList<QColor>, colours);
    QFETCH(QString, text);
    QFETCH(bool, repainted);

    Stage stage;
    auto* box = new ui::ValueBox(QStringLiteral("0"), &stage.sync, &stage.top);
    box->setGeometry(10, 10, 60, 20);
    stage.counter.watch(box);
    QCOMPARE(box->textColour(), kBlack);
    QVERIFY(stage.settle());

    for (const QColor& colour : colours) {
        box->setTextColour(colour);
    }
    box->setText(text);
    const QColor colour = colours.isEmpty() ? kBlack : colours.last();
    QCOMPARE(box->textColour(), colour); // at once
    // Back to the colour painted, the look has nothing to wait for.
    QCOMPARE(box->lookPending(), colour != kBlack);
    QCOMPARE(box->text(), text);
    QTRY_VERIFY(!box->lookPending());
    QVERIFY(stage.settleAgain());
    QCOMPARE(stage.counter.paints(box) > 0, repainted);
    QCOMPARE(box->palette().color(QPalette::Text), colour);
}

// A palette set from outside (the application's, a style's) takes the text colour the box's
// state has, within a frame.
void PaintingTest::valueBoxKeepsItsColourThroughAPaletteChange() {
    QWidget top;
    ui::FrameSync sync(&top);
    auto* box = new ui::ValueBox(QStringLiteral("0"), &sync, &top);
    box->setTextColour(kRed);
    QTRY_COMPARE(box->palette().color(QPalette::Text), kRed);
    QPalette outside = box->palette();
    outside.setColor(QPalette::Text, Qt::blue);
    box->setPalette(outside);
    QCOMPARE(box->textColour(), kRed);
    QTRY_COMPARE(box->palette().color(QPalette::Text), kRed);
    // Back to the colour the palette had: it is painted so.
    box->setTextColour(kBlack);
    QTRY_COMPARE(box->palette().color(QPalette::Text), kBlack);
}

void PaintingTest::replyBoxRepaintsOnlyWhatChanged_data() {
    QTest::addColumn<bool>("cleared");
    QTest::addColumn<QString>("text"); // set after the clearing; null: none
    QTest::addColumn<bool>("repainted");
    QTest::newRow("cleared, the same text again") << true << " 01 03" << false;
    QTest::newRow("the text it has") << false << " 01 03" << false;
    QTest::newRow("cleared") << true << QString() << true;
    QTest::newRow("cleared, a new text") << true << " 01 04" << true;
    QTest::newRow("a new text") << false << " 01 04" << true;
}

void PaintingTest::replyBoxRepaintsOnlyWhatChanged() {
    QFETCH(bool, cleared);
    QFETCH(QString, text);
    QFETCH(bool, repainted);

    Stage stage;
    auto* box = new ui::ReplyBox(QStringLiteral(" 01 03"), &stage.sync, &stage.top);
    box->setGeometry(10, 10, 200, 40);
    stage.counter.watch(box->viewport());
    QVERIFY(stage.settle());

    if (cleared) {
        box->clear();
        QCOMPARE(box->toPlainText(), QString()); // at once
    }
    if (!text.isNull()) {
        box->setPlainText(text);
    }
    const QString state = text.isNull() ? QString() : text;
    QCOMPARE(box->toPlainText(), state);
    // The document follows within a frame.
    QTRY_COMPARE(box->document()->toPlainText(), state);
    QVERIFY(stage.settleAgain());
    QCOMPARE(stage.counter.paints(box->viewport()) > 0, repainted);
}

void PaintingTest::typingWinsOverAWaitingClearing() {
    QWidget top;
    ui::FrameSync sync(&top);
    auto* box = new ui::ReplyBox(QStringLiteral(" 01 03"), &sync, &top);
    box->clear();
    box->moveCursor(QTextCursor::End);
    box->insertPlainText(QStringLiteral(" 05")); // as typed
    QCOMPARE(box->toPlainText(), QStringLiteral(" 01 03 05"));
    box->syncLook(); // the frame comes: the clearing must not come back
    QCOMPARE(box->toPlainText(), QStringLiteral(" 01 03 05"));
    QCOMPARE(box->document()->toPlainText(), QStringLiteral(" 01 03 05"));
}

// The box knows the text it made its document from only until something else changes it:
// the same reply after the operator's typing, or after QPlainTextEdit's own clear(), is shown.
void PaintingTest::replyAfterTypingReplacesTheTyping() {
    QWidget top;
    ui::FrameSync sync(&top);
    auto* box = new ui::ReplyBox(QString(), &sync, &top);
    const QString reply = QStringLiteral(" 01 03 02 00 64");
    box->setPlainText(reply);
    box->moveCursor(QTextCursor::End);
    box->insertPlainText(QStringLiteral(" 05")); // as typed
    box->setPlainText(reply);
    QCOMPARE(box->document()->toPlainText(), reply);
    box->selectAll();
    box->cut(); // as the operator's Ctrl+X
    QCOMPARE(box->document()->toPlainText(), QString());
    box->setPlainText(reply);
    QCOMPARE(box->document()->toPlainText(), reply);
    QCOMPARE(box->toPlainText(), reply);
}

void PaintingTest::replyOfTheSameLengthKeepsTheDocument() {
    QWidget top;
    ui::FrameSync sync(&top);
    auto* box = new ui::ReplyBox(QString(), &sync, &top);
    box->setGeometry(10, 10, 200, 40);
    box->setPlainText(QStringLiteral(" 01 03 02 00 64"));
    box->document()->setModified(true);
    const QTextDocument* document = box->document();
    QTextBlock block = document->firstBlock();
    block.setUserState(42); // a mark that a new document would not have
    box->setPlainText(QStringLiteral(" 01 03 02 00 65"));
    // The same block took the new characters: no new document was built.
    QCOMPARE(document->firstBlock().userState(), 42);
    QCOMPARE(document->toPlainText(), QStringLiteral(" 01 03 02 00 65"));
    QCOMPARE(box->toPlainText(), QStringLiteral(" 01 03 02 00 65"));
    // What the operator sees is as after setPlainText: no history, the cursor at the start.
    QCOMPARE(document->availableUndoSteps(), 0);
    QVERIFY(!document->isModified());
    QCOMPARE(box->textCursor().position(), 0);

    // Other lengths, line breaks and a cursor the operator put elsewhere take the whole way.
    box->setPlainText(QStringLiteral(" 01 03"));
    QCOMPARE(document->toPlainText(), QStringLiteral(" 01 03"));
    box->setPlainText(QStringLiteral(" 01\n03"));
    QCOMPARE(document->blockCount(), 2);
    box->setPlainText(QStringLiteral(" 01 04"));
    QCOMPARE(document->blockCount(), 1);
    QCOMPARE(document->toPlainText(), QStringLiteral(" 01 04"));
    box->moveCursor(QTextCursor::End);
    box->setPlainText(QStringLiteral(" 01 05"));
    QCOMPARE(document->toPlainText(), QStringLiteral(" 01 05"));
    QCOMPARE(box->textCursor().position(), 0);
}

namespace {

// The three lamp images stacked as the window stacks them, red on top.
struct LampStage : Stage {
    LampStage() {
        for (QLabel*& image : images) {
            image = new QLabel(&top);
            image->setGeometry(10, 10, 16, 16);
            image->setScaledContents(true);
            counter.watch(image);
        }
        images[0]->setPixmap(QPixmap::fromImage(greenLamp()));
        images[1]->setPixmap(QPixmap::fromImage(yellowLamp()));
        images[2]->setPixmap(QPixmap::fromImage(redLamp()));
        // Nothing here may depend on how fast the machine gets to the next frame.
        sync.setFrameMs(60 * 60 * 1000);
        lamp = new ui::Lamp({images[2], images[1], images[0]}, &sync, &top);
    }
    QWidget* stacked() const { return top.childAt(images[0]->geometry().center()); }
    QLabel* green() const { return images[0]; }
    QLabel* yellow() const { return images[1]; }
    QLabel* red() const { return images[2]; }

    std::array<QLabel*, 3> images{};
    ui::Lamp* lamp = nullptr;
};

} // namespace

void PaintingTest::lampWithinAFramePaintsNothing() {
    LampStage stage;
    stage.lamp->bringToFront(stage.green());
    stage.lamp->syncLook(); // the frame came
    QCOMPARE(stage.stacked(), stage.green());
    QVERIFY(stage.settle());

    // A request and, after the window has painted, its reply, within a frame.
    stage.lamp->bringToFront(stage.yellow());
    QCOMPARE(stage.lamp->front(), stage.yellow()); // at once
    QVERIFY(stage.settleAgain());
    stage.lamp->bringToFront(stage.green());
    QCOMPARE(stage.lamp->front(), stage.green());
    stage.lamp->syncLook();
    QVERIFY(stage.settleAgain());
    for (const QLabel* image : stage.images) {
        QCOMPARE(stage.counter.paints(image), 0);
    }
    QCOMPARE(stage.stacked(), stage.green());

    // A wait that lasts a frame shows.
    stage.lamp->bringToFront(stage.yellow());
    stage.lamp->syncLook();
    QCOMPARE(stage.stacked(), stage.yellow());
    QVERIFY(stage.settleAgain());
    QVERIFY(stage.counter.paints(stage.yellow()) > 0);
}

void PaintingTest::lampPaintedBeforeTheFrameShowsTheFront() {
    LampStage stage;
    QCOMPARE(stage.stacked(), stage.red());
    stage.lamp->bringToFront(stage.yellow());
    QCOMPARE(stage.stacked(), stage.red()); // the stacking waits for the frame
    const QImage shot = stage.top.grab().toImage();
    QCOMPARE(shot.pixelColor(stage.red()->mapTo(&stage.top, QPoint(8, 10))), QColor(250, 238, 2));
}

void PaintingTest::replyWithinAFramePaintsOnlyTheCounter() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    const QByteArray reply = bytes("01 03 30"
                                   "09 C4 FF 9C 4E 20 00 07 09 C4 FF 9C 4E 20 00 07"
                                   "09 C4 FF 9C 4E 20 00 07 09 C4 FF 9C 4E 20 00 07"
                                   "09 C4 FF 9C 4E 20 00 07 09 C4 FF 9C 4E 20 00 07"
                                   "00 00");
    w->fake->setWriteHandler([&](const QByteArray&) { w->fake->deliver(reply); });
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    f.comDoOnce_Click(); // the boxes take the reply's texts
    QCOMPARE(v.txtValue[23]->text(), QStringLiteral("0.07"));

    PaintCounter counter;
    for (QWidget* widget : f.findChildren<QWidget*>()) {
        counter.watch(widget);
    }
    QTRY_VERIFY(!v.txtValue[0]->lookPending());
    QVERIFY(paintedUpTo(v.txtStationID, counter));
    counter.reset();

    const int errors = v.ErrCount;
    f.comDoOnce_Click();
    QCOMPARE(v.ErrCount, errors + 1);
    QCOMPARE(w->lamp(), v.imgConnected);
    for (int i = 0; i < frmMain::kValueCount; ++i) {
        QCOMPARE(w->valueColour(i), kBlack);
    }
    QTRY_VERIFY(!v.txtValue[0]->lookPending());
    QVERIFY(paintedUpTo(v.txtStationID, counter));
    QVERIFY(counter.paints(v.lblErrCounter) > 0);
    for (int i = 0; i < frmMain::kValueCount; ++i) {
        QCOMPARE(counter.paints(v.txtValue[i]), 0);
    }
    // Neither the counter nor the lamp repaints the frame they stand in.
    QCOMPARE(counter.paints(v.Frame6), 0);
    QCOMPARE(counter.paints(v.PictureShow), 0);
    QCOMPARE(counter.paints(v.txtCommand), 0);
    QCOMPARE(counter.paints(v.txtState->viewport()), 0);
}

void PaintingTest::awaitedReplyShowsRedBoxes() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    f.comDoOnce_Click(); // no answer
    QCOMPARE(w->valueColour(0), kRed);
    QCOMPARE(w->lamp(), v.ImgYellow);
    QTRY_COMPARE(v.txtValue[0]->palette().color(QPalette::Text), kRed);
    QTRY_COMPARE(v.txtValue[23]->palette().color(QPalette::Text), kRed);
}

QTEST_MAIN(PaintingTest)
#include "tst_painting.moc"
