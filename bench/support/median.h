// The median of a benchmark's samples: what a figure of a few starts reports on a loaded
// machine, where a mean follows the one start that stalled.
#pragma once

#include <algorithm>
#include <vector>

namespace bench_support {

// The middle value (the mean of the two middle values for an even count); 0 when empty.
inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace bench_support
