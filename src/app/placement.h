#pragma once

#include <QRect>

// Where a window whose frame is frame goes on a screen whose free area (without the taskbar) is
// available: centred; moved back inside where centring would push an edge off; and where it is
// bigger than the area, its top-left corner at the area's, so that the title bar can be reached.
QRect placedOnScreen(QRect frame, const QRect& available);
