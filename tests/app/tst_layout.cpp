/*
 * Builds the main window anew for each test and compares its widgets with fixed expectations:
 * places in pixels, captions, colours, list entries, lamp images, and whether the texts fit and
 * are painted. A test takes the widgets from the pointers that view() returns or searches the
 * form's children. Tests driven by a table run once per row, and the three that run in both
 * languages install the language before they build the window. Tests that look at what the window
 * paints show it first and wait until it is exposed.
 */
#include "app/layout.h"
#include "app/translation.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTranslator>

#include <algorithm>
#include <climits>

class LayoutTest : public QObject {
    Q_OBJECT
private slots:
    void window();
    void placesInPixels_data();
    void placesInPixels();
    void valueGrid();
    void lists();
    void lamp();
    void gridLabelsWidenAsTheirTextsWant();
    void boxesAreFreeToType();
    void resizingMovesNothing();
    void textsFit_data();
    void textsFit();
    void everyCaptionIsDrawn_data();
    void everyCaptionIsDrawn();
    void grabbedWindow_data();
    void grabbedWindow();
};

namespace {

// Gives a test one row per language. The column's name and type have to match
// QFETCH(translation::Language, language) in the three tests whose _data slots call this, because
// QFETCH looks the value up by that name.
void addLanguages() {
    QTest::addColumn<translation::Language>("language");
    QTest::newRow("Chinese") << translation::Language::Chinese;
    QTest::newRow("English") << translation::Language::English;
}

// The width a label's text has before a sibling stacked over it covers it: a box made after
// the label and standing within it to its right.
int roomOf(const QLabel* label) {
    int room = label->width();
    const QWidget* parent = label->parentWidget();
    const QObjectList& siblings = parent->children();
    // Qt keeps child widgets in stacking order, so whatever lies over the label comes after it in
    // the list. Starting one past the label's own index leaves out the label and what lies beneath
    // it.
    for (qsizetype i = siblings.indexOf(label) + 1; i < siblings.size(); ++i) {
        const auto* over = qobject_cast<const QWidget*>(siblings[i]);
        // A widget that lets the mouse through takes no room away. One that starts level with the
        // label or to its left is passed over too, as the distance below would be zero or
        // negative.
        if (over != nullptr && over->geometry().intersects(label->geometry()) &&
            over->x() > label->x() && !over->testAttribute(Qt::WA_TransparentForMouseEvents)) {
            // The nearest cover wins. With Label8(2) at x 328, 49 wide, and txtDataLength stacked
            // over it at x 376, the room is 376 - 328 = 48, one pixel less than the label's width.
            room = std::min(room, over->x() - label->x());
        }
    }
    return room;
}

} // namespace

Q_DECLARE_METATYPE(translation::Language)

void LayoutTest::window() {
    Window w;
    frmMain& f = *w.form;
    const frmMainView v = f.view();
    QCOMPARE(f.windowTitle(), QStringLiteral("RX4480K MODBUS温湿度采集模块工具软件V14.11.10"));
    QCOMPARE(f.size(), QSize(714, 605));
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(f.windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(f.windowIcon().availableSizes().contains(QSize(32, 32)));
    QCOMPARE(v.Frame12->title(), QStringLiteral("设备ID修改操作(子功能号0x0B )"));
    QCOMPARE(v.lblErrCounter->toolTip(), QStringLiteral("误码率"));
    QCOMPARE(v.lblCounter->toolTip(), QStringLiteral("测试统计"));
    QCOMPARE(v.lblCounter->text(), QStringLiteral("0"));
    QCOMPARE(v.txtTimerSet->text(), QStringLiteral("1000"));
    QCOMPARE(v.comDoOnce->text(), QStringLiteral("单次"));
    QCOMPARE(v.txtCommand->text(), QString());
    QCOMPARE(v.txtState->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    const QLabel* note = v.Frame12->findChild<QLabel*>(QStringLiteral("Label2(13)"));
    QVERIFY(note != nullptr);
    QCOMPARE(note->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QVERIFY(note->wordWrap());
    QCOMPARE(v.PictureShow->palette().color(QPalette::Window), QColor(224, 224, 224));
}

// Twips / 15, relative to the container.
void LayoutTest::placesInPixels_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    // A place is relative to the parent named in the row, so a child's row still passes when its
    // whole container has moved. The parent column catches a widget put into the wrong container
    // at the same offsets.
    QTest::addColumn<QRect>("place");
    // clang-format off
    QTest::newRow("Frame5") << "Frame5" << "frmMain" << QRect(0, 0, 437, 44);
    QTest::newRow("Frame1") << "Frame1" << "frmMain" << QRect(0, 504, 705, 81);
    QTest::newRow("Frame11") << "Frame11" << "frmMain" << QRect(448, 200, 257, 297);
    QTest::newRow("Combo1") << "Combo1" << "Frame5" << QRect(48, 16, 73, 20);
    QTest::newRow("cmdCom") << "cmdCom" << "Frame5" << QRect(304, 15, 73, 25);
    QTest::newRow("txtDataLength") << "txtDataLength" << "Frame10" << QRect(376, 24, 33, 18);
    QTest::newRow("Label8(2)") << "Label8(2)" << "Frame10" << QRect(328, 24, 49, 17);
    QTest::newRow("txtSetID(0) over its label") << "txtSetID(0)" << "Frame12" << QRect(48, 56, 29, 18);
    QTest::newRow("cmdStopOnce") << "cmdStopOnce" << "Frame11" << QRect(72, 232, 101, 41);
    QTest::newRow("txtState") << "txtState" << "Frame1" << QRect(8, 40, 689, 33);
    QTest::newRow("imgNotConnected") << "imgNotConnected" << "Picture2" << QRect(24, 0, 15, 16);
    QTest::newRow("Line1 spans its stroke") << "Line1" << "Frame6" << QRect(136, 16, 9, 17);
    QTest::newRow("txtValue(13)") << "txtValue(13)" << "PictureShow" << QRect(256, 45, 49, 18);
    QTest::newRow("lblValue(1)") << "lblValue(1)" << "PictureShow" << QRect(16, 45, 57, 17);
    // clang-format on
}

void LayoutTest::placesInPixels() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, place);
    Window w;
    const QWidget* widget = w.form->findChild<QWidget*>(name);
    QVERIFY2(widget != nullptr, qPrintable(name));
    const QWidget* container = widget->parentWidget();
    QCOMPARE(container == w.form.get() ? QStringLiteral("frmMain") : container->objectName(),
             parent);
    QCOMPARE(widget->geometry(), place);
}

