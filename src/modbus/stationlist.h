#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace modbus {

// "1,2,5-9": stations and ranges of them, in the order given, each station once and within
// min..max. None for anything else, blanks included, as the simulator and the logger agree.
std::optional<std::vector<int>> parseStationList(std::string_view text, int min, int max);

} // namespace modbus
