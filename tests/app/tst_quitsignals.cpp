#include "app/quitsignals.h"
#include "windowfixture.h"

#include <sys/resource.h>

// The tool's own signal setup, as main() makes it.
class QuitSignalsTest : public QObject {
    Q_OBJECT
private slots:
    void fileSizeLimitFailsTheSave();
};

// A file size limit (ulimit -f) would kill the tool with SIGXFSZ in the middle of a save.
void QuitSignalsTest::fileSizeLimitFailsTheSave() {
    const QuitOnSignals quitOnSignals;
    auto w = Window::started();
    frmMain& f = *w->form;
    f.view().Combo1->setCurrentIndex(2);

    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit none = old;
    none.rlim_cur = 0;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &none), 0);
    f.cmdCom_Click();
    setrlimit(RLIMIT_FSIZE, &old);

    QCOMPARE(w->commSet(), QByteArray("4,19200\r\n"));
    QCOMPARE(w->messages.shown.size(), 1);
    QCOMPARE(w->messages.shown.first().prompt, QStringLiteral("串口设置保存失败!"));
}

QTEST_MAIN(QuitSignalsTest)
#include "tst_quitsignals.moc"
