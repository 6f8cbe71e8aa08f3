/*
 * Parses the comma-separated list one item at a time, treating a single station as a range of one,
 * and gives up at the first bad item.
 */
#include "modbus/stationlist.h"

#include "text/number.h"

#include <set>

namespace modbus {

std::optional<std::vector<int>> parseStationList(std::string_view text, int min, int max) {
    std::vector<int> stations;
    std::set<int> seen;
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        const auto first = numtext::wholeNumberIn(item.substr(0, dash), min, max);
        const auto last = dash == std::string_view::npos
                              ? first
                              : numtext::wholeNumberIn(item.substr(dash + 1), min, max);
        // Also refuses a range that runs backwards, such as 9-5.
        if (!first || !last || *last < *first) {
            return std::nullopt;
        }
        for (int s = *first; s <= *last; ++s) {
            // A repeat refuses the whole list: "1-3,2" fails at its last item.
            if (!seen.insert(s).second) {
                return std::nullopt;
            }
            stations.push_back(s);
        }
        if (comma == std::string_view::npos) {
            return stations;
        }
        text.remove_prefix(comma + 1);
    }
}

} // namespace modbus
