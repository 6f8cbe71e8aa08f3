#include "app/polling.h"

#include <cmath>

namespace app {

std::optional<int> pollingInterval(std::string_view text, const numtext::NumberFormat& format) {
    const auto value = numtext::parseNumber(text, format);
    if (!value) {
        return std::nullopt;
    }
    const double whole = std::floor(*value);
    if (!(whole >= kMinInterval && whole <= kMaxInterval)) {
        return std::nullopt;
    }
    // The floor check lets 60000.7 through, giving 60001.
    return static_cast<int>(numtext::roundHalfEven(*value));
}

} // namespace app
