#pragma once
// PlaybackDevice: moves mixed 16-bit PCM to an output. A back-end owns the
// output and a thread that asks for audio whenever the output needs more;
// each request goes through MixCallback, which calls the bound mix callback
// (the facade's HighLevelAudio::MixCallback) and then the post callback.
//
// Time stretch: with a rate factor below 1 a request of n frames renders only
// about n x factor frames, which a LinearResampler (16-bit, the info's
// channels, input at the info's rate, output at rate / factor) stretches to
// n: everything plays slower and lower. At factor 1 the resampler is
// bypassed; at factor 0 the request is silence and the mix callback is not
// called, so time stands still.
//
// Back-ends (audio/playback/): WavFilePlayback writes what would be heard to
// a WAV file, NullPlayback runs the same loop without output, AlsaPlayback
// plays through ALSA's default device when libasound loads at run time, and
// SilentPlayback never starts. CreatePlaybackDevice picks one.
//
// Threads: the callbacks, the repeat count and the info are guarded by the
// device lock, which MixCallback holds while the callbacks run; the rate
// factor is written without it. Start and Stop come from the host's thread:
// every Start stops first, so a second Start restarts with the new values.
#include <cstdint>
#include <memory>

#include "core/containers/Delegate.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "core/threads/Mutex.h"

class LinearResampler;

// The device's format, handed to every callback; cleared while stopped.
struct PlaybackInfo {
    String name;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    float latency = 0;                           // seconds
    int32_t rateOver344 = 0;                     // 128 at 44100 Hz
    int32_t rateOver2756 = 0;                    // 16 at 44100 Hz
    int32_t flags = 0;                           // bit 0: the latency is frames / rate of each request

    static PlaybackInfo For(const char* name, int32_t rate, int32_t channels, float latency);
};

// (buffer, frames, info): fills frames x info->channels interleaved samples.
using PlaybackCallback = Delegate<void(int16_t*, int32_t, const PlaybackInfo*)>;

class PlaybackDevice : public RefCounted {
public:
    PlaybackDevice();
    ~PlaybackDevice() override;

    // (rate, channels, latency in seconds); the base never starts.
    virtual bool Start(int32_t, int32_t, float) { return false; }
    virtual bool Stop() { return false; }
    virtual bool IsAvailable() const { return available_; }
    // One device request, on the back-end's thread (tests call it directly).
    virtual void MixCallback(int16_t* buffer, int32_t frames, const PlaybackInfo* info);
    virtual void InvokePostCallback(int16_t* buffer, int32_t frames, const PlaybackInfo* info);
    // An empty delegate binds FillSilence again.
    virtual void SetMixCallback(const PlaybackCallback& callback);
    virtual void SetPostCallback(const PlaybackCallback& callback);
    virtual PlaybackInfo GetInfo();

    void ResetCallbacks();                       // FillSilence and an empty post callback
    void SetRepeatCount(int32_t count);          // renderings per request (the last one plays); at least 1
    void SetRateFactor(float factor);            // clamped to 0..1
    float GetRateFactor() const;
    int32_t GetResamplerOutputRate();            // 0 until the resampler is made

protected:
    void SetInfo(const PlaybackInfo& info);
    void ClearInfo();

    bool available_ = false;

private:
    void FillSilence(int16_t* buffer, int32_t frames, const PlaybackInfo* info);
    void Render(int16_t* buffer, int32_t frames, const PlaybackInfo* info);   // lock held
    void RenderStretched(int16_t* buffer, int32_t frames, const PlaybackInfo* info);
    bool PrepareResampler(const PlaybackInfo* info, float factor);

    PlaybackCallback mixCallback_;
    PlaybackCallback postCallback_;
    Mutex lock_;
    PlaybackInfo info_;
    int32_t repeatCount_ = 1;
    volatile uint32_t rateFactorBits_;           // a float's bits, so one store publishes it
    std::unique_ptr<LinearResampler> resampler_; // made on the first stretched request
    int32_t resamplerInputRate_ = 0;
    int32_t resamplerOutputRate_ = 0;
};

// Never starts: the device of last resort.
class SilentPlayback : public PlaybackDevice {
};

// Fills out with the first device that reports available: WavFilePlayback
// when s_output_wav names a file, then AlsaPlayback, then NullPlayback;
// SilentPlayback only when a construction fails.
void CreatePlaybackDevice(Ref<PlaybackDevice>& out);
// The default output's rate limited to low .. max(low, high), else low.
int32_t GetDefaultDeviceRate(int32_t low, int32_t high);
