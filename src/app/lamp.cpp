#include "app/lamp.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace ui {

Lamp::Lamp(std::array<QLabel*, 3> images, FrameSync* sync, QObject* parent)
    : QObject(parent), images_(images), sync_(sync) {
    for (QLabel* image : images_) {
        image->installEventFilter(this);
    }
}

QLabel* Lamp::stackedFront() const {
    // Siblings are stacked in the order of their parent's children, the last one on top.
    const QObjectList& siblings = images_[0]->parent()->children();
    for (auto it = siblings.crbegin(); it != siblings.crend(); ++it) {
        const auto image = std::find(images_.begin(), images_.end(), *it);
        if (image != images_.end()) {
            return *image;
        }
    }
    return images_[0];
}

void Lamp::bringToFront(QLabel* image) {
    if (image == stackedFront()) {
        wanted_ = nullptr; // back to what is painted within the frame
        return;
    }
    wanted_ = image;
    sync_->schedule(this, this);
}

const QLabel* Lamp::front() const {
    return wanted_ != nullptr ? wanted_ : stackedFront();
}

void Lamp::syncLook() {
    if (wanted_ == nullptr) {
        return;
    }
    QLabel* const image = std::exchange(wanted_, nullptr);
    if (image != stackedFront()) {
        image->raise();
    }
}

bool Lamp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint || wanted_ == nullptr || watched == wanted_) {
        return false;
    }
    // Never the old lamp: the picture of the one in front, at its place.
    auto* image = static_cast<QLabel*>(watched);
    QPainter painter(image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform); // as a label scales its picture
    painter.drawPixmap(wanted_->geometry().translated(-image->pos()), wanted_->pixmap());
    return true;
}

} // namespace ui
