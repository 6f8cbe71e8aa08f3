#pragma once

#include <QLoggingCategory>

// Serial errors, including those a caller passes over on purpose. Silenced or narrowed in the
// field with QT_LOGGING_RULES, e.g. "rx4480k.serial.warning=false".
Q_DECLARE_LOGGING_CATEGORY(lcSerial)
