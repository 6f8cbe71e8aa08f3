// Writes the window's icon as the files a desktop finds it by: hicolor/scalable/apps/NAME.svg
// and hicolor/<n>x<n>/apps/NAME.png.
#include "app/pictures.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

namespace {

bool writeSvg(const QString& path) {
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize({kAppIconSize, kAppIconSize});
    svg.setViewBox(QRect(0, 0, kAppIconSize, kAppIconSize));
    svg.setTitle("rx4480k-tool");
    QPainter p;
    if (!p.begin(&svg)) {
        return false;
    }
    drawAppIcon(p);
    return p.end();
}

bool writePng(const QString& path, int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(double(size) / kAppIconSize, double(size) / kAppIconSize);
    drawAppIcon(p);
    p.end();
    return image.save(path, "PNG");
}

} // namespace

int main(int argc, char* argv[]) {
    // No application object: painting into images and SVG needs no display.
    if (argc != 3) {
        std::fputs("usage: rx4480k-iconwriter HICOLOR-DIR NAME\n", stderr);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    const QString name = QString::fromLocal8Bit(argv[2]);
    bool ok =
        root.mkpath("scalable/apps") && writeSvg(root.filePath("scalable/apps/" + name + ".svg"));
    for (int size : {32, 48, 128, 256}) {
        const QString dir = QString("%1x%1/apps").arg(size);
        ok = ok && root.mkpath(dir) && writePng(root.filePath(dir + "/" + name + ".png"), size);
    }
    if (!ok) {
        std::fprintf(stderr, "rx4480k-iconwriter: cannot write the icons into %s\n",
                     qPrintable(root.absolutePath()));
        return 1;
    }
    return 0;
}
