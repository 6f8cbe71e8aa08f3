#pragma once

#include "sim/readings.h"

#include <QString>

#include <cstdint>

// The text the tool must show for value number v of the frozen simulator.
inline QString expectedText(std::int64_t v) {
    const int value = sim::Readings().value(v, 0.0);
    if (value == 65535) {
        return QStringLiteral("0");
    }
    const int hundredths = value <= 20000 ? value : value - 65536;
    return QString::number(hundredths / 100.0, 'f', 2);
}
