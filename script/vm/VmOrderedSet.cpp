/*
 * Keeps a sorted set as a red-black tree laid over a script array, with array indexes as links.
 * Element 0 is a header made by AppendHeader and nodes start at 1, so -1 can mean no node. Insert
 * appends an element, descends by cmp_ and rebalances; Erase unlinks, rebalances and then fills
 * the gap with the last element, so an index held across an Erase may name another value
 * afterwards. Lookups descend by the same comparison, while Succ and Pred follow links alone.
 */
#include "script/vm/VmOrderedSet.h"

#include <cstring>

#include "script/compiler/CompilerBits.h"
#include "script/compiler/DataType.h"
#include "script/vm/VmSlots.h"

// Links come from element memory that scripts can overwrite (a whole
// element assigned from a reference carries its links along), so every
// read is checked against the count and every walk is bounded by it: a
// link that names no node reads as none, so a damaged tree gives wrong
// answers, never a read outside the array or an endless walk.

bool VmSetTree::IsSetEntry(const DataType* type)
{
    for (const DataType* t = type; t != nullptr && t->kind != DataType::KindVoid; t = t->base.type)
        if ((t->aggregateFlags & QualSetEntry) != 0)
            return true;
    return false;
}

// Reads one 32-bit word of an element's header. A link comes back as -1 unless it lies in 1 to
// count - 1; 0 is refused since element 0 is the header. The colour is returned as stored, because
// it is not an index.
int32_t VmSetTree::Field(int32_t index, FieldIndex field) const
{
    if (uint32_t(index) >= uint32_t(array_.count))
        return -1;
    const int32_t value = VmSlot::Read<int32_t>(Element(index) + 4 * field);
    if (field == kColor)
        return value;
    return value >= 1 && value < array_.count ? value : -1;
}

void VmSetTree::SetField(int32_t index, FieldIndex field, int32_t value)
{
    if (uint32_t(index) < uint32_t(array_.count))
        VmSlot::Write<int32_t>(Element(index) + 4 * field, value);
}

// Changes only the link down to child; the caller sets child's parent link. A parent of -1 means
// node was the root.
void VmSetTree::ReplaceChild(int32_t parent, int32_t node, int32_t child)
{
    if (parent < 0)
        SetRoot(child);
    else if (Left(parent) == node)
        SetField(parent, kLeft, child);
    else
        SetField(parent, kRight, child);
}

// Lifts the right child into node's place and keeps the sorted order: with 5 above 8 and 6 left of
// 8, 8 ends on top, 5 to its left and 6 to the right of 5. Links are read before they are
// overwritten, so the order of the steps matters.
void VmSetTree::RotateLeft(int32_t node)
{
    const int32_t pivot = Right(node);
    if (pivot < 0)
        return;
    const int32_t inner = Left(pivot);
    SetField(node, kRight, inner);
    if (inner >= 0)
        SetField(inner, kParent, node);
    const int32_t parent = Parent(node);
    SetField(pivot, kParent, parent);
    ReplaceChild(parent, node, pivot);
    SetField(pivot, kLeft, node);
    SetField(node, kParent, pivot);
}

void VmSetTree::RotateRight(int32_t node)
{
    const int32_t pivot = Left(node);
    if (pivot < 0)
        return;
    const int32_t inner = Right(pivot);
    SetField(node, kLeft, inner);
    if (inner >= 0)
        SetField(inner, kParent, node);
    const int32_t parent = Parent(node);
    SetField(pivot, kParent, parent);
    ReplaceChild(parent, node, pivot);
    SetField(pivot, kRight, node);
    SetField(node, kParent, pivot);
}

int32_t VmSetTree::Leftmost(int32_t node) const
{
    for (int32_t budget = array_.count; budget > 0 && Left(node) >= 0; --budget)
        node = Left(node);
    return node;
}

int32_t VmSetTree::Rightmost(int32_t node) const
{
    for (int32_t budget = array_.count; budget > 0 && Right(node) >= 0; --budget)
        node = Right(node);
    return node;
}

bool VmSetTree::AppendHeader()
{
    if (!VmArray::Grow(array_, elements_, 1))
        return false;
    elements_.Construct(Element(0), 1);
    array_.count = 1;
    SetRoot(-1);
    return true;
}

// Exchanges the values but not the headers, so both places keep their links and colours.
void VmSetTree::SwapPayloads(int32_t a, int32_t b)
{
    VmArray::SwapBytes(Element(a) + kHeaderBytes, Element(b) + kHeaderBytes, elements_.Size() - kHeaderBytes);
}

