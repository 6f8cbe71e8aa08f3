/*
 * Swaps Qt's message handler for one that appends to a list in the living object, and puts the
 * previous handler back at destruction. Qt takes a plain function, so record() finds the object
 * through a static pointer. That pointer holds one object, so only one capture may live at a time.
 */
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Records what is logged while it lives, with the category, instead of printing it.
class LogCapture {
public:
    struct Entry {
        QtMsgType type;
        QString category;
        QString text;
    };

    LogCapture() : previous_(qInstallMessageHandler(&LogCapture::record)) { active() = this; }
    ~LogCapture() {
        // Put back before the pointer is cleared, since record() uses it unchecked.
        qInstallMessageHandler(previous_);
        active() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QList<Entry> in(const QString& category) const {
        QList<Entry> found;
        for (const Entry& entry : entries) {
            if (entry.category == category) {
                found.append(entry);
            }
        }
        return found;
    }

    QList<Entry> entries;

private:
    static LogCapture*& active() {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        active()->entries.append({type, QString::fromUtf8(context.category), text});
    }

    QtMessageHandler previous_;
};
