#pragma once
// The audio module's start-up and shut-down, and the slot of the output
// device.
//
// Reference-counted like Core and Image: only the Init that raises the count
// from 0 to 1 starts Core, builds the mixer's and the module player's tables
// and logs "Audio initialized"; only the Shutdown that brings it back to 0
// logs "shutting down Audio", releases the device held in
// CurrentPlaybackDevice and releases Core. A Shutdown without a matching Init
// is ignored. Both run on the main thread.
//
// The host puts the device it created into CurrentPlaybackDevice (one
// counted reference) between Init and Shutdown.
#include <cstdint>

#include "core/object/RefCounted.h"

class PlaybackDevice;

namespace Audio {

void Init();
void Shutdown();
int32_t UserCount();

Ref<PlaybackDevice>& CurrentPlaybackDevice();
// The rate factor of the current device (slow motion lowers the pitch of
// everything it plays); nothing without a device.
void SetPlaybackRate(float factor);

}  // namespace Audio
