/*
 * Drives the window through QtTest to check its two editable lists, the port in Combo1 and the
 * rate in Combo2. Each test starts a window from a stored port and rate, then types, saves or
 * turns the wheel, and looks at the text shown, the form's own values, the settings file and what
 * a fake serial port was asked to do. Typing alone applies nothing; Enter on a valid port opens
 * it, and the save button applies and writes what is shown.
 */
#include "windowfixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWheelEvent>

// What the port and rate lists show is what the commands take.
class ChoiceListsTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs a slot once for each row that its partner with the _data ending adds; the name
    // alone links the two.
    void storedRateIsShownAndKept_data();
    void storedRateIsShownAndKept();
    void saveTakesTheRateShown_data();
    void saveTakesTheRateShown();
    void typedPort_data();
    void typedPort();
    void typedPortOutOfRange_data();
    void typedPortOutOfRange();
    void portTextShownAtStartupCountsOnSave();
    void wheelChangesNoList_data();
    void wheelChangesNoList();
};

namespace {

// The window shown, with keys typed into a list as the operator does: a click into it, then
// keys by route.
void typeInto(frmMain& f, QComboBox* combo, const QString& keys, bool enter, KeyRoute route) {
    // Qt gives keyboard focus only within the active window, hence the wait. QVERIFY returns from
    // this helper alone, which is why it has to be void.
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    typeOver(combo, route, keys, enter ? Qt::Key_Return : Qt::Key_unknown);
}

} // namespace

void ChoiceListsTest::storedRateIsShownAndKept_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("rate");
    // None of these rates is an entry of the list, so each shows as text with index -1 and still
    // has to survive a save.
    QTest::newRow("4800") << QByteArray("4,4800\r\n") << 4800;
    QTest::newRow("115200") << QByteArray("4,115200\r\n") << 115200;
    QTest::newRow("1200") << QByteArray("4,1200\r\n") << 1200;
}

void ChoiceListsTest::storedRateIsShownAndKept() {
    QFETCH(QByteArray, file);
    QFETCH(int, rate);
    auto w = Window::started(file.constData());
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    QCOMPARE(v.Combo2->currentText(), QString::number(rate));
    QCOMPARE(v.Combo2->currentIndex(), -1);
    QCOMPARE(w->fake->currentSettings().baud, rate);

    f.cmdCom_Click();
    QCOMPARE(w->messages.prompts(), QStringList{QStringLiteral("串口设置保存成功")});
    QCOMPARE(w->fake->currentSettings().baud, rate);
    QCOMPARE(v.CommRate, rate);
    // The file after saving equals the one read at the start, byte for byte, so saving an
    // untouched window changes nothing.
    QCOMPARE(w->commSet(), file);
    QCOMPARE(v.Combo2->currentText(), QString::number(rate));
}

void ChoiceListsTest::saveTakesTheRateShown_data() {
    QTest::addColumn<KeyRoute>("route");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("enter");
    QTest::addColumn<QString>("typed"); // what the list shows once typed
    QTest::addColumn<int>("rate");      // what saving applies, writes and then shows
    // The typed text stays as it is until saving: 3 must not be completed to the entry 38400.
    // Saving trims blanks and turns text that is no rate, 0 and empty text into 9600.
    struct Row {
        const char* name;
        const char* keys;
        bool enter;
        const char* typed;
        int rate;
    };
    // clang-format off
    const Row rows[] = {
        {"3 and Enter, no completion", "3", true, "3", 3},
        {"1 without Enter", "1", false, "1", 1},
        {"an entry typed", "38400", false, "38400", 38400},
        {"an entry typed and Enter", "9600", true, "9600", 9600},
        {"a rate that is no entry", "57600", true, "57600", 57600},
        {"blanks around", " 38400 ", false, " 38400 ", 38400},
        {"not a rate gives 9600", "fast", true, "fast", 9600},
        {"0 gives 9600", "0", false, "0", 9600},
        {"empty gives 9600", "", true, "", 9600},
    };
    // clang-format on
    for (const auto& [routeName, route] : kKeyRoutes) {
        for (const Row& row : rows) {
            QTest::addRow("%s, %s", row.name, routeName)
                << route << row.keys << row.enter << row.typed << row.rate;
        }
    }
}

