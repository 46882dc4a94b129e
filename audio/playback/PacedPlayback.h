#pragma once
// PacedPlayback: the output loop of the devices that write blocks: a thread
// "audio mixing" asks MixCallback for frames-per-request frames (latency x
// rate, truncated), hands them to the back-end's WriteBlock and then sleeps
// to the next deadline on the monotonic clock, unless the back-end's write
// itself blocks until the output wants more (ALSA).
//
// Fast mode, for tests: the loop does not sleep and ends by itself after a
// given number of frames; a Stop meanwhile waits for it to get there.
//
// NullPlayback is the loop with no output at all.
#include <cstdint>

#include "audio/playback/PlaybackDevice.h"
#include "core/containers/Array.h"
#include "core/threads/Thread.h"

class PacedPlayback : public PlaybackDevice {
public:
    ~PacedPlayback() override;                   // the subclass stops first; this only checks

    bool Start(int32_t rate, int32_t channels, float latencySeconds) override;
    bool Stop() override;

    // Frames the next starts render without sleeping before the loop ends;
    // 0 (the default) runs paced until Stop.
    void SetFastMode(int64_t frames) { fastFrames_ = frames; }
    int64_t GetFramesRendered() const { return AtomicLoad(&framesRendered_); }
    int32_t GetFramesPerRequest() const { return framesPerRequest_; }

protected:
    // The back-end's output, opened by Start after the info is set.
    virtual bool OpenOutput(const PlaybackInfo& info) = 0;
    virtual bool WriteBlock(const int16_t* samples, int32_t frames) = 0;
    virtual void CloseOutput() = 0;
    virtual const char* DeviceName() const = 0;
    virtual bool WriteBlocks() const { return false; }   // true: WriteBlock waits for the output

private:
    void RunLoop();                              // the thread's body
    void SleepUntil(uint64_t deadline);

    Ref<Thread> thread_;
    Array<int16_t> block_;
    int64_t fastFrames_ = 0;
    int64_t fastLimit_ = 0;                      // of the running loop
    int32_t framesPerRequest_ = 0;
    volatile int32_t framesRendered_ = 0;
    bool outputOpen_ = false;
};

class NullPlayback : public PacedPlayback {
public:
    NullPlayback() { available_ = true; }
    ~NullPlayback() override { Stop(); }

protected:
    bool OpenOutput(const PlaybackInfo&) override { return true; }
    bool WriteBlock(const int16_t*, int32_t) override { return true; }
    void CloseOutput() override {}
    const char* DeviceName() const override { return "NullPlayback"; }
};
