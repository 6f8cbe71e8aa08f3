#include "app/commandline.h"
#include "e2efixture.h"
#include "expectedtext.h"
#include "serial/anybackend.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTcpServer>

// The window through a gateway: port 5 linked with --link to the simulator's TCP listener,
// opened by the real backend factory, with the window's wire behaviour unchanged.
class GatewayTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void singleReadThroughEitherGateway_data();
    void singleReadThroughEitherGateway();
    void addressQueryThroughModbusTcp();
    void gatewayNotListening();
    void malformedUrlIsRefused();

private:
    // The simulator listening on a free port of 127.0.0.1; its URL.
    QString startSim(const QString& scheme);
    int link(const QString& url);
    void startWindow();
    QString replyText() const { return w_->form->view().txtState->toPlainText(); }

    std::unique_ptr<RealWindow> w_;
    std::unique_ptr<Helper> sim_;
};

void GatewayTest::init() {
    w_ = std::make_unique<RealWindow>(QString(), "5,9600\r\n");
}

void GatewayTest::cleanup() {
    w_->form.reset();
    sim_.reset();
    w_.reset();
}

QString GatewayTest::startSim(const QString& scheme) {
    sim_ = std::make_unique<Helper>();
    if (!sim_->start(QStringLiteral(RX_SIM),
                     {QStringLiteral("--dir"), w_->folder, QStringLiteral("--frozen"),
                      QStringLiteral("--listen"), scheme + QStringLiteral("://127.0.0.1:0")})) {
        return {};
    }
    const QRegularExpression ready(QStringLiteral("listening on (\\S+)\n"));
    QDeadlineTimer deadline(10000);
    while (!ready.match(sim_->output()).hasMatch() && !deadline.hasExpired()) {
        QTest::qWait(20);
    }
    return ready.match(sim_->output()).captured(1);
}

int GatewayTest::link(const QString& url) {
    return runCommandLine({QStringLiteral("rx4480k-tool"), QStringLiteral("--link"),
                           QStringLiteral("COM5"), url},
                          serial::toPath(w_->folder))
        .value_or(-1);
}

void GatewayTest::startWindow() {
    w_->form = std::make_unique<frmMain>(std::make_unique<serial::AnyBackend>(),
                                         serial::toPath(w_->folder), &w_->messages);
    w_->form->Form_Load();
}

void GatewayTest::singleReadThroughEitherGateway_data() {
    QTest::addColumn<QString>("scheme");
    QTest::newRow("modbus tcp") << QStringLiteral("tcp");
    QTest::newRow("rtu over tcp") << QStringLiteral("rtu+tcp");
}

void GatewayTest::singleReadThroughEitherGateway() {
    QFETCH(QString, scheme);
    const QString url = startSim(scheme);
    QVERIFY2(url.startsWith(scheme + QStringLiteral("://")), qPrintable(sim_->output()));
    QCOMPARE(link(url), 0);
    startWindow();
    frmMain& f = *w_->form;
    const frmMainView v = f.view();
    // Opened at once, the connection made in the background: no message, no wait.
    QVERIFY(v.MSComm1->PortOpen());
    QCOMPARE(QString::fromStdString(v.MSComm1->device()), url);
    QVERIFY(w_->messages.shown.isEmpty());

    f.comDoOnce_Click();
    // The reply as the window knows it from the line: station, function, count, CRC.
    QTRY_COMPARE_WITH_TIMEOUT(replyText().size(), 53 * 3, 5000);
    QCOMPARE(replyText().left(9), QStringLiteral(" 01 03 30"));
    for (int i = 0; i < frmMain::kValueCount; ++i) {
        QCOMPARE(v.txtValue[i]->text(), expectedText(i));
    }
    QCOMPARE(visibleLamp(v), v.imgConnected);
    QVERIFY(w_->messages.shown.isEmpty());
}

void GatewayTest::addressQueryThroughModbusTcp() {
    const QString url = startSim(QStringLiteral("tcp"));
    QCOMPARE(link(url), 0);
    startWindow();
    frmMain& f = *w_->form;
    f.cmdReadAdd_Click();
    // FA 25 01 <station> CRC, its CRC made again on this side of the gateway.
    QTRY_COMPARE_WITH_TIMEOUT(replyText().size(), 6 * 3, 5000);
    QCOMPARE(replyText().left(12), QStringLiteral(" FA 25 01 01"));
}

void GatewayTest::gatewayNotListening() {
    // A port that was free a moment ago: nobody listens there.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("rtu+tcp://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    QCOMPARE(link(url), 0);
    startWindow();
    frmMain& f = *w_->form;
    const frmMainView v = f.view();
    QVERIFY(w_->messages.shown.isEmpty());
    // The refusal comes as the loss of the device; the next request tells the operator.
    QTRY_VERIFY_WITH_TIMEOUT(!v.MSComm1->PortOpen(), 10000);
    f.comDoOnce_Click();
    QCOMPARE(w_->messages.shown.size(), 1);
    const auto& shown = w_->messages.shown.first();
    QCOMPARE(shown.prompt, QStringLiteral("打开串口出错，请确定串口是否已被占用"));
    QVERIFY2(shown.detail.contains(url) && shown.detail.contains(QStringLiteral("refused")),
             qPrintable(shown.detail));
    QCOMPARE(visibleLamp(v), v.imgNotConnected);
}

void GatewayTest::malformedUrlIsRefused() {
    QCOMPARE(link(QStringLiteral("rtu+tcp://gw")), 2);
    QVERIFY(!QFileInfo(w_->link(5)).isSymLink());
}

QTEST_MAIN(GatewayTest)
#include "tst_e2e_gateway.moc"
