/*
 * Turns a request for frames into calls of the bound mix and post callbacks, at full speed,
 * stretched or replaced by silence. MixCallback holds the lock over the whole request while Render
 * picks the path from the rate factor. The setters for the callbacks and the repeat count take the
 * same lock, so those change only between requests. The rate factor travels as float bits in an
 * atomic instead, so changing it does not wait for a mix in progress.
 */
#include "audio/playback/PlaybackDevice.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "audio/dsp/LinearResampler.h"
#include "core/system/Profiler.h"

namespace {

uint32_t PlaybackFloatBits(float value)
{
    uint32_t bits = 0;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

}  // namespace

PlaybackInfo PlaybackInfo::For(const char* name, int32_t rate, int32_t channels, float latency)
{
    PlaybackInfo info;
    info.name = String(name);
    info.sampleRate = rate;
    info.channels = channels;
    info.latency = latency;
    info.rateOver344 = rate / 344;
    info.rateOver2756 = rate / 2756;
    return info;
}

PlaybackDevice::PlaybackDevice() : rateFactorBits_(PlaybackFloatBits(1.0f))
{
    // A request that arrives before SetMixCallback still has something to call and yields silence.
    mixCallback_.BindMethod(this, &PlaybackDevice::FillSilence);
}

PlaybackDevice::~PlaybackDevice() = default;

void PlaybackDevice::FillSilence(int16_t* buffer, int32_t frames, const PlaybackInfo* info)
{
    memset(buffer, 0, size_t(frames) * size_t(info->channels) * sizeof(int16_t));
}

void PlaybackDevice::MixCallback(int16_t* buffer, int32_t frames, const PlaybackInfo* info)
{
    ProfileScope scope("PlaybackDevice::MixCallback");
    MutexLock lock(lock_);
    // Each pass renders into the same buffer, so the callbacks run every time but only the last
    // result remains.
    for (int32_t i = 0; i < repeatCount_; ++i)
        Render(buffer, frames, info);
}

void PlaybackDevice::Render(int16_t* buffer, int32_t frames, const PlaybackInfo* info)
{
    // Read once, so a change made meanwhile applies from the next rendering instead of splitting
    // this one.
    const float factor = GetRateFactor();
    if (factor == 1.0f) {
        mixCallback_.Invoke(buffer, frames, info);
        postCallback_.Invoke(buffer, frames, info);
    } else if (factor <= 0.0f || !PrepareResampler(info, factor)) {
        FillSilence(buffer, frames, info);
    } else {
        RenderStretched(buffer, frames, info);
    }
}

bool PlaybackDevice::PrepareResampler(const PlaybackInfo* info, float factor)
{
    if (info->sampleRate < 1 || info->channels < 1)
        return false;
    if (!resampler_)
        resampler_.reset(new LinearResampler);
    // Format and input rate reset the resampler: set only when they change.
    if (resampler_->GetChannels() != info->channels || resamplerInputRate_ != info->sampleRate) {
        resampler_->SetFormat(2, info->channels);
        resampler_->SetInputRate(info->sampleRate);
        resamplerInputRate_ = info->sampleRate;
    }
    // Slower playback needs more output frames per input frame: 44100 Hz at factor 0.75 gives
    // 58800. Very small factors would exceed int32_t and are held at its maximum.
    const double output = std::round(double(info->sampleRate) / double(factor));
    resamplerOutputRate_ = int32_t(std::min(output, double(INT32_MAX)));
    resampler_->SetOutputRate(resamplerOutputRate_);
    return true;
}

void PlaybackDevice::RenderStretched(int16_t* buffer, int32_t frames, const PlaybackInfo* info)
{
    const int32_t n = resampler_->InputFramesFor(frames);
    // With n at 0 the resampler needs no new input and Process alone fills the buffer. Otherwise
    // both callbacks work on the n unstretched frames, in the memory PrepareInput returned, before
    // Process runs.
    if (n > 0) {
        int16_t* input = reinterpret_cast<int16_t*>(resampler_->PrepareInput(n));
        if (!input) {
            FillSilence(buffer, frames, info);
            return;
        }
        mixCallback_.Invoke(input, n, info);
        postCallback_.Invoke(input, n, info);
    }
    resampler_->Process(buffer, frames);
}

void PlaybackDevice::InvokePostCallback(int16_t* buffer, int32_t frames, const PlaybackInfo* info)
{
    postCallback_.Invoke(buffer, frames, info);
}

void PlaybackDevice::SetMixCallback(const PlaybackCallback& callback)
{
    // Taking the lock waits for a running MixCallback, so no such request still uses the old
    // callback once this returns.
    MutexLock lock(lock_);
    if (callback.IsEmpty())
        mixCallback_.BindMethod(this, &PlaybackDevice::FillSilence);
    else
        mixCallback_ = callback;
}

void PlaybackDevice::SetPostCallback(const PlaybackCallback& callback)
{
    MutexLock lock(lock_);
    postCallback_ = callback;
}

PlaybackInfo PlaybackDevice::GetInfo()
{
    MutexLock lock(lock_);
    return info_;
}

void PlaybackDevice::ResetCallbacks()
{
    MutexLock lock(lock_);
    mixCallback_.BindMethod(this, &PlaybackDevice::FillSilence);
    postCallback_.Reset();
}

void PlaybackDevice::SetRepeatCount(int32_t count)
{
    MutexLock lock(lock_);
    repeatCount_ = std::max(count, 1);
}

void PlaybackDevice::SetRateFactor(float factor)
{
    // The comparison is also false for NaN, which therefore becomes 0 as negative values do; 1.5
    // becomes 1.
    const float clamped = factor > 0.0f ? std::min(factor, 1.0f) : 0.0f;
    AtomicExchange(&rateFactorBits_, PlaybackFloatBits(clamped));
}

float PlaybackDevice::GetRateFactor() const
{
    const uint32_t bits = AtomicLoad(&rateFactorBits_);
    float factor = 0;
    memcpy(&factor, &bits, sizeof(factor));
    return factor;
}

int32_t PlaybackDevice::GetResamplerOutputRate()
{
    MutexLock lock(lock_);
    return resamplerOutputRate_;
}

void PlaybackDevice::SetInfo(const PlaybackInfo& info)
{
    MutexLock lock(lock_);
    info_ = info;
}

void PlaybackDevice::ClearInfo()
{
    MutexLock lock(lock_);
    info_ = PlaybackInfo();
}
