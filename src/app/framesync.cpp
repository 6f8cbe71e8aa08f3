#include "app/framesync.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

namespace {

int frameMs() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double rate = screen != nullptr && screen->refreshRate() > 0 ? screen->refreshRate() : 60;
    return std::clamp(static_cast<int>(std::lround(1000.0 / rate)), 1, 50);
}

} // namespace

FrameSync::FrameSync(QObject* parent) : QObject(parent), frameMs_(frameMs()) {
    frame_.setSingleShot(true);
    frame_.setTimerType(Qt::PreciseTimer);
    connect(&frame_, &QTimer::timeout, this, &FrameSync::sync);
}

void FrameSync::schedule(QObject* widget, Client* client, const QDeadlineTimer& due) {
    client->due_ = due;
    if (!client->listed_) {
        client->listed_ = true;
        clients_.push_back({widget, client});
    }
    if (!frame_.isActive()) {
        frame_.start(frameMs_);
    }
}

void FrameSync::sync() {
    // Clients that are due now; the others keep their place for a later tick.
    std::vector<Entry> due;
    qint64 nextMs = std::numeric_limits<qint64>::max();
    std::erase_if(clients_, [&](const Entry& entry) {
        if (!entry.widget) {
            return true; // gone with its widget
        }
        // The timer may fire up to a millisecond before the deadline it was started for.
        const qint64 leftMs = entry.client->due_.remainingTime();
        if (leftMs > 1) {
            nextMs = std::min(nextMs, leftMs);
            return false;
        }
        entry.client->listed_ = false;
        due.push_back(entry);
        return true;
    });
    if (!clients_.empty()) {
        frame_.start(static_cast<int>(std::min<qint64>(nextMs, frameMs_)));
    }
    for (const Entry& entry : due) {
        if (entry.widget) { // a look synced before may have ended it
            entry.client->syncLook();
        }
    }
}

} // namespace ui
