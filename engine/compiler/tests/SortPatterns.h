#pragma once
// Inputs that stress the quicksort's range stack, shared by the sort tests.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

// Keys that make the middle element of each of the first `levels` ranges the
// smallest left: every such partition peels off one element and leaves the
// rest above the pivot. A scheme that always stacks the lower part and goes
// on with the upper one holds `levels` ranges at once; beyond 512 it overflows.
inline std::vector<float> MiddlePivotKiller(int32_t n, int32_t levels)
{
    std::vector<int32_t> at(static_cast<size_t>(n));        // at[p]: the original position now at p
    std::iota(at.begin(), at.end(), 0);
    std::vector<float> key(static_cast<size_t>(n), -1.0f);
    for (int32_t level = 0; level < levels; ++level) {
        const int32_t i = level, j = n - 1;
        key[size_t(at[size_t((i + j) / 2)])] = float(level);
        std::swap(at[size_t((i + j) / 2)], at[size_t(j)]);   // the pivot to the end
        std::swap(at[size_t(j)], at[size_t(i)]);             // nothing is below it: back to i
    }
    std::vector<int32_t> rest(static_cast<size_t>(n - levels));
    std::iota(rest.begin(), rest.end(), levels);
    std::shuffle(rest.begin(), rest.end(), std::mt19937(21));
    size_t next = 0;
    for (float& k : key)
        if (k < 0.0f)
            k = float(rest[next++]);
    return key;
}
