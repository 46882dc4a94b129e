#pragma once
// EdPolyRef: the address of a polygon in an editor map: the index of its
// group in the map's group array and its index in the group's polygon list.
// Deleting a polygon renumbers the later ones of its group, so a reference
// holds only until the group's list changes. The selection set and every
// undo action address polygons this way; the selection hashes the 8 bytes.
#include <cstdint>

struct EdPolyRef {
    int32_t group;
    int32_t poly;

    bool operator==(const EdPolyRef&) const = default;
};
static_assert(sizeof(EdPolyRef) == 8, "two 32-bit indices, no padding: the selection hashes the bytes");
