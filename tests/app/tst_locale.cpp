/*
 * Checks that numbers typed into the boxes are read, and readings shown, with the system locale's
 * decimal comma. Each test starts a window of its own, clicks, and looks at the bytes sent, the
 * texts shown or the timer's interval. The check of the locale comes first and fails the run if
 * there is no comma.
 */
#include "windowfixture.h"

#include <QLocale>

// Run with a locale whose decimal separator is a comma.
class LocaleTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void boxesReadTheLocalesNumbers();
    void readingsShowTheLocalesSeparator();
    void intervalUnderTheLocale();
};

void LocaleTest::initTestCase() {
    if (QLocale::system().decimalPoint() != QStringLiteral(",")) {
        QFAIL("needs a locale with a decimal comma, e.g. LC_ALL=de_DE.UTF-8");
    }
}

void LocaleTest::boxesReadTheLocalesNumbers() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    // The fraction is cut off, not rounded: 2,9 gives the station byte 02.
    v.txtStationID->setText(QStringLiteral("2,9"));
    v.txtDataLength->setText(QStringLiteral("1"));
    f.comDoOnce_Click();
    QCOMPARE(w->fake->writes(), QList<QByteArray>{bytes("02 03 00 00 00 01 84 39")});

    v.txtStationID->setText(QStringLiteral("2.9"));
    f.comDoOnce_Click();
    QCOMPARE(w->messages.prompts(), QStringList{QStringLiteral("你输入的设备地址格式有误!")});
}

void LocaleTest::readingsShowTheLocalesSeparator() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.txtDataLength->setText(QStringLiteral("2"));
    f.comDoOnce_Click();
    // 09 C4 is 2500, shown as 25,00; FF 9C is -100 as a signed 16-bit number, shown as -1,00.
    w->fake->deliver(bytes("01 03 04 09 C4 FF 9C 00 00"));
    QCOMPARE(v.txtValue[0]->text(), QStringLiteral("25,00"));
    QCOMPARE(v.txtValue[1]->text(), QStringLiteral("-1,00"));
}

void LocaleTest::intervalUnderTheLocale() {
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    v.txtTimerSet->setText(QStringLiteral("60000,7"));
    f.cmdOneM_Click();
    // The interval is rounded, unlike the station address: 60000,7 gives 60001.
    QCOMPARE(v.Timer2->interval(), 60001);
    QVERIFY(w->messages.shown.isEmpty());
}

QTEST_MAIN(LocaleTest)
#include "tst_locale.moc"
