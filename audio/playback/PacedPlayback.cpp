/*
 * Feeds an output that takes its audio block by block. Start checks the request, sizes one block,
 * publishes the info, opens the back-end and launches the thread. RunLoop then mixes into that
 * block and writes it out until a stop is requested, a write fails or the fast limit is reached.
 * Stop takes this down in reverse and also cleans up when the thread cannot be started.
 */
#include "audio/playback/PacedPlayback.h"

#include <algorithm>

#include "core/system/Timer.h"
#include "core/threads/Thread.h"

namespace {

// Channels a device takes: the WAV header's limit is far above any output.
constexpr int32_t kPacedMaxChannels = 8;

}  // namespace

PacedPlayback::~PacedPlayback() = default;

bool PacedPlayback::Start(int32_t rate, int32_t channels, float latencySeconds)
{
    Stop();
    if (!IsAvailable() || rate < 1 || channels < 1 || channels > kPacedMaxChannels || !(latencySeconds > 0.0f))
        return false;
    // 0.25 s at 48000 Hz gives 12000 frames. A block is held between one frame and one second, and
    // the latency in the info is recomputed from this count.
    framesPerRequest_ = std::max(int32_t(std::min(double(latencySeconds) * rate, double(rate))), 1);
    PlaybackInfo info = PlaybackInfo::For(DeviceName(), rate, channels, float(framesPerRequest_) / float(rate));
    if (!block_.SetCount(framesPerRequest_ * channels))
        return false;
    SetInfo(info);
    if (!OpenOutput(info)) {
        ClearInfo();
        return false;
    }
    outputOpen_ = true;
    fastLimit_ = fastFrames_;
    AtomicStore(&framesRendered_, 0);
    thread_ = Ref<Thread>(new Thread);
    thread_->SetName(String("audio mixing"));
    thread_->SetBody(Thread::Body::FromMethod(this, &PacedPlayback::RunLoop));
    if (!thread_->Start()) {
        // Dropping the thread first keeps Stop from joining one that never ran.
        thread_.Reset();
        Stop();
        return false;
    }
    thread_->SetPriority(1);                     // refused without privileges: plays at normal priority
    return true;
}

bool PacedPlayback::Stop()
{
    // The loop writes to the output, so it must have ended before CloseOutput.
    if (thread_) {
        thread_->Join();
        thread_.Reset();
    }
    if (outputOpen_) {
        CloseOutput();
        outputOpen_ = false;
    }
    ClearInfo();
    return true;
}

void PacedPlayback::RunLoop()
{
    const PlaybackInfo info = GetInfo();
    const bool fast = fastLimit_ > 0;
    const uint64_t frequency = Timer::Frequency();
    const uint64_t start = Timer::Ticks();
    int64_t rendered = 0;
    while (fast ? rendered < fastLimit_ : !thread_->IsStopRequested()) {
        const int32_t frames = fast ? int32_t(std::min<int64_t>(framesPerRequest_, fastLimit_ - rendered))
                                    : framesPerRequest_;
        MixCallback(block_.items, frames, &info);
        if (!WriteBlock(block_.items, frames))
            break;
        rendered += frames;
        AtomicStore(&framesRendered_, int32_t(std::min<int64_t>(rendered, INT32_MAX)));
        // Deadlines count from the start, not from the last wake-up, so sleep errors do not add
        // up: at 48000 Hz, 96000 frames are due after two seconds.
        if (!fast && !WriteBlocks())
            SleepUntil(start + uint64_t(rendered) * frequency / uint64_t(info.sampleRate));
    }
}

void PacedPlayback::SleepUntil(uint64_t deadline)
{
    const uint64_t now = Timer::Ticks();
    // A loop that is late skips the sleep and so catches up.
    if (now >= deadline)
        return;
    const uint64_t milliseconds = (deadline - now) * 1000 / Timer::Frequency();
    Thread::Sleep(uint32_t(std::max<uint64_t>(milliseconds, 1)));
}
