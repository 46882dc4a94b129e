#pragma once
// Sorting templates. Callers pass their comparison: less(a, b) is a strict
// weak order, true when a sorts before b. Neither sort allocates: the merge
// buffer and the quicksort's range stack live in the sorting call's frame.
//
//   StableSort    merge sort, equal elements keep their order. Runs of up to
//                 16 elements are insertion-sorted; two runs are merged through
//                 a 14000-byte buffer when the shorter fits in it, else by
//                 cutting, rotating and merging the parts.
//   ArgSort       the permutation that StableSort would apply.
//   QuickSort     in-place, unstable; inclusive bounds; runs equal to the pivot
//                 are skipped; ranges of up to 8 elements are insertion-sorted.
//                 Returns the most ranges its stack held, at most log2(n) + 1.
//   QuickSortPositions  the same steps over positions, for elements handled
//                 through callbacks (sizes known only at run time).
//   InsertionSort also inserts one new last element into a sorted range.
#include <cstdint>
#include <new>
#include <utility>

#include "core/containers/Range.h"

inline constexpr int32_t kStableSortBufferBytes = 14000;
inline constexpr int32_t kStableSortRunLength = 16;    // longest run sorted by insertion
inline constexpr int32_t kQuickSortStackDepth = 512;

// Moves each element towards the front while it sorts before its predecessor.
template <typename T, typename Less>
void InsertionSort(T* a, int32_t n, Less less)
{
    for (int32_t i = 1; i < n; ++i)
        for (int32_t k = i; k > 0 && less(a[k], a[k - 1]); --k)
            SwapElements(a[k], a[k - 1]);
}

namespace SortDetail {

// Merges [0, m) with [0 + m, e), the left run being in the buffer: a right
// element goes first only when it is less, so equal elements keep left first.
template <typename T, typename Less>
void MergeForward(T* a, int32_t m, int32_t e, Less& less, T* buffer)
{
    for (int32_t i = 0; i < m; ++i)
        new (buffer + i) T(std::move(a[i]));
    int32_t out = 0, left = 0, right = m;
    while (left < m && right < e)
        a[out++] = less(a[right], buffer[left]) ? std::move(a[right++]) : std::move(buffer[left++]);
    while (left < m)
        a[out++] = std::move(buffer[left++]);
    DestroyRange(buffer, m);
}

// The mirror image with the right run in the buffer, filling from the end: a
// left element goes last only when the right one is less than it.
template <typename T, typename Less>
void MergeBackward(T* a, int32_t m, int32_t e, Less& less, T* buffer)
{
    int32_t r = e - m;
    for (int32_t i = 0; i < r; ++i)
        new (buffer + i) T(std::move(a[m + i]));
    int32_t out = e - 1, left = m - 1, right = r - 1;
    while (left >= 0 && right >= 0)
        a[out--] = less(buffer[right], a[left]) ? std::move(a[left--]) : std::move(buffer[right--]);
    while (right >= 0)
        a[out--] = std::move(buffer[right--]);
    DestroyRange(buffer, r);
}

// Merges the sorted runs [0, m) and [m, e) of a.
template <typename T, typename Less>
void MergeRuns(T* a, int32_t m, int32_t e, Less& less, T* buffer, int32_t bufferSlots)
{
    for (;;) {
        if (m <= 0 || m >= e || e <= 1)
            return;
        if (!less(a[m], a[m - 1]))
            return;  // already in order
        int32_t r = e - m;
        if (m <= bufferSlots && m <= r) {
            MergeForward(a, m, e, less, buffer);
            return;
        }
        if (r <= bufferSlots && r <= m) {
            MergeBackward(a, m, e, less, buffer);
            return;
        }
        // Both runs too long: cut the longer at its middle, find the matching
        // cut in the other, and rotate the inner blocks so that [0, c) and
        // [m, d) merge in front of [c, m) and [d, e).
        int32_t c, d;
        if (m >= r) {
            c = m / 2;
            int32_t lo = m, hi = e;  // first right element not less than a[c]
            while (lo < hi) {
                int32_t mid = lo + (hi - lo) / 2;
                if (less(a[mid], a[c]))
                    lo = mid + 1;
                else
                    hi = mid;
            }
            d = lo;
        } else {
            d = m + r / 2;
            int32_t lo = 0, hi = m;  // first left element that a[d] is less than
            while (lo < hi) {
                int32_t mid = lo + (hi - lo) / 2;
                if (less(a[d], a[mid]))
                    hi = mid;
                else
                    lo = mid + 1;
            }
            c = lo;
        }
        Rotate(a + c, a + m, a + d);
        int32_t middle = c + (d - m);
        MergeRuns(a, c, middle, less, buffer, bufferSlots);
        a += middle;
        m = d - middle;
        e -= middle;
    }
}

template <typename T, typename Less>
void MergeSort(T* a, int32_t n, Less& less, T* buffer, int32_t bufferSlots)
{
    if (n <= kStableSortRunLength) {
        InsertionSort(a, n, less);
        return;
    }
    int32_t h = n / 2;
    MergeSort(a, h, less, buffer, bufferSlots);
    MergeSort(a + h, n - h, less, buffer, bufferSlots);
    MergeRuns(a, h, n, less, buffer, bufferSlots);
}

}  // namespace SortDetail

