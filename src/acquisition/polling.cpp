/*
 * Reads a polling interval from text and yields a whole number, or nothing when the text does not
 * parse or its floor is out of range.
 */
#include "polling.h"

#include <cmath>

namespace acquisition {

std::optional<int> pollingInterval(std::string_view text, const modbus::NumberFormat& format) {
    const auto value = modbus::parseNumber(text, format);
    if (!value) {
        return std::nullopt;
    }
    const double whole = std::floor(*value);
    // Negated so that a NaN, which fails both comparisons, is refused too.
    if (!(whole >= kMinInterval && whole <= kMaxInterval)) {
        return std::nullopt;
    }
    // The floor check lets 60000.7 through, giving 60001.
    return static_cast<int>(modbus::roundHalfEven(*value));
}

} // namespace acquisition
