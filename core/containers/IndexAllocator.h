#pragma once
// IndexAllocator: small non-negative integers handed out as handles and taken
// back, the smallest free one first so that handles stay dense. Indices in
// use lie in [low, next); every index below low is free, and the free ones
// inside the range wait in a min-heap (next - 1 may be among them, since
// freeing the top index lowers next by one only).
#include <cstdint>

#include "core/containers/MinHeap.h"

class IndexAllocator {
public:
    int32_t Alloc();
    void Free(int32_t index);                      // index must be in use
    void Clear();                                  // all empty, heap storage released
    void Reset(int32_t n);                         // 0 .. n-1 in use; heap storage kept
    void ResetAndRelease(int32_t n);               // the same, heap storage released
    void Swap(IndexAllocator& other);

    int32_t Low() const { return low_; }
    int32_t Next() const { return next_; }
    int32_t FreeCount() const { return freeHeap_.Count(); }   // entries of the free heap

private:
    MinHeap<int32_t> freeHeap_;
    int32_t low_ = 0;
    int32_t next_ = 0;
};
