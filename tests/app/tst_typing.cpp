#include "windowfixture.h"

#include <QPushButton>

// Keys reach the box the operator clicked into, however they arrive; Enter in a box runs no
// command, as the boxes have no key handler.
class TypingTest : public QObject {
    Q_OBJECT
private slots:
    void boxTakesWhatIsTyped_data();
    void boxTakesWhatIsTyped();
};

void TypingTest::boxTakesWhatIsTyped_data() {
    QTest::addColumn<KeyRoute>("route");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("keys");
    // The request's byte that the box gives; -1: the interval; -2: no command reads the box.
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("value"); // that byte, or the polling interval
    struct Row {
        const char* box;
        const char* keys;
        int at;
        int value;
    };
    // clang-format off
    const Row rows[] = {
        {"txtStationID", "7", 0, 7},
        {"txtFunID", "4", 1, 4},
        {"txtStartID", "16", 3, 16},
        {"txtDataLength", "2", 5, 2},
        {"txtTimerSet", "250", -1, 250},
        {"txtSetID(0)", "5", -2, 0},
    };
    // clang-format on
    for (const auto& [routeName, route] : kKeyRoutes) {
        if (route == KeyRoute::EditLine) {
            continue; // a list's own
        }
        for (const Row& row : rows) {
            QTest::addRow("%s, %s", row.box, routeName)
                << route << row.box << row.keys << row.at << row.value;
        }
    }
}

void TypingTest::boxTakesWhatIsTyped() {
    QFETCH(KeyRoute, route);
    QFETCH(QString, box);
    QFETCH(QString, keys);
    QFETCH(int, at);
    QFETCH(int, value);
    auto w = Window::started();
    frmMain& f = *w->form;
    const frmMainView v = f.view();
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    auto* edit = f.findChild<QLineEdit*>(box);
    QVERIFY(edit != nullptr);

    typeOver(edit, route, keys, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), edit);
    QCOMPARE(edit->text(), keys);
    // Enter ran nothing.
    QVERIFY(w->fake->writes().isEmpty());
    QVERIFY(w->messages.shown.isEmpty());
    QVERIFY(!v.Timer2->enabled() || v.Timer2->interval() == 0);
    if (at == -2) {
        return;
    }

    QTest::mouseClick(at < 0 ? v.cmdOneM : v.comDoOnce, Qt::LeftButton);
    QVERIFY(w->messages.shown.isEmpty());
    if (at < 0) {
        QCOMPARE(v.Timer2->interval(), value);
        QVERIFY(v.Timer2->enabled());
    } else {
        QCOMPARE(w->fake->writes().size(), 1);
        const QByteArray frame = w->fake->writes().first();
        QCOMPARE(frame.size(), 8);
        QCOMPARE(static_cast<int>(static_cast<std::uint8_t>(frame[at])), value);
    }
}

QTEST_MAIN(TypingTest)
#include "tst_typing.moc"
