#include "geom/Geom.h"

#include "core/Atomic.h"
#include "core/Core.h"
#include "core/Log.h"
#include "geom/Morton.h"

namespace Geom {

namespace {

volatile int32_t g_userCount = 0;

// A shut-down without a start-up is ignored: driving the count negative
// would keep the next start-up from doing anything.
int32_t RemoveUser()
{
    int32_t count = AtomicLoad(&g_userCount);
    for (;;) {
        if (count <= 0)
            return -1;
        const int32_t seen = AtomicCompareExchange(&g_userCount, count - 1, count);
        if (seen == count)
            return count - 1;
        count = seen;
    }
}

}  // namespace

void Init()
{
    if (AtomicIncrement(&g_userCount) != 1)
        return;
    Core::Init(nullptr);
    InitMortonTable();
    RegisterGeomTypes();
    LogLine::Print("Geom initialized");
}

void Shutdown()
{
    if (RemoveUser() != 0)
        return;
    LogLine::Print("shutting down Geom");
    UnregisterGeomTypes();
    Core::Shutdown();
}

int32_t UserCount() { return AtomicLoad(&g_userCount); }

}  // namespace Geom
