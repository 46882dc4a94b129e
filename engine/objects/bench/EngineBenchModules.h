#pragma once
// The modules an engine benchmark runs on, started once for the whole
// benchmark process (the engine classes need Core, Geom and Image).
#include "core/system/Core.h"
#include "engine/objects/EngineClasses.h"
#include "geom/Geom.h"
#include "image/Image.h"

inline void StartEngineBenchModules()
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
