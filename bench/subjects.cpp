#include "subjects.h"

#include "app/frmmain.h"
#include "app/replybox.h"
#include "leanwindow.h"
#include "serial/mscomm.h"
#include "serial/termiosbackend.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cstdio>

namespace {

// A message would stop a run that nobody watches: print it instead.
class PrintedMessages final : public Messages {
public:
    void show(const QString& prompt, const QString&, MessageIcon, const QString&) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(prompt));
    }
};

class ToolSubject final : public Subject {
public:
    ToolSubject(const QString& dir, bool trend)
        : form_(std::make_unique<serial::TermiosBackend>(), dir.toStdString(), &messages_) {
        form_.Form_Load();
        if (trend) {
            form_.showTrend();
        }
        // After the window's own handler: the reply is decoded when this runs. Listening
        // changes nothing of the serial control.
        auto* comm = const_cast<serial::MSComm*>(form_.view().MSComm1);
        QObject::connect(comm, &serial::MSComm::OnComm, comm, [this] {
            if (onDecoded) {
                onDecoded();
            }
        });
    }
    QWidget* widget() override { return &form_; }
    bool portOpen() const override { return form_.view().MSComm1->PortOpen(); }
    void request() override { form_.comDoOnce_Click(); }
    void tick() override { form_.Timer2_Timer(); }
    void startPolling(int intervalMs) override {
        form_.view().txtTimerSet->setText(QString::number(intervalMs));
        form_.cmdOneM_Click();
    }
    void stopPolling() override { form_.cmdStopOnce_Click(); }
    QString replyText() const override { return form_.view().txtState->toPlainText(); }

private:
    PrintedMessages messages_;
    frmMain form_;
};

class LeanSubject final : public Subject {
public:
    explicit LeanSubject(const QString& dir)
        : window_(QFileInfo(dir + QStringLiteral("/ports/com4")).canonicalFilePath()) {
        window_.onDecoded = [this] {
            if (onDecoded) {
                onDecoded();
            }
        };
    }
    QWidget* widget() override { return &window_; }
    bool portOpen() const override { return window_.portOpen(); }
    void request() override { window_.request(); }
    void tick() override { window_.tick(); }
    void startPolling(int intervalMs) override { window_.startPolling(intervalMs); }
    void stopPolling() override { window_.stopPolling(); }
    QString replyText() const override { return window_.replyText(); }

private:
    LeanWindow window_;
};

} // namespace

std::unique_ptr<Subject> makeSubject(const QString& kind, const QString& dir) {
    if (kind == QLatin1String("tool") || kind == QLatin1String("trend")) {
        return std::make_unique<ToolSubject>(dir, kind == QLatin1String("trend"));
    }
    if (kind == QLatin1String("lean")) {
        return std::make_unique<LeanSubject>(dir);
    }
    return nullptr;
}
