#pragma once
// EdBspInput: what EdMap::BuildBsp hands to the map's BspTree, gathered from
// the map's polygons (EdMap::GatherBspInput, EdMapBspBuild.cpp).
#include <cstdint>

#include "core/containers/Array.h"
#include "engine/compiler/BspTree.h"
#include "engine/editor/EdPoly.h"

struct EdBspInput {
    // Every polygon of group 0, then group 1 from the first polygon after the
    // world-box faces, in order: all of them go to the leaf assignment.
    Array<EdPoly> polys;
    // Per working polygon: its index in group 0, or the group-0 count plus
    // its index in group 1.
    Array<int32_t> sourceIndices;
    // The working polygons that shape space, with their flags unchanged.
    Array<BspInputPoly> splitters;
};
