#pragma once

#include <QtGlobal>

// The window's title, marked for translation; message boxes without a caption of their own
// show it too.
inline constexpr const char* kAppTitle =
    QT_TRANSLATE_NOOP("frmMain", "RX4480K MODBUS温湿度采集模块工具软件V14.11.10");
