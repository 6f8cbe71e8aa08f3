#pragma once

// The window's title; message boxes without a caption of their own show it too.
inline constexpr const char* kAppTitle = "RX4480K MODBUS温湿度采集模块工具软件V14.11.10";
