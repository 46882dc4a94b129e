/*
 * Serves requests first-fit from the released ranges and raises top_ when none is long enough.
 * Release lowers top_, widens a neighbouring range or inserts a new one, keeping the order its
 * binary search relies on.
 */
#include "core/containers/IndexRangeSet.h"

#include <utility>

int32_t IndexRangeSet::Alloc()
{
    return AllocRun(1);
}

int32_t IndexRangeSet::AllocRun(int32_t n)
{
    for (int32_t i = 0; i < ranges_.count; ++i) {
        IndexRange& range = ranges_[i];
        if (range.end - range.begin < n)
            continue;
        int32_t first = range.begin;
        // Taken from the front: {2, 5} with n = 2 returns 2 and leaves {4, 5}.
        range.begin += n;
        if (range.begin == range.end)
            ranges_.RemoveAt(i);
        return first;
    }
    int32_t first = top_;
    top_ += n;
    return first;
}

bool IndexRangeSet::Release(int32_t index)
{
    if (index + 1 == top_) {
        top_ = index;
        // Ranges never touch, so only the last one can reach the new top.
        if (ranges_.count > 0 && ranges_.Last().end == top_) {
            top_ = ranges_.Last().begin;
            ranges_.RemoveAt(ranges_.count - 1);
        }
        return true;
    }
    // p: the first range beginning at or after index; q: the one before it.
    int32_t lo = 0, hi = ranges_.count;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (ranges_[mid].begin < index)
            lo = mid + 1;
        else
            hi = mid;
    }
    int32_t p = lo;
    bool joinsP = p < ranges_.count && ranges_[p].begin == index + 1;
    if (p > 0 && ranges_[p - 1].end == index) {
        IndexRange& q = ranges_[p - 1];
        q.end = index + 1;
        // The index closed a one-wide gap: {1, 3} and {4, 6} with 3 become {1, 6}.
        if (joinsP) {
            q.end = ranges_[p].end;
            ranges_.RemoveAt(p);
        }
        return true;
    }
    if (joinsP) {
        ranges_[p].begin = index;
        return true;
    }
    // Appending comes before the shift, so no range has moved yet if it fails.
    if (ranges_.Add(IndexRange{index, index + 1}) < 0)
        return false;
    // Shift the new range down into place before p.
    for (int32_t i = ranges_.count - 1; i > p; --i)
        ranges_[i] = ranges_[i - 1];
    ranges_[p] = IndexRange{index, index + 1};
    return true;
}

bool IndexRangeSet::Release(int32_t first, int32_t count)
{
    // Ascending order means only the first index can need a new range. With top_ 8 and no ranges,
    // releasing 5 to 7 makes {5, 6}, widens it to {5, 7}, then drops top_ to 7 and on to 5.
    for (int32_t i = 0; i < count; ++i)
        if (!Release(first + i))
            return false;
    return true;
}

void IndexRangeSet::Clear()
{
    ranges_.Clear();
    top_ = 0;
}

void IndexRangeSet::Reset()
{
    ranges_.Free();
    top_ = 0;
}

void IndexRangeSet::Swap(IndexRangeSet& other)
{
    ranges_.Swap(other.ranges_);
    std::swap(top_, other.top_);
}
