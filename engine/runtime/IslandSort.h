#pragma once
// SortIslandsBySize: the order in which the physics step hands out its
// islands, largest first, so that the largest start first and the small
// ones fill the gaps between them.
#include <cstdint>

#include "core/containers/Array.h"

namespace Engine {
class PhysActor;
}

using IslandMembers = Array<Engine::PhysActor*>;

// indices[first .. last] (inclusive) ordered by the member count of the
// island each names, descending; equal counts in no particular order. Core's
// QuickSort, whose range stack is bounded for any count.
void SortIslandsBySize(Array<int32_t>& indices, int32_t first, int32_t last, const Array<IslandMembers>& islands);
