#include "engine/runtime/FoliageGenerator.h"

bool FoliageGenerator::InitPrecomputed()
{
    return false;
}