void LayoutTest::valueGrid() {
    Window w;
    frmMain& f = *w.form;
    const frmMainView v = f.view();
    const QStringList captions{"1#温度值",  "1#湿度值",  "10#温度值",
                               "10#湿度值", "12#温度值", "12#湿度值"};
    // Indexes run in pairs, temperature at the even one and humidity at the odd one, so the number
    // in a caption is index / 2 + 1: 18 and 19 give 10, 22 and 23 give 12.
    const int indexes[] = {0, 1, 18, 19, 22, 23};
    for (int k = 0; k < 6; ++k) {
        QCOMPARE(v.lblValue[indexes[k]]->text(), captions[k]);
    }
    for (int i = 0; i < frmMain::kValueCount; ++i) {
        // The 24 values stand in two columns of twelve rows. Index 13 is row 1 of the second
        // column, and its top is 240 + 435 * 1 = 675 twips, or 45 pixels.
        const int row = i % 12;
        QCOMPARE(v.lblDanWei[i]->text(),
                 row % 2 == 0 ? QStringLiteral("℃") : QStringLiteral("%RH"));
        QCOMPARE(v.txtValue[i]->text(), QStringLiteral("0"));
        // Label, box and unit share the row's top, left to right.
        QCOMPARE(v.txtValue[i]->y(), layout::pixels(240 + 435 * row));
        QCOMPARE(v.lblValue[i]->y(), v.txtValue[i]->y());
        QVERIFY(v.lblValue[i]->x() < v.txtValue[i]->x());
        QVERIFY(v.txtValue[i]->x() < v.lblDanWei[i]->x());
        QCOMPARE(v.txtValue[i]->parentWidget(), v.PictureShow);
        // Wider texts grow their label to the right instead of being clipped.
        for (const QLabel* label : {v.lblValue[i], v.lblDanWei[i]}) {
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
            QVERIFY(label->width() >= layout::pixels(255));
        }
        QCOMPARE(v.lblDanWei[i]->geometry().topLeft(),
                 QPoint(layout::pixels(i < 12 ? 2040 : 4680), layout::pixels(240 + 435 * row)));
        QCOMPARE(v.txtValue[i]->palette().color(QPalette::Text),
                 v.txtStationID->palette().color(QPalette::Text));
    }
    QCOMPARE(v.txtValue[4]->x(), 80);   // column 0
    QCOMPARE(v.txtValue[12]->x(), 256); // column 1
    QCOMPARE(v.lblDanWei[4]->text(), QStringLiteral("℃"));
    QCOMPARE(v.lblDanWei[5]->text(), QStringLiteral("%RH"));
}

