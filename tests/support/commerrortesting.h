#pragma once

#include "serial/commerror.h"

#include <QMetaType>
#include <QtGlobal>

Q_DECLARE_METATYPE(serial::CommError)

namespace serial {
// QCOMPARE failure messages name the error.
inline char* toString(CommError error) {
    return qstrdup(describe(error));
}
} // namespace serial
