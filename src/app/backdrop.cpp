#include "app/backdrop.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

void Backdrop::install(QWidget* widget) {
    widget->installEventFilter(new Backdrop(widget));
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
}

Backdrop::Backdrop(QWidget* widget) : QObject(widget), widget_(widget) {}

void Backdrop::take() {
    QWidget* container = widget_->parentWidget();
    const qreal ratio = widget_->devicePixelRatioF();
    copy_ = QPixmap(widget_->size() * ratio);
    copy_.setDevicePixelRatio(ratio);
    copy_.fill(Qt::transparent);
    // The container alone, its background included, as the screen shows it there.
    container->render(&copy_, QPoint(), QRegion(widget_->geometry()),
                      QWidget::DrawWindowBackground);
}

bool Backdrop::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::Paint:
        if (copy_.isNull()) {
            take();
        }
        QPainter(widget_).drawPixmap(0, 0, copy_);
        break;
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::StyleChange:
    case QEvent::PaletteChange:
    case QEvent::FontChange:
        copy_ = QPixmap();
        break;
    default:
        break;
    }
    return false;
}