// The element at slot leaves the array; the last element moves into the
// slot, and every link to it follows.
void VmSetTree::RemoveElement(int32_t slot)
{
    const int32_t last = array_.count - 1;
    if (slot == last) {
        VmArray::Resize(array_, elements_, last);
        return;
    }
    const int32_t parent = Parent(last);
    if (parent >= 0)
        ReplaceChild(parent, last, slot);
    else if (Root() == last)
        SetRoot(slot);
    if (Left(last) >= 0)
        SetField(Left(last), kParent, slot);
    if (Right(last) >= 0)
        SetField(Right(last), kParent, slot);
    // The old value is destroyed and the last one is moved over it as raw bytes. count then drops
    // by hand, without a second Destroy, because those bytes now belong to slot.
    elements_.Destroy(Element(slot), 1);
    std::memcpy(Element(slot), Element(last), size_t(elements_.Size()));
    --array_.count;
}

// Returns the new node's index, ~at if unique is set and an equal element exists, or -1 on
// failure. As at is at least 1, ~at is at most -2 and cannot be mistaken for failure: an equal
// element at 3 gives -4. In that case the new value replaces the old one in place.
int32_t VmSetTree::Insert(const uint8_t* element, bool unique)
{
    if (!cmp_.Exists() || elements_.Size() < kHeaderBytes)
        return -1;
    if (array_.count == 0 && !AppendHeader())
        return -1;
    const int32_t node = VmArray::Push(array_, elements_, element);
    if (node < 0) {
        if (array_.count == 1)
            VmArray::Clear(array_, elements_);
        return -1;
    }
    SetField(node, kParent, -1);
    SetField(node, kLeft, -1);
    SetField(node, kRight, -1);
    SetField(node, kColor, kBlack);
    int32_t parent = -1;
    bool goLeft = false;
    int32_t at = Root();
    for (int32_t budget = array_.count; at >= 0 && budget > 0; --budget) {
        const int32_t c = cmp_(Element(node), Element(at));
        if (cmp_.Broken())
            return -1;
        if (unique && c == 0) {
            SwapPayloads(at, node);
            RemoveElement(node);
            return ~at;
        }
        parent = at;
        // An equal element goes right when unique is not set, so equal values stay in insertion
        // order.
        goLeft = c < 0;
        at = goLeft ? Left(at) : Right(at);
    }
    SetField(node, kParent, parent);
    if (parent < 0)
        SetRoot(node);
    else
        SetField(parent, goLeft ? kLeft : kRight, node);
    FixAfterInsert(node);
    return node;
}

// Repairs a red node under a red parent. A red uncle is solved by recolouring and moving up to the
// grandparent; otherwise one or two rotations end the loop.
void VmSetTree::FixAfterInsert(int32_t node)
{
    SetColor(node, kRed);
    for (int32_t budget = array_.count; budget > 0 && node != Root() && Color(Parent(node)) == kRed; --budget) {
        int32_t parent = Parent(node);
        const int32_t grand = Parent(parent);
        if (grand < 0)
            break;
        const bool parentIsLeft = parent == Left(grand);
        const int32_t uncle = parentIsLeft ? Right(grand) : Left(grand);
        if (Color(uncle) == kRed) {
            SetColor(parent, kBlack);
            SetColor(uncle, kBlack);
            SetColor(grand, kRed);
            node = grand;
            continue;
        }
        if (parentIsLeft) {
            // An inner grandchild is first turned outward, because rotating grand alone would
            // leave two reds in a row.
            if (node == Right(parent)) {
                node = parent;
                RotateLeft(node);
                parent = Parent(node);
            }
            SetColor(parent, kBlack);
            SetColor(grand, kRed);
            RotateRight(grand);
        } else {
            if (node == Left(parent)) {
                node = parent;
                RotateRight(node);
                parent = Parent(node);
            }
            SetColor(parent, kBlack);
            SetColor(grand, kRed);
            RotateLeft(grand);
        }
    }
    SetColor(Root(), kBlack);
}

bool VmSetTree::Erase(int32_t node)
{
    if (!cmp_.Exists() || !IsNode(node))
        return false;
    // A node with two children gives up its successor's place instead of its own; the successor
    // has no left child, so the unlinked place has at most one child.
    const int32_t spliced = Left(node) < 0 || Right(node) < 0 ? node : Leftmost(Right(node));
    const int32_t child = Left(spliced) >= 0 ? Left(spliced) : Right(spliced);
    const int32_t parent = Parent(spliced);
    const bool splicedIsLeft = parent >= 0 && Left(parent) == spliced;
    if (child >= 0)
        SetField(child, kParent, parent);
    ReplaceChild(parent, spliced, child);
    // After the swap the value to erase sits in the unlinked place, and node holds its successor's
    // value.
    if (spliced != node)
        SwapPayloads(node, spliced);
    if (Color(spliced) == kBlack)
        FixAfterErase(child, parent, splicedIsLeft);
    // Must follow the fix-up, which still uses the old indexes, because this may move the last
    // element to another one.
    RemoveElement(spliced);
    if (array_.count == 1)
        VmArray::Clear(array_, elements_);
    return true;
}

