/*
 * Brings the geometry module up and down around one atomic user count, so nested users share a
 * single start.
 */
#include "geom/Geom.h"

#include "core/threads/Atomic.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "geom/Morton.h"

namespace Geom {

namespace {

volatile int32_t g_userCount = 0;

}  // namespace

void Init()
{
    if (AtomicIncrement(&g_userCount) != 1)
        return;
    // Core has to be up before RegisterGeomTypes, which fetches the class registry.
    Core::Init(nullptr);
    InitMortonTable();
    RegisterGeomTypes();
    LogLine::Print("Geom initialized");
}

void Shutdown()
{
    if (AtomicDecrementIfPositive(&g_userCount) != 0)
        return;
    LogLine::Print("shutting down Geom");
    UnregisterGeomTypes();
    Core::Shutdown();
}

int32_t UserCount() { return AtomicLoad(&g_userCount); }

}  // namespace Geom
