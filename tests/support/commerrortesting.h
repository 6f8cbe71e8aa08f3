#pragma once

#include "transport/commerror.h"

#include <QMetaType>
#include <QtGlobal>

Q_DECLARE_METATYPE(transport::CommError)

namespace serial {
// QCOMPARE failure messages name the error.
inline char* toString(transport::CommError error) {
    return qstrdup(describe(error));
}
} // namespace serial
