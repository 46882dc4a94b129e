#pragma once
// IndexRangeSet: runs of consecutive indices handed out below a top mark, and
// the indices given back, kept as sorted, disjoint, never-touching half-open
// ranges below top. A release next to top lowers top instead, and a range
// that then ends at top folds into it, so no range ever ends at top.
#include <cstdint>

#include "core/containers/Array.h"

struct IndexRange {
    int32_t begin;
    int32_t end;                                   // exclusive
};

class IndexRangeSet {
public:
    int32_t Top() const { return top_; }
    const Array<IndexRange>& Ranges() const { return ranges_; }

    int32_t Alloc();                               // the lowest released index, else top
    int32_t AllocRun(int32_t n);                   // n consecutive: the first range that holds them, else top
    // Gives back indices below top that are in use. False when a new range
    // could not be stored (the indices from that one on stay in use).
    bool Release(int32_t index);
    bool Release(int32_t first, int32_t count);
    void Clear();                                  // no ranges, top 0; storage kept
    void Reset();                                  // the same, storage freed
    void Swap(IndexRangeSet& other);

private:
    Array<IndexRange> ranges_;
    int32_t top_ = 0;
};
