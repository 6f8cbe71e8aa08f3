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
    // application's title; a detail, when there is one, says what lies behind the prompt and
    // is shown under it.
    virtual void show(const QString& prompt, const QString& caption, MessageIcon icon,
                      const QString& detail) = 0;
};

// The real one: a modal box with an OK button only.
class MessageBoxes final : public Messages {
public:
    explicit MessageBoxes(QWidget* parent) : parent_(parent) {}
    void show(const QString& prompt, const QString& caption, MessageIcon icon,
              const QString& detail) override;

private:
    QWidget* parent_;
};

// Passes messages on and knows whether one is open. A modal box serves timer ticks while it
// waits; a tick asks here before it opens a box of its own.
class GuardedMessages final : public Messages {
public:
    explicit GuardedMessages(Messages& shown) : shown_(shown) {}
    void show(const QString& prompt, const QString& caption, MessageIcon icon,
              const QString& detail) override;
    bool open() const { return open_ > 0; }

private:
    Messages& shown_;
    int open_ = 0;
};
