#include "audio/Audio.h"

#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/threads/Atomic.h"

namespace Audio {

namespace {

volatile int32_t g_audioUserCount = 0;

}  // namespace

void Init()
{
    if (AtomicIncrement(&g_audioUserCount) != 1)
        return;
    Core::Init(nullptr);
    LogLine::Print("Audio initialized");
}

void Shutdown()
{
    if (AtomicDecrementIfPositive(&g_audioUserCount) != 0)
        return;
    LogLine::Print("shutting down Audio");
    Core::Shutdown();
}

int32_t UserCount() { return AtomicLoad(&g_audioUserCount); }

}  // namespace Audio
