#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Records what is logged while it lives, with each line's category, and passes it on.
class LogCapture {
public:
    struct Line {
        QString category;
        QString text;
    };

    LogCapture() {
        current() = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines of one category joined.
    QString of(const QString& category) const {
        QString joined;
        for (const Line& line : lines) {
            if (line.category == category) {
                joined += line.text + QLatin1Char('\n');
            }
        }
        return joined;
    }

    QList<Line> lines;

private:
    static LogCapture*& current() {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        LogCapture* capture = current();
        capture->lines.append({QString::fromUtf8(context.category), text});
        if (capture->previous_ != nullptr) {
            capture->previous_(type, context, text);
        }
    }

    QtMessageHandler previous_ = nullptr;
};
