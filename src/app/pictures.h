#pragma once

#include <QImage>

// The status lamp's three 16 x 16 pictures and the window icon, drawn here rather than shipped.
QImage redLamp();
QImage yellowLamp();
QImage greenLamp();
QImage appIcon(); // 32 x 32
