// Segments: taking them from the system, merging neighbours, giving them back.
#include <cstring>
#include <utility>

#include "core/memory/Heap.h"
#include "core/memory/HeapBlock.h"
#include "core/os/OsMemory.h"
#include "core/os/OsMessageBox.h"

using namespace HeapBlock;

namespace {

class OsHeapSystem final : public HeapSystem {
public:
    void* MapSegment(size_t size) override { return OsMemory::Reserve(size); }
    void UnmapSegment(void* base, size_t size) override { OsMemory::Release(base, size); }
    void ShowMessage(const char* caption, const char* text) override { ShowMessageBox(caption, text); }
};

OsHeapSystem g_osHeapSystem;
size_t g_minSegmentSize = Heap::kDefaultMinSegmentSize;

const char kFatalCaption[] = "Fatal error:";

// Ranges of at most this many entries are left to insertion sort.
constexpr int kInsertionSortLimit = 8;

void InsertionSort(HeapSegment* s, int first, int last)
{
    for (int i = first + 1; i <= last; ++i) {
        HeapSegment entry = s[i];
        int j = i - 1;
        for (; j >= first && s[j].base > entry.base; --j)
            s[j + 1] = s[j];
        s[j + 1] = entry;
    }
}

// Quicksort by base address around the middle entry; recursion goes to the
// smaller side so the stack stays shallow.
void SortSegments(HeapSegment* s, int first, int last)
{
    while (last - first + 1 > kInsertionSortLimit) {
        uintptr_t pivot = s[(first + last) / 2].base;
        int i = first;
        int j = last;
        while (i <= j) {
            while (s[i].base < pivot)
                ++i;
            while (s[j].base > pivot)
                --j;
            if (i <= j)
                std::swap(s[i++], s[j--]);
        }
        if (j - first < last - i) {
            SortSegments(s, first, j);
            first = i;
        } else {
            SortSegments(s, i, last);
            last = j;
        }
    }
    InsertionSort(s, first, last);
}

}  // namespace

Heap::Heap(HeapSystem* system) : system_(system ? system : &g_osHeapSystem) {}

void Heap::SetMinSegmentSize(size_t size) { g_minSegmentSize = size; }
size_t Heap::MinSegmentSize() { return g_minSegmentSize; }

int Heap::Segments(HeapSegment* out)
{
    HeapLockScope lock(lock_);
    memcpy(out, segments_, sizeof(HeapSegment) * segmentCount_);
    return segmentCount_;
}

// After this the heap holds nothing: every pointer is foreign to it again.
void Heap::Release()
{
    HeapLockScope lock(lock_);
    for (int i = 0; i < segmentCount_; ++i) {
        HeapSegment& s = segments_[i];
        if (wipe_)
            memset(reinterpret_cast<void*>(s.base), 0, s.size);
        system_->UnmapSegment(reinterpret_cast<void*>(s.base), s.size);
    }
    segmentCount_ = 0;
    memset(classes_, 0, sizeof(classes_));
    memset(bitmap_, 0, sizeof(bitmap_));
    nonEmptyWords_ = 0;
    statistics_.freeBlocks = 0;
    statistics_.freeBytes = 0;
    statistics_.totalBytes = 0;
}

// Sized so that the search surely finds its block: at least size + alignment
// + 20 bytes, and a payload no smaller than the minimum of the class the search
// starts at (a block that merely fits may sit in a class below it and never be
// found). Worked out in 64 bits: a request no mapping could hold fails at once.
bool Heap::AddSegment(size_t size, size_t alignment)
{
    if (segmentCount_ == kMaxSegments) {
        system_->ShowMessage(kFatalCaption, "Out of memory (segments)!");
        return false;
    }
    uint64_t need = alignment > 4 ? uint64_t(size) + alignment - 1 : size;
    uint64_t payload = uint64_t(size) + alignment + 8;
    if (need < ClassMin(kClassCount - 1) && ClassMin(SearchClass(need)) > payload)
        payload = ClassMin(SearchClass(need));
    uint64_t wanted = payload + kSegmentOverhead;
    if (wanted < g_minSegmentSize)
        wanted = g_minSegmentSize;
    uint64_t unit = OsMemory::AllocationGranularity();
    wanted = (wanted + unit - 1) / unit * unit;
    void* base = wanted <= SIZE_MAX ? system_->MapSegment(static_cast<size_t>(wanted)) : nullptr;
    if (!base) {
        system_->ShowMessage(kFatalCaption, "Out of memory!");
        return false;
    }
    size_t bytes = static_cast<size_t>(wanted);
    if (wipe_)
        memset(base, 0xCD, bytes);
    HeapSegment& segment = segments_[segmentCount_++];
    segment = {reinterpret_cast<uintptr_t>(base), bytes};
    statistics_.totalBytes += bytes;

    Block* block = FirstBlock(segment);
    block->sizeWord = (bytes - kSegmentOverhead) / 4;
    block->previous = nullptr;
    EndMarker(segment)->sizeWord = kEndMarker;
    Link(block);
    MergeNewSegment();
    return true;
}

// The table was sorted and free of neighbours before the new entry was
// appended, so only the new entry can touch another: the one ending where it
// begins and the one beginning where it ends.
void Heap::MergeNewSegment()
{
    int added = segmentCount_ - 1;
    uintptr_t begin = segments_[added].base;
    uintptr_t end = begin + segments_[added].size;
    int above = 0;
    int limit = added;
    while (above < limit) {
        int middle = (above + limit) / 2;
        if (segments_[middle].base < begin)
            above = middle + 1;
        else
            limit = middle;
    }
    int below = above - 1;
    bool mergedBelow = below >= 0 && segments_[below].base + segments_[below].size == begin;
    bool mergedAbove = above < added && segments_[above].base == end;
    if (mergedBelow)
        MergeEntries(below, added);
    if (mergedAbove)
        MergeEntries(mergedBelow ? below : above, mergedBelow ? above : added);
    if (!mergedBelow && !mergedAbove && above < added)
        SortSegments(segments_, 0, segmentCount_ - 1);
}

// The earlier entry takes the joined range and the later one leaves the table.
void Heap::MergeEntries(int earlier, int later)
{
    HeapSegment a = segments_[earlier];
    HeapSegment b = segments_[later];
    const HeapSegment& lower = a.base < b.base ? a : b;
    const HeapSegment& upper = a.base < b.base ? b : a;
    JoinBlocks(lower, upper);
    segments_[earlier] = {lower.base, lower.size + upper.size};
    memmove(&segments_[later], &segments_[later + 1], sizeof(HeapSegment) * (segmentCount_ - later - 1));
    --segmentCount_;
}

// The lower range's end marker becomes one more payload word of its last block,
// which then lies right before the upper range's first block.
void Heap::JoinBlocks(const HeapSegment& lower, const HeapSegment& upper)
{
    Block* last = FirstBlock(lower);
    while (!IsEnd(Next(last)))
        last = Next(last);
    Block* first = FirstBlock(upper);
    first->previous = last;
    if (InUse(last)) {
        SetWords(last, Words(last) + 1);
        statistics_.liveBytes += 4;
        return;
    }
    Unlink(last);
    SetWords(last, Words(last) + 1);
    if (IsFree(first)) {
        Unlink(first);
        SetWords(last, Words(last) + Words(first) + 2);
        Block* after = Next(last);
        if (!IsEnd(after))
            after->previous = last;
    }
    Link(last);
}
