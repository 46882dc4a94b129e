/*
 * Searches, inserts, sorts and heap-orders elements whose type is known only at run time, handling
 * them as blocks of a given size. Both bounds share one binary search, and FindSorted and the
 * sorted insertions build on them. Sort compares built-in kinds directly as typed values and goes
 * through the comparator only for struct elements with a script function. Such a script can break
 * the comparator, so no comparison result is acted on before Broken() has been checked.
 */
#include "script/vm/VmArraySearch.h"

#include <cstring>

#include "core/containers/Sort.h"
#include "core/text/String.h"
#include "script/vm/VmSlots.h"

namespace {

// The product is formed in 64 bits: index 300000000 with size 8 gives 2400000000, more than an
// int32_t holds.
uint8_t* VmElementAt(uint8_t* items, int32_t size, int32_t index) { return items + int64_t(index) * size; }

// Elements of a fixed C++ type, sorted with the comparator's own order
// inlined (NaN: never less, so equal to everything).
template <typename T>
void VmSortTyped(uint8_t* items, int32_t count)
{
    // The caller must pick T to match the element's real layout, since the run-time size is not
    // consulted. QuickSort takes inclusive bounds, hence count - 1.
    T* a = reinterpret_cast<T*>(items);
    QuickSort(a, 0, count - 1, [](const T& x, const T& y) { return x < y; });
}

struct VmDelegateWords {
    uint32_t object;
    uint32_t function;
};

void VmSortStrings(uint8_t* items, int32_t count)
{
    // Only the handle words are exchanged, so sorting neither copies nor releases a string. The
    // casts are there because StringAt takes a mutable slot pointer.
    uint32_t* handles = reinterpret_cast<uint32_t*>(items);
    QuickSort(handles, 0, count - 1, [](const uint32_t& x, const uint32_t& y) {
        return VmSlot::StringAt(const_cast<uint32_t*>(&x)).Compare(VmSlot::StringAt(const_cast<uint32_t*>(&y))) < 0;
    });
}

void VmSortDelegates(uint8_t* items, int32_t count)
{
    VmDelegateWords* a = reinterpret_cast<VmDelegateWords*>(items);
    QuickSort(a, 0, count - 1, [](const VmDelegateWords& x, const VmDelegateWords& y) {
        // The object word decides first and the function word only breaks ties: (5, 9) comes
        // before (6, 1), and (5, 2) before (5, 9).
        return x.object != y.object ? x.object < y.object : x.function < y.function;
    });
}

// Struct elements through their script __cmp: once it breaks, nothing more
// is compared or exchanged.
void VmSortByScript(uint8_t* items, int32_t count, int32_t size, const VmElementComparator& cmp)
{
    QuickSortPositions(
        0, count - 1,
        [&](int32_t x, int32_t y) {
            // Broken() is tested before the call so that the script does not run again, and after
            // it so that the answer of the breaking call is not used.
            return !cmp.Broken() && cmp(VmElementAt(items, size, x), VmElementAt(items, size, y)) < 0 && !cmp.Broken();
        },
        [&](int32_t x, int32_t y) {
            if (!cmp.Broken() && x != y)
                VmArray::SwapBytes(VmElementAt(items, size, x), VmElementAt(items, size, y), size);
        });
}

// The binary search of both bounds: the first index whose element is not
// `before` the key (before(i) for every index under it), or -1 once the
// comparator breaks; one comparison per halving, in the same order as ever.
template <typename Before>
int32_t VmPartitionPoint(int32_t count, const VmElementComparator& cmp, Before before)
{
    // In 1 3 3 7 with key 3, LowerBound tests indices 2, 1 and 0 and ends at 1; UpperBound tests 2
    // and 3 and ends at 3. The answer always lies between first and first + n.
    int32_t first = 0;
    int32_t n = count;
    while (n > 0) {
        const int32_t half = n >> 1;
        const bool goesAfter = before(first + half);
        if (cmp.Broken())
            return -1;
        if (goesAfter) {
            first += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return first;
}

}  // namespace

namespace VmArraySearch {

int32_t Find(uint8_t* items, int32_t count, int32_t size, const void* key, const VmElementComparator& cmp)
{
    if (!cmp.Exists())
        return -1;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t c = cmp(VmElementAt(items, size, i), key);
        if (cmp.Broken())
            return -1;
        if (c == 0)
            return i;
    }
    return -1;
}

int32_t LowerBound(uint8_t* items, int32_t count, int32_t size, const void* key, const VmElementComparator& cmp)
{
    if (!cmp.Exists())
        return -1;
    return VmPartitionPoint(count, cmp, [&](int32_t i) { return cmp(VmElementAt(items, size, i), key) < 0; });
}

int32_t UpperBound(uint8_t* items, int32_t count, int32_t size, const void* key, const VmElementComparator& cmp)
{
    if (!cmp.Exists())
        return -1;
    // The key goes in as the left operand and equality counts as before, which carries the search
    // past all equal elements.
    return VmPartitionPoint(count, cmp, [&](int32_t i) { return cmp(key, VmElementAt(items, size, i)) >= 0; });
}

int32_t FindSorted(uint8_t* items, int32_t count, int32_t size, const void* key, const VmElementComparator& cmp)
{
    const int32_t at = LowerBound(items, count, size, key, cmp);
    // An answer equal to count means that every element is less than the key, so there is no
    // element there to compare.
    if (at < 0 || at >= count)
        return -1;
    const int32_t c = cmp(VmElementAt(items, size, at), key);
    return c == 0 && !cmp.Broken() ? at : -1;
}

int32_t InsertSorted(DynamicArray& array, const VmElements& elements, const VmElementComparator& cmp,
                     const uint8_t* element)
{
    const int32_t at = UpperBound(array.items, array.count, elements.Size(), element, cmp);
    if (at < 0 || !VmArray::Insert(array, elements, at, element))
        return -1;
    return at;
}

int32_t InsertSortedUnique(DynamicArray& array, const VmElements& elements, const VmElementComparator& cmp,
                           const uint8_t* element)
{
    const int32_t found = FindSorted(array.items, array.count, elements.Size(), element, cmp);
    // A -1 from FindSorted may mean absent or broken, and only absent may lead to an insertion.
    if (found >= 0 || cmp.Broken())
        return cmp.Broken() ? -1 : found;
    // Searched a second time because FindSorted gives no position for a missing key.
    const int32_t at = LowerBound(array.items, array.count, elements.Size(), element, cmp);
    if (at < 0 || !VmArray::Insert(array, elements, at, element))
        return -1;
    return at;
}

void Sort(uint8_t* items, int32_t count, int32_t size, const VmElementComparator& cmp)
{
    if (count < 2)
        return;
    // The kind fixes the element layout that each typed sort assumes. Only Script elements need
    // the run-time size and the comparator itself.
    switch (cmp.Kind()) {
    case VmCompareKind::U8:
        return VmSortTyped<uint8_t>(items, count);
    case VmCompareKind::S8:
        return VmSortTyped<int8_t>(items, count);
    case VmCompareKind::S16:
        return VmSortTyped<int16_t>(items, count);
    case VmCompareKind::U16:
        return VmSortTyped<uint16_t>(items, count);
    case VmCompareKind::S32:
        return VmSortTyped<int32_t>(items, count);
    case VmCompareKind::U32:
        return VmSortTyped<uint32_t>(items, count);
    case VmCompareKind::S64:
        return VmSortTyped<int64_t>(items, count);
    case VmCompareKind::U64:
        return VmSortTyped<uint64_t>(items, count);
    case VmCompareKind::Float:
        return VmSortTyped<float>(items, count);
    case VmCompareKind::Double:
        return VmSortTyped<double>(items, count);
    case VmCompareKind::String:
        return VmSortStrings(items, count);
    case VmCompareKind::Delegate:
        return VmSortDelegates(items, count);
    case VmCompareKind::Script:
        return VmSortByScript(items, count, size, cmp);
    case VmCompareKind::None:
        return;
    }
}

void PushHeap(DynamicArray& array, const VmElements& elements, const VmElementComparator& cmp, const uint8_t* element)
{
    if (!cmp.Exists())
        return;
    // A negative index from Push skips the loop, so nothing is compared or moved.
    int32_t i = VmArray::Push(array, elements, element);
    const int32_t size = elements.Size();
    while (i > 0) {
        // The children of p are 2p + 1 and 2p + 2, so 5 and 6 both lead back to 2: (6 >> 1) - 1
        // and (7 >> 1) - 1.
        const int32_t parent = ((i + 1) >> 1) - 1;
        const int32_t c = cmp(VmElementAt(array.items, size, i), VmElementAt(array.items, size, parent));
        if (cmp.Broken() || c >= 0)
            return;
        VmArray::SwapBytes(VmElementAt(array.items, size, i), VmElementAt(array.items, size, parent), size);
        i = parent;
    }
}

void PopHeap(DynamicArray& array, const VmElements& elements, const VmElementComparator& cmp, uint8_t* result)
{
    if (!cmp.Exists() || array.count <= 0)
        return;
    const int32_t size = elements.Size();
    auto at = [&](int32_t index) { return VmElementAt(array.items, size, index); };
    elements.Destroy(result, 1);
    // The bytes move out without a copy function, so ownership passes to result. The last element
    // moves to the root in the same way, which is why the count drops without a Destroy.
    std::memcpy(result, at(0), size_t(size));
    if (array.count > 1)
        std::memcpy(at(0), at(array.count - 1), size_t(size));
    const int32_t count = --array.count;
    int32_t i = 0;
    // c is the right child of i. Popping 1 3 2 5 leaves 5 3 2; the right child 2 is the smaller,
    // so it is swapped up, giving 2 3 5.
    int32_t c = 2;
    while (c < count) {
        // On equal children the right one stays chosen.
        const int32_t left = cmp(at(c - 1), at(c));
        if (cmp.Broken())
            return;
        if (left < 0)
            --c;
        const int32_t down = cmp(at(c), at(i));
        if (cmp.Broken() || down >= 0)
            return;
        VmArray::SwapBytes(at(i), at(c), size);
        i = c;
        c = 2 * i + 2;
    }
    // Here i has a left child but no right one, which the loop cannot handle: after popping 1 2 3
    // the rest is 3 2 with c = count = 2, and this step makes it 2 3.
    if (c == count) {
        const int32_t last = cmp(at(c - 1), at(i));
        if (!cmp.Broken() && last < 0)
            VmArray::SwapBytes(at(i), at(c - 1), size);
    }
}

}  // namespace VmArraySearch