template <typename T, typename Less>
void StableSort(T* a, int32_t n, Less less)
{
    alignas(T) unsigned char buffer[kStableSortBufferBytes];
    SortDetail::MergeSort(a, n, less, reinterpret_cast<T*>(buffer), int32_t(kStableSortBufferBytes / sizeof(T)));
}

// Fills indices with 0 .. n-1 ordered so that elements[indices[i]] ascend;
// equal elements keep their index order.
template <typename T, typename Less>
void ArgSort(int32_t* indices, int32_t n, const T* elements, Less less)
{
    for (int32_t i = 0; i < n; ++i)
        indices[i] = i;
    StableSort(indices, n, [&](int32_t x, int32_t y) { return less(elements[x], elements[y]); });
}

// QuickSort over positions rather than a C++ array, for elements whose size
// is known only at run time: less(x, y) compares the elements at positions x
// and y, swap(x, y) exchanges them. The steps are those of QuickSort, which
// runs on it. Whatever less answers, even when it is no order at all, the
// sort ends, touches only positions first .. last and only ever exchanges
// elements, and its range stack stays within log2(n) + 1 entries (each
// partition stacks its shorter side, chosen by position alone).
template <typename Less, typename Swap>
int32_t QuickSortPositions(int32_t first, int32_t last, Less less, Swap swap)
{
    struct Range {
        int32_t i, j;
    };
    Range stack[kQuickSortStackDepth];
    int32_t depth = 0, deepest = 1;
    stack[depth++] = {first, last};
    auto equivalent = [&](int32_t x, int32_t y) { return !less(x, y) && !less(y, x); };
    while (depth > 0) {
        Range& top = stack[depth - 1];
        int32_t i = top.i, j = top.j;
        if (i >= j) {
            --depth;
            continue;
        }
        if (j - i < 8) {
            for (int32_t m = i + 1; m <= j; ++m)
                for (int32_t k = m; k > i && less(k, k - 1); --k)
                    swap(k, k - 1);
            --depth;
            continue;
        }
        swap((i + j) / 2, j);
        int32_t s = i;                      // the pivot stays at j during the pass
        for (int32_t k = i; k < j; ++k)
            if (!less(j, k))
                swap(k, s++);
        swap(j, s);
        int32_t l = s - 1;
        while (l > i && equivalent(l, s))
            --l;
        int32_t r = s + 1;
        while (r < j && equivalent(r, s))
            ++r;
        if (l - i < j - r) {
            top = {r, j};
            stack[depth++] = {i, l};
        } else {
            top = {i, l};
            stack[depth++] = {r, j};
        }
        deepest = depth > deepest ? depth : deepest;
    }
    return deepest;
}

// Sorts a[first .. last], both inclusive. The order among equal elements is
// part of the result (callers keep the first of equal candidates), so the
// partition steps are fixed; the result is the deepest the range stack grew.
template <typename T, typename Less>
int32_t QuickSort(T* a, int32_t first, int32_t last, Less less)
{
    return QuickSortPositions(
        first, last, [&](int32_t x, int32_t y) { return less(a[x], a[y]); },
        [&](int32_t x, int32_t y) { SwapElements(a[x], a[y]); });
}
