#pragma once
// The median and the least of a set of repeated timings. The least as well
// as the median: on a busy machine other work stretches some runs, never
// shortens one.
#include <algorithm>
#include <chrono>
#include <vector>

namespace qx::bench {

// Wall-clock seconds from start to now, on the steady clock.
inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double Least(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

}  // namespace qx::bench