void ChoiceListsTest::saveTakesTheRateShown() {
    QFETCH(KeyRoute, route);
    QFETCH(QString, keys);
    QFETCH(bool, enter);
    QFETCH(QString, typed);
    QFETCH(int, rate);
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    typeInto(f, v.Combo2, keys, enter, route);
    QCOMPARE(v.Combo2->currentText(), typed);
    // findText gives -1 for a rate such as 57600 that is no entry, so only typed entries are
    // checked for being selected.
    if (enter && v.Combo2->findText(typed) >= 0) {
        QCOMPARE(v.Combo2->currentIndex(), v.Combo2->findText(typed)); // Enter chose it
    }
    QCOMPARE(w->fake->currentSettings().baud, 19200); // typing applies nothing

    QTest::mouseClick(v.cmdCom, Qt::LeftButton);
    QCOMPARE(w->messages.prompts(), QStringList{QStringLiteral("串口设置保存成功")});
    QCOMPARE(w->fake->currentSettings().baud, rate);
    QCOMPARE(w->commSet(), QByteArray("4,") + QByteArray::number(rate) + "\r\n");
    QCOMPARE(v.Combo2->currentText(), QString::number(rate));
}

void ChoiceListsTest::typedPort_data() {
    QTest::addColumn<KeyRoute>("route");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("enter");
    QTest::addColumn<QString>("opened");   // by Enter; empty: nothing opened
    QTest::addColumn<QByteArray>("saved"); // by "保存设置"; empty: "请选择端口"
    // Case matters, and the number may go past the entries up to 256. The device number is one
    // less than the port number, so COM3 opens /dev/ttyS2 and COM17 opens /dev/ttyS16.
    struct Row {
        const char* name;
        const char* keys;
        bool enter;
        const char* opened;
        const char* saved;
    };
    // clang-format off
    const Row rows[] = {
        {"c and Enter, no completion", "c", true, "", ""},
        {"an entry and Enter chooses it", "COM3", true, "/dev/ttyS2", "3,19200\r\n"},
        {"the entry shown and Enter opens it again", "COM4", true, "/dev/ttyS3", "4,19200\r\n"},
        {"an entry typed counts on save", "COM12", false, "", "12,19200\r\n"},
        {"case counts", "com3", true, "", ""},
        {"a port past the entries and Enter opens it", "COM17", true, "/dev/ttyS16", "17,19200\r\n"},
        {"the last port typed counts on save", "COM256", false, "", "256,19200\r\n"},
    };
    // clang-format on
    for (const auto& [routeName, route] : kKeyRoutes) {
        for (const Row& row : rows) {
            // saved needs the QByteArray wrapper because QtTest stores a bare C string as a
            // QString, which would not match its column; keys and opened are QString columns and
            // go in as they are.
            QTest::addRow("%s, %s", row.name, routeName)
                << route << row.keys << row.enter << row.opened << QByteArray(row.saved);
        }
    }
}

void ChoiceListsTest::typedPort() {
    QFETCH(KeyRoute, route);
    QFETCH(QString, keys);
    QFETCH(bool, enter);
    QFETCH(QString, opened);
    QFETCH(QByteArray, saved);
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    typeInto(f, v.Combo1, keys, enter, route);
    QCOMPARE(v.Combo1->currentText(), keys);
    // The first attempt is the window opening stored port 4 at startup; a second one is expected
    // only where Enter opens a port.
    QStringList devices{QStringLiteral("/dev/ttyS3")};
    if (!opened.isEmpty()) {
        // As a pick from the list: the old port closed, the chosen one open and ready.
        devices.append(opened);
        // Holds for a port that is no entry too: findText then gives -1 and nothing may be
        // selected.
        QCOMPARE(v.Combo1->currentIndex(), v.Combo1->findText(keys));
        QCOMPARE(w->fake->closeCount(), 1);
        QVERIFY(v.MSComm1->PortOpen());
        QCOMPARE(w->fake->device(), opened);
        QCOMPARE(v.CommNum, keys.mid(3).toInt());
        QVERIFY(v.PortReady);
    } else {
        // Without Enter, or with a text that names no port, the open port is left alone, even if
        // saving later takes COM12.
        QCOMPARE(w->fake->closeCount(), 0);
        QCOMPARE(v.CommNum, 4);
    }
    QCOMPARE(w->fake->openAttempts(), devices);
    QVERIFY(w->messages.shown.isEmpty());

    QTest::mouseClick(v.cmdCom, Qt::LeftButton);
    if (saved.isEmpty()) {
        QCOMPARE(w->messages.prompts(), QStringList{QStringLiteral("请选择端口")});
        QCOMPARE(w->commSet(), QByteArray("4,19200\r\n"));
    } else {
        QCOMPARE(w->messages.prompts(), QStringList{QStringLiteral("串口设置保存成功")});
        QCOMPARE(w->commSet(), saved);
    }
}

