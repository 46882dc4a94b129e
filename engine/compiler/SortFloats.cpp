// The core quicksort's steps written out for floats: the same pivots, the
// same swaps and the same skips of values equal to the pivot, so the result
// is bit for bit that of QuickSort(values, first, last, <), -0 and +0 and
// NaN included. Written apart because the CSG sorts a great many short lists:
//   - a range of at most 8 values is placed by counting, for each value, the
//     values that go before it (those less than it, and equal ones before
//     it): a stable sort, so the same result as the core's insertion sort,
//     without a branch per value; a range holding a NaN, which has no place
//     in that count, is insertion-sorted;
//   - the partition swaps through a bit mask (a no-op when the value stays)
//     instead of branching on each value.
#include "engine/compiler/SortFloats.h"

#include <cstring>

#include "core/containers/Sort.h"

namespace {

constexpr int32_t kSortFloatsSmallRange = 8;   // the core quicksort's insertion-sort size

void InsertionSortFloats(float* a, int32_t n)
{
    for (int32_t i = 1; i < n; ++i) {
        const float x = a[i];
        int32_t k = i;
        for (; k > 0 && x < a[k - 1]; --k)
            a[k] = a[k - 1];
        a[k] = x;
    }
}

// Stable: the values before a[i] in the result are those less than it and
// the equal ones that came before it.
void CountingSortSmallRange(float* a, int32_t n)
{
    float v[kSortFloatsSmallRange];
    bool hasNaN = false;
    for (int32_t i = 0; i < n; ++i) {
        v[i] = a[i];
        hasNaN |= v[i] != v[i];
    }
    if (hasNaN) {
        InsertionSortFloats(a, n);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const float x = v[i];
        int32_t before = 0;
        for (int32_t j = 0; j < i; ++j)
            before += !(x < v[j]);
        for (int32_t j = i + 1; j < n; ++j)
            before += v[j] < x;
        a[before] = x;
    }
}

uint32_t LoadFloatBits(const float* p)
{
    uint32_t bits;
    std::memcpy(&bits, p, 4);
    return bits;
}

void StoreFloatBits(float* p, uint32_t bits)
{
    std::memcpy(p, &bits, 4);
}

// Values not greater than the pivot a[j] are swapped, in order, with the
// value at the store position s, which then advances; returns s.
int32_t PartitionFloats(float* a, int32_t i, int32_t j)
{
    const float pivot = a[j];
    int32_t s = i;
    for (int32_t k = i; k < j; ++k) {
        const uint32_t take = uint32_t(!(pivot < a[k]));
        const uint32_t x = LoadFloatBits(a + k), y = LoadFloatBits(a + s);
        const uint32_t flip = (x ^ y) & (0u - take);
        StoreFloatBits(a + k, x ^ flip);
        StoreFloatBits(a + s, y ^ flip);
        s += int32_t(take);
    }
    return s;
}

// The core quicksort's "equal": neither goes before the other.
bool SameRank(float a, float b)
{
    return !(a < b) && !(b < a);
}

}  // namespace

int32_t SortFloats(float* values, int32_t first, int32_t last)
{
    struct Range {
        int32_t i, j;
    };
    Range stack[kQuickSortStackDepth];
    int32_t depth = 0, deepest = 1;
    stack[depth++] = {first, last};
    float* a = values;
    while (depth > 0) {
        const int32_t i = stack[depth - 1].i, j = stack[depth - 1].j;
        if (i >= j) {
            --depth;
            continue;
        }
        if (j - i < kSortFloatsSmallRange) {
            CountingSortSmallRange(a + i, j - i + 1);
            --depth;
            continue;
        }
        const int32_t middle = (i + j) / 2;
        const float m = a[middle];
        a[middle] = a[j];
        a[j] = m;
        const int32_t s = PartitionFloats(a, i, j);
        const float pivot = a[j];
        a[j] = a[s];
        a[s] = pivot;
        int32_t l = s - 1;
        while (l > i && SameRank(a[l], pivot))
            --l;
        int32_t r = s + 1;
        while (r < j && SameRank(a[r], pivot))
            ++r;
        // The shorter side goes on top and is finished first, so the stack
        // never holds more than log2(n) + 1 ranges.
        if (l - i < j - r) {
            stack[depth - 1] = {r, j};
            stack[depth++] = {i, l};
        } else {
            stack[depth - 1] = {i, l};
            stack[depth++] = {r, j};
        }
        deepest = depth > deepest ? depth : deepest;
    }
    return deepest;
}
