#pragma once
// What the editor benchmarks share: the modules started once per process,
// and a map with its own material cache and model definitions.
#include "engine/editor/EdMap.h"
#include "engine/model/ModelDefs.h"
#include "engine/objects/bench/EngineBenchModules.h"
#include "engine/resources/MaterialCache.h"

inline void StartEditorBenchModules() { StartEngineBenchModules(); }

struct EditorBenchMap {
    MaterialCache cache;
    ModelDefs defs;
    EdMap map{&cache, &defs};
};
