#pragma once

#include <QString>

// Whether some font of the system has every character of text, so that Qt's fallback draws it
// where the window's own font lacks it.
bool someFontHas(const QString& text);

// Characters of the window's captions, for someFontHas.
inline const QString kCaptionSample = QStringLiteral("单次保存设置温度湿度串口");
