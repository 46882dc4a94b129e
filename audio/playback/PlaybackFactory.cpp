// CreatePlaybackDevice and GetDefaultDeviceRate: the choice of output.
#include <algorithm>

#include "audio/playback/AlsaPlayback.h"
#include "audio/playback/PlaybackDevice.h"
#include "audio/playback/WavFilePlayback.h"
#include "core/system/CVarTable.h"

namespace {

// Each candidate replaces (and so releases) the one before it.
template <typename Device, typename... Arguments>
bool TryPlaybackDevice(Ref<PlaybackDevice>& out, Arguments&&... arguments)
{
    out = Ref<PlaybackDevice>(new Device(arguments...));
    return out && out->IsAvailable();
}

}  // namespace

void CreatePlaybackDevice(Ref<PlaybackDevice>& out)
{
    // s_no_wasapi names an output this system does not have: read by nothing.
    if (!CVars::s_output_wav.value.IsEmpty() && TryPlaybackDevice<WavFilePlayback>(out, CVars::s_output_wav.value))
        return;
    if (TryPlaybackDevice<AlsaPlayback>(out))
        return;
    if (TryPlaybackDevice<NullPlayback>(out))
        return;
    out = Ref<PlaybackDevice>(new SilentPlayback);
}

int32_t GetDefaultDeviceRate(int32_t low, int32_t high)
{
    const int32_t rate = AlsaPlayback::QueryDefaultRate();
    return rate > 0 ? std::clamp(rate, low, std::max(low, high)) : low;
}
