#pragma once
// Searches, sorted insertion, sorting and binary heaps on plain dynamic
// arrays (and, for the read-only ones, array references), through the
// element comparator. Without a comparator the searches and sorted
// insertions answer -1 and sort and the heaps do nothing. A comparator that
// breaks (script/vm/VmElementCompare.h) stops the operation: searches
// answer -1, insertions insert nothing.
#include <cstdint>

#include "script/vm/VmDynamicArray.h"
#include "script/vm/VmElementCompare.h"

namespace VmArraySearch {

// The first index whose element equals the key, scanning from 0.
int32_t Find(uint8_t* items, int32_t count, int32_t size, const void* key, const VmElementComparator& cmp);
// Binary searches over ascending elements: the first element not less than
// the key, the first greater than it (count when there is none), and the
// lower bound when its element equals the key.
int32_t LowerBound(uint8_t* items, int32_t count, int32_t size, const void* key, const VmElementComparator& cmp);
int32_t UpperBound(uint8_t* items, int32_t count, int32_t size, const void* key, const VmElementComparator& cmp);
int32_t FindSorted(uint8_t* items, int32_t count, int32_t size, const void* key, const VmElementComparator& cmp);

// Inserted at the upper bound, so equal elements keep their insertion
// order; the new element's index.
int32_t InsertSorted(DynamicArray& array, const VmElements& elements, const VmElementComparator& cmp,
                     const uint8_t* element);
// The index of an equal element (nothing inserted), else inserted at the
// lower bound and its index.
int32_t InsertSortedUnique(DynamicArray& array, const VmElements& elements, const VmElementComparator& cmp,
                           const uint8_t* element);

// Ascending, in place, by QuickSortPositions: for any comparator it ends,
// stays inside the array and keeps every element; equal elements end in no
// particular order.
void Sort(uint8_t* items, int32_t count, int32_t size, const VmElementComparator& cmp);

// A min-heap: the smallest element at index 0.
void PushHeap(DynamicArray& array, const VmElements& elements, const VmElementComparator& cmp, const uint8_t* element);
// Moves the smallest element into result (its old value destroyed first)
// and restores the heap; nothing on an empty array.
void PopHeap(DynamicArray& array, const VmElements& elements, const VmElementComparator& cmp, uint8_t* result);

}  // namespace VmArraySearch
