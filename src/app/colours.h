#pragma once

#include <QColor>

namespace ui {

// The colours the window gives texts and panels of its own.
inline const QColor kRed(255, 0, 0);
inline const QColor kBlack(0, 0, 0);
inline const QColor kPanelGrey(224, 224, 224);

} // namespace ui
