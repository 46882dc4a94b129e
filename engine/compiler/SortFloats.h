#pragma once
// SortFloats: the in-place ascending sort of the CSG inside test's hit
// distances. Its result is bit for bit the core quicksort's under "<"
// (middle pivot swapped to the end, runs equal to the pivot skipped, ranges
// below 9 values sorted stably), and its range stack of 512 entries never
// overflows: each partition goes on with its shorter side.
#include <cstdint>

// Sorts values[first .. last], both inclusive; returns the most ranges the
// stack held (at most log2(n) + 1).
int32_t SortFloats(float* values, int32_t first, int32_t last);