void LayoutTest::lists() {
    Window w;
    frmMain& f = *w.form;
    const frmMainView v = f.view();
    QCOMPARE(v.Combo1->count(), 16);
    for (int p = 0; p < 16; ++p) {
        QCOMPARE(v.Combo1->itemText(p), QStringLiteral("COM%1").arg(p + 1));
    }
    QCOMPARE(v.Combo2->count(), 3);
    QCOMPARE(v.Combo2->itemText(0), QStringLiteral("9600"));
    QCOMPARE(v.Combo2->itemText(2), QStringLiteral("38400"));
    for (const QComboBox* combo : {v.Combo1, v.Combo2}) {
        // No entry is selected although a text stands in the edit line, so currentIndex() says
        // nothing about the port or speed shown at the start; currentText() does.
        QCOMPARE(combo->currentIndex(), -1);
        QVERIFY(combo->isEditable());
        QCOMPARE(combo->insertPolicy(), QComboBox::NoInsert);
    }
    QCOMPARE(v.Combo1->currentText(), QStringLiteral("COM4"));
    QCOMPARE(v.Combo2->currentText(), QStringLiteral("19200"));
}

// A grid label is as wide as its place, or, when its text wants more, as its text wants up to
// what stands beside it: from the label's own size hint, whatever cheaper way the window
// measures it.
void LayoutTest::gridLabelsWidenAsTheirTextsWant() {
    Window w;
    const frmMainView v = w.form->view();
    // Works out the width from the text's own wish, capped by the neighbour. A label at x 16 whose
    // box starts at x 80 may take 64 pixels at most. A text that fits its place gets exactly the
    // place, and the cap is not applied.
    const auto expected = [](const QLabel* label, int placeTwips, int limitRight) {
        const int place = layout::pixels(placeTwips);
        const int wanted = label->sizeHint().width();
        return wanted > place ? std::min(wanted, limitRight - label->x()) : place;
    };
    int widened = 0;
    for (int i = 0; i < frmMain::kValueCount; ++i) {
        const QLabel* label = v.lblValue[i];
        const QLabel* unit = v.lblDanWei[i];
        QCOMPARE(label->width(), expected(label, layout::kGridLabelWidth, v.txtValue[i]->x()));
        // A unit in the first column may grow up to the labels of the second, of which index 12 is
        // the top one. A unit in the second column has the container's right edge as its limit.
        QCOMPARE(unit->width(), expected(unit, layout::kGridUnitWidth,
                                         i < 12 ? v.lblValue[12]->x() : v.PictureShow->width()));
        widened += (label->width() > layout::pixels(layout::kGridLabelWidth) ? 1 : 0) +
                   (unit->width() > layout::pixels(layout::kGridUnitWidth) ? 1 : 0);
    }
    qInfo("%d of the 48 grid labels are wider than their places", widened);
}

void LayoutTest::lamp() {
    Window w;
    frmMain& f = *w.form;
    const frmMainView v = f.view();
    QCOMPARE(w.lamp(), v.imgNotConnected);
    // The three images share one corner, so the stacking order decides which of them the lamp
    // shows.
    for (const QLabel* image : {v.imgNotConnected, v.ImgYellow, v.imgConnected}) {
        QCOMPARE(image->toolTip(), QStringLiteral("数据采集通讯状态指示"));
        QCOMPARE(image->geometry().topLeft(), QPoint(24, 0));
        QCOMPARE(image->pixmap().size(), QSize(16, 16));
    }
    const QImage red = v.imgNotConnected->pixmap().toImage();
    QCOMPARE(red.pixelColor(8, 10), QColor(255, 0, 0));
    QCOMPARE(red.pixelColor(0, 0).alpha(), 0); // outside the disc
    QCOMPARE(v.ImgYellow->pixmap().toImage().pixelColor(8, 10), QColor(250, 238, 2));
    // Unlike the red image, whose corner is transparent, the yellow one is opaque there: comparing
    // QColor values includes alpha, and a colour made from three numbers has alpha 255.
    QCOMPARE(v.ImgYellow->pixmap().toImage().pixelColor(0, 0), QColor(212, 208, 200));
    QCOMPARE(v.imgConnected->pixmap().toImage().pixelColor(8, 10), QColor(40, 250, 2));
    v.ImgYellow->raise();
    QCOMPARE(w.lamp(), v.ImgYellow);
}

void LayoutTest::boxesAreFreeToType() {
    Window w;
    const QList<QLineEdit*> boxes = w.form->findChildren<QLineEdit*>();
    QVERIFY(boxes.size() >= 24 + 7);
    for (const QLineEdit* box : boxes) {
        if (qobject_cast<QComboBox*>(box->parentWidget()) != nullptr) {
            continue; // a list's own edit line
        }
        QVERIFY2(!box->isReadOnly(), qPrintable(box->objectName()));
        // QLineEdit stops at 32767 characters by default, so INT_MAX shows that the limit was set
        // explicitly.
        QCOMPARE(box->maxLength(), INT_MAX);
    }
    QVERIFY(!w.form->view().txtState->isReadOnly());
}

