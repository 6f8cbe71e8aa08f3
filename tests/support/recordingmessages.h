#pragma once

#include "app/messages.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct Shown {
    QString prompt;
    QString caption;
    MessageIcon icon;
    QString detail;
};

// Records what the window tells the operator instead of opening a modal box.
class RecordingMessages final : public Messages {
public:
    void show(const QString& prompt, const QString& caption, MessageIcon icon,
              const QString& detail) override {
        shown.append({prompt, caption, icon, detail});
        if (whileShown) {
            whileShown();
        }
    }
    QStringList prompts() const {
        QStringList list;
        for (const Shown& s : shown) {
            list.append(s.prompt);
        }
        return list;
    }

    QList<Shown> shown;
    // Runs while the box is "open", as a nested event loop would serve events then.
    std::function<void()> whileShown;
};
