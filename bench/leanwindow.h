#pragma once

#include <QImage>
#include <QSerialPort>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

// The reference the window is measured against: the same controls at the same places, doing
// the same job with plain Qt and changing only what an operator can see change. A request
// shows the waiting look (red boxes, yellow lamp) only when its reply takes longer than a
// frame; a reply sets only the texts that differ; both counters change on every poll.
class LeanWindow : public QWidget {
public:
    static constexpr int kValueCount = 24;

    // device: the serial device to read station 1 on, at 19200 baud.
    explicit LeanWindow(const QString& device);

    bool portOpen() const { return port_.isOpen(); }
    // One read of the 24 registers.
    void request();
    // What a polling tick does: counts the poll, then requests.
    void tick();
    void startPolling(int intervalMs);
    void stopPolling();

    QString replyText() const;
    // Runs once a reply has been decoded and shown.
    std::function<void()> onDecoded;

private:
    void buildControls();
    void receive();
    void showWaiting();
    void setValuesRed(bool red);
    void setLamp(const QImage* image);

    QSerialPort port_;
    QByteArray received_;
    QTimer pollTimer_;
    QTimer waitingTimer_;
    std::array<QLineEdit*, kValueCount> values_{};
    QWidget* lamp_ = nullptr;
    const QImage* lampImage_ = nullptr;
    QImage green_, yellow_, red_;
    QLabel* counter_ = nullptr;
    QLabel* errCounter_ = nullptr;
    QLineEdit* command_ = nullptr;
    QPlainTextEdit* reply_ = nullptr;
    QString replyShown_;
    bool valuesRed_ = false;
    long long polls_ = 0;
    long long errors_ = 0;
};
