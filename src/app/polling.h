#pragma once

#include "text/number.h"

#include <optional>
#include <string_view>

namespace app {

constexpr int kMinInterval = 50;
constexpr int kMaxInterval = 60000;

// The polling interval in ms from the interval box: its floor must lie within 50..60000, and
// the interval is the nearest whole number, a half going to the even neighbour (60000.7 gives
// 60001). No value for a text that is not a number or out of range.
std::optional<int> pollingInterval(std::string_view text, const numtext::NumberFormat& format);

// The polling counter wraps to 0 above this.
constexpr long kCounterWrap = 65535;

} // namespace app
