/*
 * Counts the module's users so that one start and one stop bracket them all, Core coming up first
 * and going down last.
 */
#include "image/Image.h"

#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/threads/Atomic.h"

namespace Image {

namespace {

volatile int32_t g_imageUserCount = 0;

}  // namespace

void Init()
{
    if (AtomicIncrement(&g_imageUserCount) != 1)
        return;
    Core::Init(nullptr);
    BuildTables();
    RegisterColorTypes();
    LogLine::Print("Image initialized");
}

void Shutdown()
{
    // Going from 2 users to 1 stops here and leaves the module running.
    if (AtomicDecrementIfPositive(&g_imageUserCount) != 0)
        return;
    LogLine::Print("shutting down Image");
    UnregisterColorTypes();
    Core::Shutdown();
}

int32_t UserCount() { return AtomicLoad(&g_imageUserCount); }

}  // namespace Image
