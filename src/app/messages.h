#pragma once

#include <QString>

class QWidget;

enum class MessageIcon { None, Warning };

// Every message the operator sees goes through this, so that tests can record them: a modal
// box blocks forever under the offscreen platform.
class Messages {
public:
    virtual ~Messages() = default;
    // Returns when the operator has closed the message. An empty caption shows the
    // application's title.
    virtual void show(const QString& prompt, const QString& caption, MessageIcon icon) = 0;
};

// The real one: a modal box with an OK button only.
class MessageBoxes final : public Messages {
public:
    explicit MessageBoxes(QWidget* parent) : parent_(parent) {}
    void show(const QString& prompt, const QString& caption, MessageIcon icon) override;

private:
    QWidget* parent_;
};
