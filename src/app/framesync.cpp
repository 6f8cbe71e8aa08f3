#include "framesync.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

int frameMs() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double rate = screen != nullptr && screen->refreshRate() > 0 ? screen->refreshRate() : 60;
    return std::clamp(static_cast<int>(std::lround(1000.0 / rate)), 1, 50);
}

} // namespace

FrameSync::FrameSync(QObject* parent) : QObject(parent) {
    frame_.setSingleShot(true);
    frame_.setTimerType(Qt::PreciseTimer);
    frame_.setInterval(frameMs());
    connect(&frame_, &QTimer::timeout, this, &FrameSync::sync);
}

void FrameSync::schedule(QObject* widget, Client* client) {
    clients_.emplace_back(widget, client);
    if (!frame_.isActive()) {
        frame_.start();
    }
}

void FrameSync::sync() {
    const auto clients = std::move(clients_);
    clients_.clear();
    for (const auto& [widget, client] : clients) {
        if (widget) {
            client->syncLook();
        }
    }
}

} // namespace ui
