// The icon files are the window's own icon, not a second drawing of it.
#include "app/pictures.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

#include <cmath>

namespace {

const QString kHicolor = QStringLiteral(RX_HICOLOR);

QImage png(int size) {
    return QImage(kHicolor + QString("/%1x%1/apps/rx4480k-tool.png").arg(size));
}

// Mean difference per channel, 0..255, of two images of one size.
double difference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
        }
    }
    return sum / (4.0 * x.width() * x.height());
}

} // namespace

class TstIcons : public QObject {
    Q_OBJECT

private slots:
    void pngsHaveTheirSizes() {
        for (int size : {32, 48, 128, 256}) {
            const QImage image = png(size);
            QVERIFY2(!image.isNull(), qPrintable(QString::number(size)));
            QCOMPARE(image.size(), QSize(size, size));
            QVERIFY(image.hasAlphaChannel());
        }
    }

    void smallestPngIsTheWindowIcon() {
        QCOMPARE(png(32).convertToFormat(QImage::Format_ARGB32), appIcon());
    }

    void largerPngsAndTheSvgShowTheSameDrawing() {
        const QImage icon = appIcon();
        for (int size : {48, 128, 256}) {
            const QImage scaled =
                png(size).scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            QVERIFY2(difference(scaled, icon) < 8, qPrintable(QString::number(size)));
        }
        QSvgRenderer svg(kHicolor + "/scalable/apps/rx4480k-tool.svg");
        QVERIFY(svg.isValid());
        QCOMPARE(svg.viewBox(), QRect(0, 0, kAppIconSize, kAppIconSize));
        QImage rendered(32, 32, QImage::Format_ARGB32);
        rendered.fill(Qt::transparent);
        QPainter p(&rendered);
        svg.render(&p);
        p.end();
        QVERIFY2(difference(rendered, icon) < 4,
                 qPrintable(QString::number(difference(rendered, icon))));
        // Any other picture is far off.
        QVERIFY(difference(greenLamp().scaled(32, 32), icon) > 20);
    }
};

QTEST_GUILESS_MAIN(TstIcons)
#include "tst_icons.moc"
