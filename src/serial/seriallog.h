#pragma once

#include <QLoggingCategory>

// Serial failures, also those the window passes over: QT_LOGGING_RULES="rx4480k.serial=true".
Q_DECLARE_LOGGING_CATEGORY(lcSerial)
