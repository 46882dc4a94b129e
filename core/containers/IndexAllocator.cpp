/*
 * Hands out integers by stepping low_ down first, then popping the heap, and raises next_ only
 * when neither has one to give. Free moves whichever end the index touches and uses the heap for
 * those in between.
 */
#include "core/containers/IndexAllocator.h"

#include <utility>

int32_t IndexAllocator::Alloc()
{
    if (low_ > 0)
        return --low_;
    if (!freeHeap_.IsEmpty())
        return freeHeap_.Pop();
    return next_++;
}

void IndexAllocator::Free(int32_t index)
{
    if (index == next_ - 1) {
        --next_;
        if (low_ >= next_)
            Reset(0);
        return;
    }
    if (index == low_) {
        int32_t oldLow = low_++;
        // With oldLow 0, next_ 3 and 1, 2 in the heap, 3 - 1 - 0 equals 2, so nothing is in use.
        if (next_ - 1 - oldLow == freeHeap_.Count()) {
            Reset(0);
            return;
        }
        while (!freeHeap_.IsEmpty() && freeHeap_.Top() == low_) {
            freeHeap_.Pop();
            ++low_;
        }
        if (low_ >= next_)
            Reset(0);
        return;
    }
    freeHeap_.Push(index);
}

void IndexAllocator::Clear()
{
    ResetAndRelease(0);
}

void IndexAllocator::Reset(int32_t n)
{
    freeHeap_.Clear();
    low_ = 0;
    next_ = n;
}

void IndexAllocator::ResetAndRelease(int32_t n)
{
    freeHeap_.Free();
    low_ = 0;
    next_ = n;
}

void IndexAllocator::Swap(IndexAllocator& other)
{
    std::swap(freeHeap_, other.freeHeap_);
    std::swap(low_, other.low_);
    std::swap(next_, other.next_);
}
