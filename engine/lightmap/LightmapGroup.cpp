/*
 * Starts each chart with the same fixed seed and one reference.
 */
#include "engine/lightmap/LightmapGroup.h"

LightmapGroup::LightmapGroup()
{
    random.Seed(0);
    AddRef();
}