void LayoutTest::resizingMovesNothing() {
    Window w;
    frmMain& f = *w.form;
    const frmMainView v = f.view();
    f.show();
    const QRect frame = v.Frame2->geometry();
    const QRect box = v.txtValue[23]->geometry();
    const QRect button = v.cmdStopOnce->geometry();
    f.resize(1000, 800);
    // Runs the event loop, so that work the resize has posted, such as a layout pass, is done
    // before the places are compared.
    QTest::qWait(1);
    QCOMPARE(v.Frame2->geometry(), frame);
    QCOMPARE(v.txtValue[23]->geometry(), box);
    QCOMPARE(v.cmdStopOnce->geometry(), button);
    f.resize(300, 200);
    QCOMPARE(v.cmdStopOnce->geometry(), button);
}

void LayoutTest::textsFit_data() {
    addLanguages();
}

// No caption is clipped or covered: labels, buttons and frame titles, in both languages.
void LayoutTest::textsFit() {
    QFETCH(translation::Language, language);
    // Held until the test ends and declared before the window, so the window is built under the
    // language and destroyed before the translator goes.
    const auto speaking = translation::install(language);
    // Chinese gets no translator, the captions being Chinese already. A null for English has to
    // fail here, or the checks below would measure the wrong language.
    QCOMPARE(speaking != nullptr, language == translation::Language::English);
    Window w;
    int labels = 0;
    for (const QLabel* label : w.form->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) {
            continue; // a lamp image
        }
        ++labels;
        const QString text = label->text();
        // A wrapped text may be longer than its label is wide, so it is judged by the height it
        // needs at the label's width.
        if (label->wordWrap()) {
            QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(text));
            continue;
        }
        // Blanks at the end may lie under a box, as those of "地址       " do.
        const int wanted = label->fontMetrics().horizontalAdvance(text.trimmed());
        QVERIFY2(
            wanted <= roomOf(label),
            qPrintable(
                QStringLiteral("%1: %2 wide, room %3").arg(text).arg(wanted).arg(roomOf(label))));
        QVERIFY2(label->fontMetrics().height() <= label->height(), qPrintable(text));
    }
    // 12 single captions plus a name and a unit for each of the 24 values make 60. The count fails
    // if a text comes out empty and its label is skipped above as an image.
    QCOMPARE(labels, 12 + 2 * frmMain::kValueCount);
    for (const QPushButton* button : w.form->findChildren<QPushButton*>()) {
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 2 * margin <=
                     button->width(),
                 qPrintable(button->text()));
    }
    for (const QGroupBox* frame : w.form->findChildren<QGroupBox*>()) {
        QVERIFY2(frame->fontMetrics().horizontalAdvance(frame->title()) < frame->width(),
                 qPrintable(frame->title()));
    }
}

void LayoutTest::everyCaptionIsDrawn_data() {
    addLanguages();
}

// Every label paints its text: a font that maps a character to an empty glyph would leave it
// blank. Also run under a Chinese locale, whose font on Debian draws no "℃" of its own.
void LayoutTest::everyCaptionIsDrawn() {
    QFETCH(translation::Language, language);
    const auto speaking = translation::install(language);
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    for (QLabel* label : w.form->findChildren<QLabel*>()) {
        if (label->text().trimmed().isEmpty()) {
            continue;
        }
        // grab() renders the label by itself, without the siblings stacked over it, so a covered
        // text still counts as drawn here; textsFit() checks the covering.
        const QImage image = label->grab().toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Black text has the grey value 0 and pure red 255 * 11 / 32 = 87, so both count
                // as ink, while a light background does not.
                inked += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        QVERIFY2(inked > 0, qPrintable(label->objectName() + ": " + label->text()));
    }
}

void LayoutTest::grabbedWindow_data() {
    addLanguages();
}

// Writes window.png and window-en.png beside the test for a look by eye, and checks the lamp
// in them.
void LayoutTest::grabbedWindow() {
    QFETCH(translation::Language, language);
    const auto speaking = translation::install(language);
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QImage image = f.grab().toImage();
    QCOMPARE(image.size() / image.devicePixelRatio(), QSize(714, 605));
    // The point (7, 9) lies inside the disc of the 15 by 16 label. Because the images are stacked
    // in one place, red here means that imgNotConnected is the front one after startup.
    const QPoint lampCentre = v.imgNotConnected->mapTo(&f, QPoint(7, 9));
    QCOMPARE(image.pixelColor(lampCentre), QColor(255, 0, 0));
    QVERIFY(image.save(language == translation::Language::English ? QStringLiteral("window-en.png")
                                                                  : QStringLiteral("window.png")));
}

QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"
