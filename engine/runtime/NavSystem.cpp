/*
 * Stores the map pointer the navigation queries read, without owning it.
 */
#include "engine/runtime/NavSystem.h"

void NavSystem::SetMap(MapFile* newMap)
{
    map = newMap;
}
