#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// The value at fraction p of the sorted values (p = 0.5: the median); NaN for none.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}
