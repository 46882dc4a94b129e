#pragma once
// What the editor benchmarks share: the modules started once per process,
// and a map with its own material cache and model definitions.
#include "core/system/Core.h"
#include "engine/editor/EdMap.h"
#include "engine/objects/EngineClasses.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/ModelDefs.h"
#include "geom/Geom.h"
#include "image/Image.h"

inline void StartEditorBenchModules()
{
    static const bool started = [] {
        Core::Init(nullptr);
        Geom::Init();
        Image::Init();
        InitEngineClasses();
        return true;
    }();
    (void)started;
}

struct EditorBenchMap {
    MaterialCache cache;
    ModelDefs defs;
    EdMap map{&cache, &defs};
};
