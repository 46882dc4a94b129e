#include "engine/compiler/SortFloats.h"

#include "core/containers/Sort.h"

int32_t SortFloats(float* values, int32_t first, int32_t last)
{
    return QuickSort(values, first, last, [](float a, float b) { return a < b; });
}
