/*
 * Checks the choice of language from the locale, then the texts that the window, its messages and
 * Qt's own dialogs show in it. Chinese is the language of the source texts, so it needs no
 * translation, while install() for English returns an object that keeps the translation in force
 * as long as it lives. It has to be installed before the window is built, because the labels take
 * their texts then. The message tests map a row's action name to steps on the form and look at the
 * last message shown.
 */
#include "app/translation.h"
#include "windowfixture.h"

#include <QApplication>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>

using translation::Language;

// The window speaks Chinese, its own texts, or English from the built-in translation, as the
// user's locale asks.
class TranslationTest : public QObject {
    Q_OBJECT
private slots:
    void choose_data();
    void choose();
    void systemLocale();
    void chineseIsTheSource();
    void englishWindow();
    void englishMessages_data();
    void englishMessages();
    void qtsOwnTexts();
};

namespace {

// Han characters and CJK punctuation.
const QRegularExpression kChinese(QStringLiteral("[\\x{3000}-\\x{303f}\\x{3400}-\\x{9fff}"
                                                 "\\x{ff00}-\\x{ffef}]"));

// Every text of the window that the operator can see or hover over.
QStringList shownTexts(const QWidget& window) {
    QStringList texts{window.windowTitle()};
    // findChildren() searches the whole tree, so labels and buttons inside the frames are found as
    // well.
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        texts << widget->toolTip();
        // Line edits and list entries are left out on purpose of the check: they hold data, which
        // stays the same in both languages.
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            texts << label->text();
        } else if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            texts << button->text();
        } else if (const auto* frame = qobject_cast<const QGroupBox*>(widget)) {
            texts << frame->title();
        }
    }
    // Most widgets may lack a tip, and empty strings would swell the count that englishWindow()
    // relies on.
    texts.removeAll(QString());
    return texts;
}

} // namespace

void TranslationTest::choose_data() {
    QTest::addColumn<QString>("messages"); // QLocale::system().name()
    QTest::addColumn<QStringList>("ui");   // QLocale::system().uiLanguages()
    QTest::addColumn<bool>("english");
    // What Qt 6.4 reports for these environments.
    // clang-format off
    QTest::newRow("nothing set") << "C" << QStringList{"C"} << false;
    // The name is looked at before the list: "C" gives Chinese although the list begins with
    // English.
    QTest::newRow("LC_ALL=C, LANGUAGE=en: C wins, as with gettext") << "C" << QStringList{"en", "en-Latn-US", "en-US"} << false;
    QTest::newRow("LANG=POSIX") << "C" << QStringList{"C"} << false;
    QTest::newRow("LANG=zh_CN.UTF-8") << "zh_CN" << QStringList{"zh-CN", "zh-Hans-CN", "zh"} << false;
    QTest::newRow("LANG=zh_TW.UTF-8") << "zh_TW" << QStringList{"zh-TW", "zh-Hant-TW"} << false;
    QTest::newRow("LANG=en_US.UTF-8") << "en_US" << QStringList{"en-US", "en-Latn-US", "en"} << true;
    QTest::newRow("LANG=en_GB.UTF-8") << "en_GB" << QStringList{"en-GB", "en-Latn-GB", "en"} << true;
    // A language that is neither Chinese nor English gets English.
    QTest::newRow("LANG=de_DE.UTF-8: neither, English") << "de_DE" << QStringList{"de-DE", "de-Latn-DE", "de"} << true;
    // The list is searched in order for a language the program has. German is passed over and
    // zh-CN comes next, so the result is Chinese and not the English that German alone would give.
    QTest::newRow("LANGUAGE=de:zh_CN: the first spoken") << "de_DE" << QStringList{"de", "de-Latn-DE", "de-DE", "zh-CN", "zh-Hans-CN", "zh"} << false;
    QTest::newRow("LANGUAGE=zh_CN:en") << "zh_CN" << QStringList{"zh-CN", "zh-Hans-CN", "zh", "en"} << false;
    // The order of the list outweighs the name: French is passed over and "en" stands before
    // "zh-CN", so English wins although the name is zh_CN.
    QTest::newRow("LANGUAGE=fr:en, LANG=zh_CN.UTF-8") << "zh_CN" << QStringList{"fr", "en", "zh-CN"} << true;
    // An empty list must still lead to an answer; here the name is en_US and the answer English.
    QTest::newRow("no list") << "en_US" << QStringList{} << true;
    // clang-format on
}

void TranslationTest::choose() {
    QFETCH(QString, messages);
    QFETCH(QStringList, ui);
    QFETCH(bool, english);
    QCOMPARE(translation::choose(messages, ui), english ? Language::English : Language::Chinese);
}

// Run under several environments; RX_EXPECTED_LANGUAGE names the language each must give.
void TranslationTest::systemLocale() {
    const QString expected = qEnvironmentVariable("RX_EXPECTED_LANGUAGE");
    // Without the variable the outcome would depend on the machine's locale, so a plain run skips
    // this test.
    if (expected.isEmpty()) {
        QSKIP("RX_EXPECTED_LANGUAGE is not set");
    }
    QCOMPARE(translation::name(translation::forSystemLocale()), expected);
}

