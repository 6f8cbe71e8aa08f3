#include "serial/seriallog.h"

Q_LOGGING_CATEGORY(lcSerial, "rx4480k.serial")