void ChoiceListsTest::typedPortOutOfRange_data() {
    QTest::addColumn<QString>("keys");
    QTest::newRow("COM0") << "COM0";
    QTest::newRow("COM257") << "COM257";
    // Eleven digits do not fit an int, so the number has to be refused rather than wrapped into
    // range.
    QTest::newRow("past int") << "COM99999999999";
}

// A COM number out of range is told as such, by Enter and on save; nothing is opened or saved.
void ChoiceListsTest::typedPortOutOfRange() {
    QFETCH(QString, keys);
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    typeInto(f, v.Combo1, keys, true, KeyRoute::Window);
    const QString told = QStringLiteral("没有端口 %1：端口号须为 COM1 到 COM256。").arg(keys);
    QCOMPARE(w->messages.prompts(), QStringList{told});
    QCOMPARE(w->fake->openAttempts(), QStringList{QStringLiteral("/dev/ttyS3")});
    // Unlike a text such as c, an out-of-range number closes the port opened at startup, although
    // CommNum stays 4 and no new open is tried.
    QVERIFY(!v.MSComm1->PortOpen());
    QCOMPARE(v.CommNum, 4);

    QTest::mouseClick(v.cmdCom, Qt::LeftButton);
    QCOMPARE(w->messages.prompts(), (QStringList{told, told}));
    QCOMPARE(w->commSet(), QByteArray("4,19200\r\n"));
    QCOMPARE(w->fake->openAttempts(), QStringList{QStringLiteral("/dev/ttyS3")});
}

// A stored port out of range leaves the list showing "COM4" with nothing selected: saving
// takes what is shown.
void ChoiceListsTest::portTextShownAtStartupCountsOnSave() {
    // 300 is beyond 256, so no port is opened at startup, while the rate 38400 is taken. Saving
    // then opens port 4, the one shown, and writes it with that rate.
    auto w = Window::started("300,38400\r\n");
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    QCOMPARE(v.Combo1->currentIndex(), -1);
    QCOMPARE(v.Combo1->currentText(), QStringLiteral("COM4"));
    QVERIFY(w->fake->openAttempts().isEmpty());

    f.cmdCom_Click();
    QCOMPARE(w->messages.prompts(), QStringList{QStringLiteral("串口设置保存成功")});
    QCOMPARE(w->fake->openAttempts(), QStringList{QStringLiteral("/dev/ttyS3")});
    QCOMPARE(w->commSet(), QByteArray("4,38400\r\n"));
    QVERIFY(v.PortReady);
}

void ChoiceListsTest::wheelChangesNoList_data() {
    QTest::addColumn<bool>("portList");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<int>("notch"); // angle: 120 up, -120 down
    QTest::newRow("port list, unfocused, down") << true << false << -120;
    QTest::newRow("port list, unfocused, up") << true << false << 120;
    QTest::newRow("port list, focused") << true << true << -120;
    QTest::newRow("rate list, unfocused") << false << false << -120;
    QTest::newRow("rate list, focused") << false << true << 120;
}

void ChoiceListsTest::wheelChangesNoList() {
    QFETCH(bool, portList);
    QFETCH(bool, focused);
    QFETCH(int, notch);
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    QComboBox* combo = portList ? v.Combo1 : v.Combo2;
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    if (focused) {
        combo->setFocus();
        QTRY_VERIFY(combo->hasFocus());
    }
    const int entry = combo->currentIndex();
    QVERIFY(entry > 0 && entry + 1 < combo->count()); // room both ways
    const QPointF at = combo->rect().center();
    // An editable list is largely covered by its line edit, where the wheel lands first for a
    // pointer over the text, so both widgets are tried.
    for (QWidget* target :
         {static_cast<QWidget*>(combo), static_cast<QWidget*>(combo->lineEdit())}) {
        QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack and its effect is checked right after.
        QApplication::sendEvent(target, &wheel);
    }
    QCOMPARE(combo->currentIndex(), entry);
    QCOMPARE(w->fake->openAttempts(), QStringList{QStringLiteral("/dev/ttyS3")});
    QCOMPARE(v.CommNum, 4);
    QCOMPARE(v.CommRate, 19200);
}

// Supplies main with a QApplication. The moc file is included below because a Q_OBJECT class
// defined in a .cpp needs its generated code in the same unit.
QTEST_MAIN(ChoiceListsTest)
#include "tst_choicelists.moc"