void TranslationTest::chineseIsTheSource() {
    // Null is the expected result here and no failure: there is nothing to install for the source
    // language.
    QVERIFY(translation::install(Language::Chinese) == nullptr);
    auto w = Window::started();
    const frmMainView v = w->form->view();
    QCOMPARE(w->form->windowTitle().toUtf8(),
             QByteArray("RX4480K MODBUS温湿度采集模块工具软件V14.11.10"));
    QCOMPARE(v.Label8_1->text(), QStringLiteral("超始地址"));
    // The trailing spaces belong to the source text. A QTranslator looks a text up by its exact
    // source, so even a changed space would part it from its translation.
    QCOMPARE(v.Label2_7->text(), QStringLiteral("地址       "));
    // Labels alternate by channel: index 2(n-1) is the temperature of channel n and the next one
    // its humidity, so 19 is channel 10's humidity.
    QCOMPARE(v.lblValue[19]->text(), QStringLiteral("10#湿度值"));
}

void TranslationTest::englishWindow() {
    // Held in a variable for the whole test; if the result were dropped, the translation would go
    // before the window is built.
    auto english = translation::install(Language::English);
    QVERIFY(english != nullptr);
    auto w = Window::started();
    const frmMainView v = w->form->view();
    QCOMPARE(w->form->windowTitle(),
             QStringLiteral("RX4480K MODBUS Temperature and Humidity Module Tool V14.11.10"));
    QCOMPARE(v.Frame5->title(), QStringLiteral("Serial port"));
    QCOMPARE(v.Label8_0->text(), QStringLiteral("Station"));
    QCOMPARE(v.comDoOnce->text(), QStringLiteral("Read once"));
    QCOMPARE(v.lblValue[18]->text(), QStringLiteral("10# Temp"));
    QCOMPARE(v.lblValue[1]->text(), QStringLiteral("1# Hum."));
    QCOMPARE(v.imgConnected->toolTip(), QStringLiteral("Link status of the data acquisition"));
    const QStringList texts = shownTexts(*w->form);
    // Guards the loop below, which would pass without checking anything if the search found no
    // texts.
    QVERIFY(texts.size() > 60);
    for (const QString& text : texts) {
        // The unit sign ℃ is U+2103, outside the ranges of kChinese, so the unit labels pass.
        QVERIFY2(!text.contains(kChinese), qPrintable(text));
    }
    // The port list's tip, written as the mouse hovers its edit line.
    QHelpEvent hover(QEvent::ToolTip, QPoint(2, 2),
                     v.Combo1->lineEdit()->mapToGlobal(QPoint(2, 2)));
    // sendEvent() returns after the event has been handled, so the tip can be read on the next
    // line without waiting.
    QApplication::sendEvent(v.Combo1->lineEdit(), &hover);
    const QString tip = v.Combo1->toolTip();
    // The start is compared word for word; the remainder is just searched for Chinese characters.
    QVERIFY2(tip.startsWith(QStringLiteral("COM4 is open: /dev/ttyS3, 19200 baud. Pick another "
                                           "entry to change the port; Save keeps")),
             qPrintable(tip));
    QVERIFY2(!tip.contains(kChinese), qPrintable(tip));
    // What the operator types and what the lists hold is data, the same in every language.
    QCOMPARE(v.Combo1->currentText(), QStringLiteral("COM4"));
    QCOMPARE(v.txtStationID->text(), QStringLiteral("1"));
    QCOMPARE(v.lblDanWei[0]->text(), QStringLiteral("℃"));

    // Removed, the translation leaves the next window Chinese again.
    english.reset();
    // This window is built without loading the form, which is enough because the frame titles are
    // set on construction.
    QCOMPARE(Window().form->view().Frame5->title(), QStringLiteral("串口设置"));
}

void TranslationTest::englishMessages_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("detail"); // what the details say, all of it English
    // clang-format off
    QTest::newRow("station") << "station" << "The station address you entered is not valid!" << "" << QStringList{};
    // The test enters 25, the first count above the limit; 24 is twelve channels with two readings
    // each.
    QTest::newRow("count range") << "count" << "The register count you entered is not valid; it must be 1 to 24!" << "" << QStringList{};
    QTest::newRow("interval") << "interval" << "The interval you entered is not valid; it must be a number from 50 to 60000!" << "" << QStringList{};
    QTest::newRow("no port chosen") << "no port" << "Please choose a port" << "" << QStringList{};
    QTest::newRow("port out of range") << "COM300" << "There is no port COM300: port numbers go from COM1 to COM256." << "" << QStringList{};
    QTest::newRow("saved") << "save" << "Port settings saved" << "System message" << QStringList{};
    // The details are given as fragments that must each occur, so text between them may vary
    // without failing the row.
    QTest::newRow("closed port") << "closed" << "The serial port could not be opened; please check whether another program is using it" << ""
        << QStringList{"Device: /dev/ttyS3 (COM4: there is no link", "\nReason: ", "The device does not exist. For a USB adapter, link", "(README, section \"Serial ports\")."};
    QTest::newRow("none open") << "none open" << "The serial port could not be opened; please check whether another program is using it" << ""
        << QStringList{"No port is open. Choose one: pick its entry in the port list", "press Save to open the port shown"};
    QTest::newRow("unopened port") << "unopened" << "Please check the serial port: COM4 cannot be opened!" << "VEXO system error"
        << QStringList{"Device: /dev/ttyS3", "Reason: Permission denied", "You may not open the device.", "sudo usermod -aG dialout"};
    // clang-format on
}

