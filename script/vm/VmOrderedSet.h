#pragma once
// An ordered set: a red-black tree stored inside a dynamic array whose
// elements derive from the prelude's struct set_entry. Every element begins
// with four 32-bit fields: parent, left, right (element indices, -1 none)
// and color (BLACK 0, RED 1); the rest is its payload. Element 0 is a
// header whose parent field holds the root's index (-1: empty tree); the
// nodes are elements 1 to count - 1. A count of 0 means no header yet.
//
// Node indices outside 1 .. count - 1 give -1 or do nothing; without a
// comparator every operation that compares gives -1 or does nothing. Nodes
// move only as bytes (the payload exchanges and the last node filling an
// erased slot), so element functions run only for values entering and
// leaving.
//
// Erasing a black node without children still runs the deletion fix-up
// (from the empty place it leaves), so the black heights stay equal.
#include <cstdint>

#include "script/vm/VmDynamicArray.h"
#include "script/vm/VmElementCompare.h"

class VmSetTree {
public:
    static constexpr int32_t kBlack = 0;
    static constexpr int32_t kRed = 1;
    static constexpr int32_t kHeaderBytes = 16;

    // Whether an element type derives from set_entry (its flag, or a base's).
    static bool IsSetEntry(const DataType* type);

    VmSetTree(DynamicArray& array, const VmElements& elements, const VmElementComparator& cmp)
        : array_(array), elements_(elements), cmp_(cmp)
    {
    }

    // The new node's index; in unique mode an equal key keeps its node,
    // takes the new payload and answers the node's bitwise complement. -1
    // without a comparator or storage.
    int32_t Insert(const uint8_t* element, bool unique);
    bool Erase(int32_t node);

    int32_t Find(const void* key) const;
    int32_t LowerBound(const void* key) const;     // the first node not less than the key
    int32_t UpperBound(const void* key) const;     // the first node greater than the key
    int32_t Begin() const;                         // the leftmost node
    int32_t Succ(int32_t node) const;
    int32_t Pred(int32_t node) const;

    int32_t Root() const { return array_.count > 0 ? Field(0, kParent) : -1; }
    int32_t Parent(int32_t node) const { return Field(node, kParent); }
    int32_t Left(int32_t node) const { return Field(node, kLeft); }
    int32_t Right(int32_t node) const { return Field(node, kRight); }
    int32_t Color(int32_t node) const { return node < 0 ? kBlack : Field(node, kColor); }

private:
    enum FieldIndex { kParent, kLeft, kRight, kColor };

    bool IsNode(int32_t node) const { return node >= 1 && node < array_.count; }
    uint8_t* Element(int32_t index) const { return elements_.At(array_.items, index); }
    int32_t Field(int32_t index, FieldIndex field) const;
    void SetField(int32_t index, FieldIndex field, int32_t value);
    void SetRoot(int32_t node) { SetField(0, kParent, node); }
    void SetColor(int32_t node, int32_t color)
    {
        if (node >= 0)
            SetField(node, kColor, color);
    }
    // Puts child where node hangs under parent (or as the root).
    void ReplaceChild(int32_t parent, int32_t node, int32_t child);
    void RotateLeft(int32_t node);
    void RotateRight(int32_t node);
    void FixAfterInsert(int32_t node);
    void FixAfterErase(int32_t node, int32_t parent, bool nodeIsLeft);
    void SwapPayloads(int32_t a, int32_t b);
    void RemoveElement(int32_t slot);
    int32_t Leftmost(int32_t node) const;
    int32_t Rightmost(int32_t node) const;
    bool AppendHeader();

    DynamicArray& array_;
    const VmElements& elements_;
    const VmElementComparator& cmp_;
};
