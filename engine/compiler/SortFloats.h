#pragma once
// SortFloats: the in-place ascending sort of the CSG inside test's hit
// distances. It is the core quicksort (middle pivot swapped to the end,
// runs equal to the pivot skipped, insertion sort below 9 elements), whose
// range stack of 512 entries never overflows: each partition goes on with its
// shorter side. Distances are never NaN.
#include <cstdint>

// Sorts values[first .. last], both inclusive; returns the most ranges the
// stack held (at most log2(n) + 1).
int32_t SortFloats(float* values, int32_t first, int32_t last);