void TranslationTest::englishMessages() {
    QFETCH(QString, action);
    QFETCH(QString, prompt);
    QFETCH(QString, caption);
    QFETCH(QStringList, detail);
    const auto english = translation::install(Language::English);
    // "none open": comm.set names a port the list lacks; "unopened": its device refuses.
    const auto before = [&](Window& window) {
        // The refusal must be set before startup, whose own attempt to open the port produces this
        // message. That is why "unopened" has no branch among the actions below.
        if (action == QLatin1String("unopened")) {
            window.fake->setOpenError(QStringLiteral("/dev/ttyS3"),
                                      transport::CommError::PermissionDenied, "Permission denied");
        }
    };
    // Port 300 lies above the last valid port, 256, so nothing is opened and the later request
    // finds no open port.
    auto w = Window::started(action == QLatin1String("none open") ? "300,19200\r\n" : "4,19200\r\n",
                             before);
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    if (action == QLatin1String("station")) {
        // Text that is no number must stop the request with a message about the station.
        v.txtStationID->setText(QStringLiteral("abc"));
        f.comDoOnce_Click();
    } else if (action == QLatin1String("count")) {
        v.txtDataLength->setText(QStringLiteral("25"));
        f.comDoOnce_Click();
    } else if (action == QLatin1String("interval")) {
        // 10 is below the lower limit of 50, so starting the interval is refused.
        v.txtTimerSet->setText(QStringLiteral("10"));
        f.cmdOneM_Click();
    } else if (action == QLatin1String("COM300")) {
        // The action name doubles as the typed text: COM300 has the form of a port name but its
        // number is out of range.
        v.Combo1->setEditText(action);
        f.cmdCom_Click();
    } else if (action == QLatin1String("no port")) {
        // A device name is not of the form COM and a number, so it counts as no choice and gets a
        // different message from COM300.
        v.Combo1->setEditText(QStringLiteral("ttyUSB0"));
        f.cmdCom_Click();
    } else if (action == QLatin1String("save")) {
        // Saves with the port unchanged: COM4 was opened at startup, so the message is the one for
        // success.
        f.cmdCom_Click();
    } else if (action == QLatin1String("closed")) {
        // Choosing the absent port leaves no port open; the message under test comes from the
        // request that follows.
        w->chooseAbsentPort();
        f.comDoOnce_Click();
    } else if (action == QLatin1String("none open")) {
        f.comDoOnce_Click();
    }
    QVERIFY(!w->messages.shown.isEmpty());
    // The last message is the one of the step itself, whatever startup may have shown before it.
    const Shown& shown = w->messages.shown.last();
    QCOMPARE(shown.prompt, prompt);
    QCOMPARE(shown.caption, caption);
    for (const QString& part : detail) {
        QVERIFY2(shown.detail.contains(part), qPrintable(part + " not in:\n" + shown.detail));
    }
    // Applies to the rows without fragments too, so a Chinese detail text cannot slip through
    // unlisted.
    QVERIFY2(!shown.detail.contains(kChinese), qPrintable(shown.detail));
}

// A message box's own buttons ("Show Details...") speak the window's language too.
void TranslationTest::qtsOwnTexts() {
    const QString english = QStringLiteral("Show Details...");
    // Qt's own texts are written in English, so nothing is installed for it: the reverse of
    // install(), where Chinese needs nothing.
    QVERIFY(!translation::installQt(Language::English));
    {
        // The inner block limits the translation's life: at its end the object is destroyed and
        // Qt's English text must be back, which the last check confirms.
        const auto chinese = translation::installQt(Language::Chinese);
        // Fails where Qt's translation files are not found; the message then names the folder that
        // was searched.
        QVERIFY2(chinese, qPrintable(translation::qtTranslationsFolder()));
        const QString shown = QCoreApplication::translate("QMessageBox", "Show Details...");
        QVERIFY2(shown.contains(kChinese), qPrintable(shown));
    }
    QCOMPARE(QCoreApplication::translate("QMessageBox", "Show Details..."), english);
}

QTEST_MAIN(TranslationTest)
#include "tst_translation.moc"
