#pragma once

#include <QImage>

class QPainter;

// The status lamp's three 16 x 16 pictures and the window icon, drawn here rather than shipped.
QImage redLamp();
QImage yellowLamp();
QImage greenLamp();
QImage appIcon(); // 32 x 32

// The icon's drawing on a 32 x 32 canvas, for the window and for the icon files installed
// beside the program (scale the painter for other sizes).
constexpr int kAppIconSize = 32;
void drawAppIcon(QPainter& p);
