#include "app/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

constexpr int kLampSize = 16;
const QColor kLampSquare(212, 208, 200);

struct LampColours {
    QColor disc;
    QColor rim;
    QColor highlight;
    QColor background; // transparent for the red lamp
};

QImage lamp(const LampColours& c) {
    QImage image(kLampSize, kLampSize, QImage::Format_ARGB32);
    image.fill(c.background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.rim, 1.0));
    p.setBrush(c.disc);
    p.drawEllipse(QRectF(1.5, 1.5, 13.0, 13.0));
    // The highlight sits at the upper left, as light falling from there.
    p.setPen(Qt::NoPen);
    p.setBrush(c.highlight);
    p.drawEllipse(QRectF(4.0, 4.0, 4.0, 3.0));
    return image;
}

} // namespace

QImage redLamp() {
    return lamp({QColor(255, 0, 0), Qt::black, Qt::white, Qt::transparent});
}

QImage yellowLamp() {
    return lamp({QColor(250, 238, 2), QColor(31, 30, 0), QColor(254, 253, 223), kLampSquare});
}

QImage greenLamp() {
    return lamp({QColor(40, 250, 2), QColor(86, 162, 2), Qt::white, kLampSquare});
}

QImage appIcon() {
    QImage image(kAppIconSize, kAppIconSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    drawAppIcon(p);
    return image;
}

void drawAppIcon(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);

    // A thermometer beside a drop: temperature and humidity.
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(5.5, 2.5, 7.0, 20.0), 3.5, 3.5);
    p.drawEllipse(QRectF(3.0, 19.0, 12.0, 12.0));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 20, 20));
    p.drawRect(QRectF(7.5, 9.0, 3.0, 13.0));
    p.drawEllipse(QRectF(5.0, 21.0, 8.0, 8.0));

    QPainterPath drop;
    drop.moveTo(24.0, 6.0);
    drop.cubicTo(28.0, 13.0, 31.0, 17.0, 31.0, 21.0);
    drop.arcTo(QRectF(17.0, 14.0, 14.0, 14.0), 0.0, -180.0);
    drop.cubicTo(17.0, 17.0, 20.0, 13.0, 24.0, 6.0);
    QRadialGradient water(QPointF(22.0, 18.0), 9.0);
    water.setColorAt(0.0, QColor(150, 210, 255));
    water.setColorAt(1.0, QColor(20, 100, 210));
    p.setPen(QPen(QColor(10, 60, 140), 1.0));
    p.setBrush(water);
    p.drawPath(drop);
}
