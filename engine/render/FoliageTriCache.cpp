#include "engine/render/FoliageTriCache.h"

void FoliageTriCache::Merge(FoliageTriCache&) {}

void FoliageTriCache::Tick(float) {}
