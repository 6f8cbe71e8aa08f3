#include "windowfixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWheelEvent>

// What the port and rate lists show is what the commands take.
class ChoiceListsTest : public QObject {
    Q_OBJECT
private slots:
    void storedRateIsShownAndKept_data();
    void storedRateIsShownAndKept();
    void saveTakesTheRateShown_data();
    void saveTakesTheRateShown();
    void typedPort_data();
    void typedPort();
    void portTextShownAtStartupCountsOnSave();
    void wheelChangesNoList_data();
    void wheelChangesNoList();
};

namespace {

// The window shown, with keys typed into a list's edit line as the operator does.
void typeInto(frmMain& f, QComboBox* combo, const QString& keys, bool enter) {
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    combo->setFocus();
    QTRY_VERIFY(combo->lineEdit()->hasFocus());
    combo->lineEdit()->selectAll();
    QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(combo->lineEdit(), keys);
    if (enter) {
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    }
}

} // namespace

void ChoiceListsTest::storedRateIsShownAndKept_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("rate");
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
    QCOMPARE(w->commSet(), file);
    QCOMPARE(v.Combo2->currentText(), QString::number(rate));
}

void ChoiceListsTest::saveTakesTheRateShown_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("enter");
    QTest::addColumn<QString>("typed"); // what the list shows once typed
    QTest::addColumn<int>("rate");      // what saving applies, writes and then shows
    QTest::newRow("3 and Enter, no completion") << "3" << true << "3" << 3;
    QTest::newRow("1 without Enter") << "1" << false << "1" << 1;
    QTest::newRow("an entry typed") << "38400" << false << "38400" << 38400;
    QTest::newRow("an entry typed and Enter") << "9600" << true << "9600" << 9600;
    QTest::newRow("a rate that is no entry") << "57600" << true << "57600" << 57600;
    QTest::newRow("blanks around") << " 38400 " << false << " 38400 " << 38400;
    QTest::newRow("not a rate gives 9600") << "fast" << true << "fast" << 9600;
    QTest::newRow("0 gives 9600") << "0" << false << "0" << 9600;
    QTest::newRow("empty gives 9600") << "" << true << "" << 9600;
}

void ChoiceListsTest::saveTakesTheRateShown() {
    QFETCH(QString, keys);
    QFETCH(bool, enter);
    QFETCH(QString, typed);
    QFETCH(int, rate);
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    typeInto(f, v.Combo2, keys, enter);
    QCOMPARE(v.Combo2->currentText(), typed);
    QCOMPARE(w->fake->currentSettings().baud, 19200); // typing applies nothing

    QTest::mouseClick(v.cmdCom, Qt::LeftButton);
    QCOMPARE(w->messages.prompts(), QStringList{QStringLiteral("串口设置保存成功")});
    QCOMPARE(w->fake->currentSettings().baud, rate);
    QCOMPARE(w->commSet(), QByteArray("4,") + QByteArray::number(rate) + "\r\n");
    QCOMPARE(v.Combo2->currentText(), QString::number(rate));
}

void ChoiceListsTest::typedPort_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("enter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("opened");   // by Enter; empty: nothing opened
    QTest::addColumn<QByteArray>("saved"); // by "保存设置"; empty: "请选择端口"
    QTest::newRow("c and Enter, no completion") << "c" << true << "c"
                                                << "" << QByteArray();
    QTest::newRow("an entry and Enter chooses it") << "COM3" << true << "COM3"
                                                   << "/dev/ttyS2" << QByteArray("3,19200\r\n");
    QTest::newRow("an entry typed counts on save") << "COM12" << false << "COM12"
                                                   << "" << QByteArray("12,19200\r\n");
    QTest::newRow("case counts") << "com3" << true << "com3"
                                 << "" << QByteArray();
    QTest::newRow("no entry") << "COM17" << true << "COM17"
                              << "" << QByteArray();
}

void ChoiceListsTest::typedPort() {
    QFETCH(QString, keys);
    QFETCH(bool, enter);
    QFETCH(QString, typed);
    QFETCH(QString, opened);
    QFETCH(QByteArray, saved);
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    typeInto(f, v.Combo1, keys, enter);
    QCOMPARE(v.Combo1->currentText(), typed);
    QStringList devices{QStringLiteral("/dev/ttyS3")};
    if (!opened.isEmpty()) {
        devices.append(opened);
        QCOMPARE(v.Combo1->currentIndex(), v.Combo1->findText(typed));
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

// A stored port without an entry leaves the list showing "COM4" with nothing selected: saving
// takes what is shown.
void ChoiceListsTest::portTextShownAtStartupCountsOnSave() {
    auto w = Window::started("20,38400\r\n");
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
    for (QWidget* target :
         {static_cast<QWidget*>(combo), static_cast<QWidget*>(combo->lineEdit())}) {
        QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }
    QCOMPARE(combo->currentIndex(), entry);
    QCOMPARE(w->fake->openAttempts(), QStringList{QStringLiteral("/dev/ttyS3")});
    QCOMPARE(v.CommNum, 4);
    QCOMPARE(v.CommRate, 19200);
}

QTEST_MAIN(ChoiceListsTest)
#include "tst_choicelists.moc"
