#pragma once
// AlsaPlayback: ALSA's "default" PCM device (and through it PulseAudio or
// PipeWire), with libasound loaded at run time: nothing links against it, and
// without it (or without a device that opens) the device is unavailable.
// The loop's writes block until the device wants more, so it does not sleep;
// after an underrun the stream is recovered and writing goes on.
#include "audio/playback/PacedPlayback.h"
#include "core/system/DynamicLibrary.h"

struct AlsaFunctions;

class AlsaPlayback : public PacedPlayback {
public:
    AlsaPlayback();                              // loads the library and tries the device once
    ~AlsaPlayback() override;

    // The default device's rate when it offers exactly one, else 0.
    static int32_t QueryDefaultRate();
    // The latency as the device's parameter call takes it: whole microseconds
    // in an unsigned int, truncated and clamped to its range. Negative and NaN
    // read as 0, the latency an unset PlaybackInfo holds.
    static unsigned LatencyMicroseconds(float seconds);

protected:
    bool OpenOutput(const PlaybackInfo& info) override;
    bool WriteBlock(const int16_t* samples, int32_t frames) override;
    void CloseOutput() override;
    const char* DeviceName() const override { return "AlsaPlayback"; }
    bool WriteBlocks() const override { return true; }

private:
    Ref<DynamicLibrary> library_;
    AlsaFunctions* functions_ = nullptr;         // resolved from library_
    void* pcm_ = nullptr;                        // the open PCM while started
    int32_t channels_ = 0;
};
