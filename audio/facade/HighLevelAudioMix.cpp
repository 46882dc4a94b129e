// HighLevelAudio::MixCallback: one device request, on the mixing thread.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/HighLevelAudio.h"
#include "audio/mixer/MixTables.h"
#include "audio/playback/PlaybackDevice.h"

namespace {

int16_t SaturateDeviceValue(int32_t value) { return int16_t(std::clamp(value, -32768, 32767)); }

// The stereo accumulator in the device's channel count: the left values for
// one channel; left, right and silence for more.
void WriteDeviceFrames(int16_t* out, const int32_t* stereo, int32_t frames, int32_t channels)
{
    if (channels == 2) {
        ClampToShort(frames, 2, out, stereo);
        return;
    }
    for (int32_t i = 0; i < frames; ++i, out += channels) {
        out[0] = SaturateDeviceValue(stereo[2 * i]);
        if (channels > 1)
            out[1] = SaturateDeviceValue(stereo[2 * i + 1]);
        for (int32_t c = 2; c < channels; ++c)
            out[c] = 0;
    }
}

// Volume x stream volume, clamped, in 16.16 to the nearest integer.
int32_t MusicGainFixed(float volume, float streamVolume)
{
    const float product = volume * streamVolume;
    const float clamped = product > 0.0f ? std::min(product, 1.0f) : 0.0f;
    return int32_t(std::lround(double(clamped) * 65536.0));
}

}  // namespace

void HighLevelAudio::MixCallback(int16_t* out, int32_t frames, const PlaybackInfo* info)
{
    MutexLock lock(audioLock_);
    const int32_t channels = info->channels;
    if (frames <= 0 || channels < 1)
        return;
    deviceRate_ = info->sampleRate;
    deviceLatency_ = (info->flags & 1) && info->sampleRate > 0 ? float(frames) / float(info->sampleRate)
                                                                 : info->latency;
    if (!mixBuffer_.SetCount(2 * frames)) {
        memset(out, 0, size_t(frames) * size_t(channels) * sizeof(int16_t));
        return;
    }
    memset(mixBuffer_.items, 0, size_t(mixBuffer_.count) * sizeof(int32_t));
    mixer_.Mix(mixBuffer_.items, frames);
    CallPostMixDelegate(mixBuffer_.items, frames, sampleRate_);
    if (musicEnabled_) {
        if (modulePlayer_.Render(frames, mixBuffer_.items, 2))
            musicFramesMixed_ += uint64_t(frames);
        MixStreams(frames);
    }
    WriteDeviceFrames(out, mixBuffer_.items, frames, channels);
}

// Every stream from slot 0 until the table ends; the first music stream that
// delivers frames advances the music frame count, once per callback.
void HighLevelAudio::MixStreams(int32_t frames)
{
    if (!streamScratch_.SetCount(2 * frames))
        return;
    bool musicCounted = false;
    StreamInfo info;
    for (int32_t slot = 0;; ++slot) {
        const int32_t n = streaming_.ReadStream(slot, streamScratch_.items, frames, info);
        if (n < 0)
            break;
        const float volume = info.kind == kStreamSound ? soundVolume_ : musicVolume_;
        const int32_t gain = MusicGainFixed(volume, info.volume);
        if (info.kind == kStreamMusic && n > 0 && !musicCounted) {
            musicFramesMixed_ += uint64_t(n);
            musicCounted = true;
        }
        for (int32_t i = 0; i < 2 * n; ++i)
            mixBuffer_[i] += (int32_t(streamScratch_[i]) * gain) >> 16;
    }
}