// The textbook fix-up; node may be the empty place (-1) under parent.
void VmSetTree::FixAfterErase(int32_t node, int32_t parent, bool nodeIsLeft)
{
    for (int32_t budget = array_.count; budget > 0 && node != Root() && Color(node) == kBlack; --budget) {
        if (node >= 0) {
            parent = Parent(node);
            nodeIsLeft = Left(parent) == node;
        }
        if (parent < 0)
            break;
        int32_t sibling = nodeIsLeft ? Right(parent) : Left(parent);
        if (sibling < 0)
            break;
        // A red sibling is rotated above parent, so that the new sibling is black and a case below
        // applies.
        if (Color(sibling) == kRed) {
            SetColor(sibling, kBlack);
            SetColor(parent, kRed);
            nodeIsLeft ? RotateLeft(parent) : RotateRight(parent);
            sibling = nodeIsLeft ? Right(parent) : Left(parent);
            if (sibling < 0)
                break;
        }
        const int32_t nearChild = nodeIsLeft ? Left(sibling) : Right(sibling);
        const int32_t farChild = nodeIsLeft ? Right(sibling) : Left(sibling);
        if (Color(nearChild) == kBlack && Color(farChild) == kBlack) {
            SetColor(sibling, kRed);
            node = parent;
            continue;
        }
        if (Color(farChild) == kBlack) {
            SetColor(nearChild, kBlack);
            SetColor(sibling, kRed);
            nodeIsLeft ? RotateRight(sibling) : RotateLeft(sibling);
            sibling = nodeIsLeft ? Right(parent) : Left(parent);
        }
        SetColor(sibling, Color(parent));
        SetColor(parent, kBlack);
        SetColor(nodeIsLeft ? Right(sibling) : Left(sibling), kBlack);
        nodeIsLeft ? RotateLeft(parent) : RotateRight(parent);
        node = Root();
    }
    SetColor(node, kBlack);
}

int32_t VmSetTree::Find(const void* key) const
{
    if (!cmp_.Exists())
        return -1;
    int32_t at = Root();
    for (int32_t budget = array_.count; at >= 0 && budget > 0; --budget) {
        const int32_t c = cmp_(key, Element(at));
        if (cmp_.Broken())
            return -1;
        if (c == 0)
            return at;
        at = c < 0 ? Left(at) : Right(at);
    }
    return -1;
}

// Finds the first element not less than key: in 10, 20, 20, 30 a key of 20 gives the first 20, and
// 31 gives -1. Each candidate is remembered while the search goes left for an earlier one.
int32_t VmSetTree::LowerBound(const void* key) const
{
    if (!cmp_.Exists())
        return -1;
    int32_t found = -1;
    int32_t at = Root();
    for (int32_t budget = array_.count; at >= 0 && budget > 0; --budget) {
        const int32_t c = cmp_(key, Element(at));
        if (cmp_.Broken())
            return -1;
        if (c <= 0) {
            found = at;
            at = Left(at);
        } else {
            at = Right(at);
        }
    }
    return found;
}

// Differs from LowerBound in passing over equal elements: 20 in the same set leads to 30.
int32_t VmSetTree::UpperBound(const void* key) const
{
    if (!cmp_.Exists())
        return -1;
    int32_t found = -1;
    int32_t at = Root();
    for (int32_t budget = array_.count; at >= 0 && budget > 0; --budget) {
        const int32_t c = cmp_(key, Element(at));
        if (cmp_.Broken())
            return -1;
        if (c < 0) {
            found = at;
            at = Left(at);
        } else {
            at = Right(at);
        }
    }
    return found;
}

int32_t VmSetTree::Begin() const
{
    const int32_t root = Root();
    return root >= 0 ? Leftmost(root) : -1;
}

// Without a right subtree the successor is the first ancestor reached from its left side; climbing
// past the root gives -1, so the last node has no successor.
int32_t VmSetTree::Succ(int32_t node) const
{
    if (!IsNode(node))
        return -1;
    if (Right(node) >= 0)
        return Leftmost(Right(node));
    int32_t parent = Parent(node);
    for (int32_t budget = array_.count; parent >= 0 && node == Right(parent) && budget > 0; --budget) {
        node = parent;
        parent = Parent(parent);
    }
    return parent;
}

// Mirrors Succ, so the first node gives -1.
int32_t VmSetTree::Pred(int32_t node) const
{
    if (!IsNode(node))
        return -1;
    if (Left(node) >= 0)
        return Rightmost(Left(node));
    int32_t parent = Parent(node);
    for (int32_t budget = array_.count; parent >= 0 && node == Left(parent) && budget > 0; --budget) {
        node = parent;
        parent = Parent(parent);
    }
    return parent;
}
