/*
 * Keeps one global user count and one global device slot for the whole process, and works only on
 * the count's edges between 0 and 1. The first Init and the last Shutdown both empty the slot, so
 * a device has to be stored after Init.
 */
#include "audio/Audio.h"

#include "audio/mixer/MixTables.h"
#include "audio/module/ModulePlayer.h"
#include "audio/playback/PlaybackDevice.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/threads/Atomic.h"

namespace Audio {

namespace {

volatile int32_t g_audioUserCount = 0;
Ref<PlaybackDevice> g_currentPlaybackDevice;

}  // namespace

void Init()
{
    if (AtomicIncrement(&g_audioUserCount) != 1)
        return;
    Core::Init(nullptr);
    BuildTables();
    ModulePlayer::BuildTables();
    g_currentPlaybackDevice.Reset();
    LogLine::Print("Audio initialized");
}

void Shutdown()
{
    if (AtomicDecrementIfPositive(&g_audioUserCount) != 0)
        return;
    LogLine::Print("shutting down Audio");
    // Before Core::Shutdown, so that a device whose last reference this was is destroyed while
    // Core is still up.
    g_currentPlaybackDevice.Reset();
    Core::Shutdown();
}

int32_t UserCount() { return AtomicLoad(&g_audioUserCount); }

Ref<PlaybackDevice>& CurrentPlaybackDevice() { return g_currentPlaybackDevice; }

void SetPlaybackRate(float factor)
{
    if (PlaybackDevice* device = g_currentPlaybackDevice.Get())
        device->SetRateFactor(factor);
}

}  // namespace Audio
