/*
 * Controls a module player and hands out its sound. Render drains the tick buffer and calls
 * ProduceTick whenever it is empty; ProduceTick runs the sequencer and then the mixer, while
 * Advance runs the sequencer alone. lock_ guards the player and is taken again by nested calls
 * such as RenderToShort to Render, so it must be re-entrant. clockLock_ guards the play time and
 * the rate it is divided by, and where both are needed it is taken after lock_. Methods ending in
 * Locked, and SetPosition, expect lock_ to be held.
 */
#include "audio/module/ModulePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/mixer/MixTables.h"

namespace {

constexpr float kModuleFadeEpsilon = 1e-5f;
constexpr int32_t kModuleWorkFrames = 1024;      // RenderToShort's block

}  // namespace

ModulePlayer::ModulePlayer()
{
    BuildTables();
    workBuffer_.Resize(kModuleWorkFrames * 2);
    // Rate 0 differs from any accepted rate, so SetSampleRate cannot return early and does size
    // the buffers.
    state_.rate = 0;
    SetSampleRate(44100);
}

// The longest tick (tempo 1) fits the tick buffer, so no write leaves it.
bool ModulePlayer::ResizeBuffers()
{
    // A tick is rate * 5 / (tempo * 2) frames, so tempo 1 at 44100 needs 110250 stereo frames. The
    // tail buffer has room for two stereo tails: the one being mixed and the one from the tick
    // before.
    const int32_t longestTick = std::max(state_.rate * 5 / 2, 1);
    if (!tickBuffer_.Resize(longestTick * 2) || !tailBuffer_.Resize(std::max(state_.tailLength, 1) * 4))
        return false;
    tickBuffer_.Fill(0);
    tailBuffer_.Fill(0);
    tickRead_ = tickEnd_ = 0;
    return true;
}

void ModulePlayer::SetSamplesPerTick()
{
    // At 44100 and tempo 125 this is 220500 / 250 = 882 frames. It never drops below 1, because a
    // tick of no frames would keep Render and Advance looping for ever.
    state_.samplesPerTick = std::max(state_.rate * 5 / (std::max<int32_t>(state_.tempo, 1) * 2), 1);
}

bool ModulePlayer::SetSampleRate(int32_t rate)
{
    if (rate <= 0 || rate > kModuleMaxSampleRate)
        return false;
    MutexLock lock(lock_);
    if (rate == state_.rate)
        return true;
    {
        // Play time is counted in frames, so the old count means nothing at the new rate; both
        // change under one lock so that GetPlayTime never sees a mixed pair.
        MutexLock clock(clockLock_);
        state_.playTime = 0;
        state_.rate = rate;
    }
    state_.orderStartTimes.Fill(-1);
    SetSamplesPerTick();
    // At 44100 the tail is 216 frames, half of the 432 in a tick at the top tempo of 255, so a
    // blend fits in the shortest tick. It must be set before ResizeBuffers, which sizes the tail
    // buffer from it.
    state_.tailLength = rate * 5 / 1020;
    return ResizeBuffers();
}

bool ModulePlayer::SetModule(ModuleData* module)
{
    MutexLock lock(lock_);
    return SetModuleLocked(module);
}

bool ModulePlayer::SetModuleLocked(ModuleData* module)
{
    if (module && module->format == kModuleFormatNone)
        return false;
    // The song counts as ended until ResetLocked clears this at the very end; with a null module
    // it stays ended.
    state_.songEnded = 1;
    tickBuffer_.Fill(0);
    tailBuffer_.Fill(0);
    tickRead_ = tickEnd_ = 0;
    module_ = module;
    state_.orderStartRows.Clear();
    state_.orderStartTimes.Clear();
    state_.totalRows = 0;
    if (!module) {
        state_.channels.Clear();
        state_.visitedRows.Resize(0);
        return true;
    }
    // Gives every order its first row in a count running over the whole song, so a row can be
    // marked as visited by one index. An order without rows still takes one: lengths 64, 0 and 32
    // start at 0, 64 and 65, with 97 in total.
    for (int32_t order = 0; order < module->orders.count; ++order) {
        state_.orderStartRows.Add(state_.totalRows);
        state_.totalRows += std::max(PatternRows(PatternAt(order)), 1);
    }
    state_.visitedRows.Resize(0);
    state_.visitedRows.Resize(state_.totalRows);
    state_.orderStartTimes.Resize(module->orders.count, int64_t(-1));
    ResetLocked();
    return true;
}

bool ModulePlayer::SetModuleCopy(const ModuleData& module)
{
    // The local reference keeps the copy alive until the player holds its own, and frees it if the
    // copy or SetModule fails.
    Ref<ModuleData> copy(new ModuleData);
    if (!copy->CopyFrom(module))
        return false;
    return SetModule(copy.Get());
}

void ModulePlayer::Restart()
{
    MutexLock lock(lock_);
    SetModuleLocked(module_.Get());
}

void ModulePlayer::Reset()
{
    MutexLock lock(lock_);
    ResetLocked();
}

void ModulePlayer::ResetLocked()
{
    if (!module_)
        return;
    ModulePlayState& s = state_;
    s.channels.Resize(module_->channelCount);
    for (ModuleChannel& channel : s.channels)
        channel.Reset();
    s.speed = 6;
    s.tempo = 125;
    s.globalVolume = 255;
    s.globalVolumeSlide = 0;
    s.row = -1;
    s.order = -1;
    s.playedOrder = s.playedRow = -1;
    s.loopRow = 0;
    s.nextRowOverride = -1;
    s.tickCountdown = 0;
    s.patternDelay = 0;
    s.framesLeftInTick = 0;
    s.jumped = 0;
    s.stalled = 0;
    s.orderStartTimes.Fill(-1);
    s.visitedRows.ClearAll();
    for (int32_t i = 0; i < s.channels.count; ++i) {
        ModuleChannel& channel = s.channels[i];
        channel.volume = 0;
        channel.panning = i < module_->channelPanning.count ? module_->channelPanning[i] : 128;
        // SetInstrument runs with note 48 standing in as the last note; afterwards -1 says that
        // none has been played.
        channel.lastNote = 48;
        const int32_t initial = i < module_->channelInstruments.count ? module_->channelInstruments[i] : -1;
        SetInstrument(i, initial == kModuleNoInstrument ? -1 : initial);
        channel.lastNote = -1;
        channel.displayedVolume = uint8_t(std::clamp(channel.volume + channel.tremoloDelta, 0, 255));
        channel.displayedPanning = uint8_t(channel.panning);
    }
    // The module's own values replace the defaults set above. The tempo must be in place before
    // SetSamplesPerTick reads it.
    s.speed = module_->initialSpeed;
    s.tempo = std::max<uint8_t>(module_->initialTempo, 1);
    SetSamplesPerTick();
    s.globalVolume = module_->initialGlobalVolume;
    {
        MutexLock clock(clockLock_);
        s.playTime = 0;
    }
    s.positionChanged = 1;
    s.songEnded = 0;
}

void ModulePlayer::Play(float fadeSeconds)
{
    MutexLock lock(lock_);
    active_ = 1;
    // Cancels a stop still waiting for its fade. A fade starts from the current level, so Play
    // during a fade-out rises from where that had got to.
    stopAfterFade_ = 0;
    if (std::fabs(fadeSeconds) < kModuleFadeEpsilon) {
        fadeLevel_ = 1.0f;
        fadeTime_ = 0.0f;
    } else {
        fadeTime_ = fadeSeconds;
    }
}

void ModulePlayer::Stop(float fadeSeconds)
{
    MutexLock lock(lock_);
    stopAfterFade_ = 1;
    if (std::fabs(fadeSeconds) < kModuleFadeEpsilon) {
        fadeLevel_ = 0.0f;
        fadeTime_ = 0.0f;
    } else {
        // The sign of fadeTime_ is the direction: positive rises, negative falls, and 0 means no
        // fade is running.
        fadeTime_ = -fadeSeconds;
    }
    // At level 0 there is nothing left to fade, so the player goes inactive now instead of waiting
    // for a fade to end.
    if (fadeLevel_ == 0.0f)
        active_ = stopAfterFade_ = 0;
}

void ModulePlayer::FadeIn(float seconds)
{
    MutexLock lock(lock_);
    if (std::fabs(seconds) < kModuleFadeEpsilon) {
        fadeLevel_ = 1.0f;
        fadeTime_ = 0.0f;
    } else {
        fadeTime_ = seconds;
    }
}

// Unlike Stop, this leaves active_ and stopAfterFade_ alone, so the player stays active at level
// 0.
void ModulePlayer::FadeOut(float seconds)
{
    MutexLock lock(lock_);
    if (std::fabs(seconds) < kModuleFadeEpsilon) {
        fadeLevel_ = 0.0f;
        fadeTime_ = 0.0f;
    } else {
        fadeTime_ = -seconds;
    }
}

bool ModulePlayer::IsActive() const { MutexLock lock(lock_); return active_ != 0; }
bool ModulePlayer::IsFading() const { MutexLock lock(lock_); return fadeTime_ != 0.0f; }
float ModulePlayer::GetFadeLevel() const { MutexLock lock(lock_); return fadeLevel_; }
bool ModulePlayer::IsFinished() const { MutexLock lock(lock_); return state_.songEnded != 0; }
String ModulePlayer::GetTitle() const { MutexLock lock(lock_); return module_ ? module_->title : String(); }
ModuleData* ModulePlayer::GetModule() const { MutexLock lock(lock_); return module_.Get(); }
float ModulePlayer::GetVolume() const { MutexLock lock(lock_); return volume_; }
// Any value is stored as it is; MixChannels limits the product with the fade level and turns NaN
// into silence.
void ModulePlayer::SetVolume(float volume) { MutexLock lock(lock_); volume_ = volume; }
float ModulePlayer::GetAmplification() const { MutexLock lock(lock_); return float(amplification_) / 256.0f; }
int32_t ModulePlayer::GetAmplificationWord() const { MutexLock lock(lock_); return amplification_; }

void ModulePlayer::SetAmplification(float amplification)
{
    MutexLock lock(lock_);
    // Kept in 256ths and never above 1, so it can only lower the output: 0.5 becomes 128. NaN is
    // caught first because clamp lets it through.
    const float clamped = std::isnan(amplification) ? 0.0f : std::clamp(amplification, 0.0f, 1.0f);
    amplification_ = int32_t(std::lround(clamped * 256.0f));
}

void ModulePlayer::SetAutoStop(bool enable, float fadeSeconds)
{
    MutexLock lock(lock_);
    autoStop_ = enable ? 1 : 0;
    autoStopFade_ = fadeSeconds;
}

bool ModulePlayer::IsS3m() const { MutexLock lock(lock_); return Mode() == kModuleModeS3m; }
bool ModulePlayer::IsXm() const { MutexLock lock(lock_); return Mode() == kModuleModeXm; }

void ModulePlayer::SetPosition(int32_t order, bool reset)
{
    // The reset has to come first, since it sets the order back to -1. Without it the channels
    // keep their notes and effects across the move.
    if (reset)
        ResetLocked();
    state_.positionChanged = 1;
    state_.tickCountdown = 0;
    state_.row = -1;
    state_.order = order;
    state_.stalled = 0;
}

bool ModulePlayer::SetOrder(int32_t order, bool reset)
{
    MutexLock lock(lock_);
    {
        MutexLock clock(clockLock_);
        state_.playTime = 0;
    }
    // Both limits apply, as the song length and the number of stored orders may differ.
    if (!module_ || order < 0 || order >= std::min(module_->songLength, module_->orders.count))
        return false;
    SetPosition(order, reset);
    return true;
}

bool ModulePlayer::PlaySubsong(int32_t number, bool reset)
{
    MutexLock lock(lock_);
    if (!module_ || number < 0 || number >= module_->subsongs.count)
        return false;
    {
        MutexLock clock(clockLock_);
        state_.playTime = 0;
    }
    const int32_t order = module_->subsongs[number].startOrder;
    if (order < 0 || order >= std::min(module_->songLength, module_->orders.count))
        return false;
    SetPosition(order, reset);
    return true;
}

double ModulePlayer::GetPlayTime() const
{
    // Takes only the clock lock, so asking for the time does not wait for a render in progress.
    MutexLock clock(clockLock_);
    return state_.rate > 0 ? double(state_.playTime) / state_.rate : 0.0;
}

void ModulePlayer::ResetPlayTime()
{
    MutexLock clock(clockLock_);
    state_.playTime = 0;
}

void ModulePlayer::SetChannelVolume(int32_t channel, int32_t volume)
{
    MutexLock lock(lock_);
    if (channel >= 0 && channel < state_.channels.count)
        state_.channels[channel].volume = int16_t(std::clamp(volume, 0, 255));
}

void ModulePlayer::SetChannelPanning(int32_t channel, int32_t panning)
{
    MutexLock lock(lock_);
    if (channel >= 0 && channel < state_.channels.count)
        state_.channels[channel].panning = int16_t(std::clamp(panning, 0, 255));
}

void ModulePlayer::SetSpeed(int32_t ticks)
{
    MutexLock lock(lock_);
    state_.speed = uint8_t(std::clamp(ticks, 1, 255));
}

void ModulePlayer::SetTempo(int32_t bpm)
{
    MutexLock lock(lock_);
    // The lower limit of 1 is what the tick buffer is sized for. A tick already mixed keeps its
    // old length.
    state_.tempo = uint8_t(std::clamp(bpm, 1, 255));
    SetSamplesPerTick();
}

void ModulePlayer::TriggerNote(int32_t channel)
{
    MutexLock lock(lock_);
    if (module_ && channel >= 0 && channel < state_.channels.count)
        TriggerCell(channel, true);
}

void ModulePlayer::KeyOff(int32_t channel)
{
    MutexLock lock(lock_);
    if (channel >= 0 && channel < state_.channels.count)
        KeyOffChannel(state_.channels[channel]);
}

ModuleChannel ModulePlayer::GetChannel(int32_t channel) const
{
    MutexLock lock(lock_);
    return channel >= 0 && channel < state_.channels.count ? state_.channels[channel] : ModuleChannel();
}

ModulePlayState ModulePlayer::GetPlayState() const
{
    MutexLock lock(lock_);
    // The copy includes the play time, so it needs the clock lock too, in the usual order.
    MutexLock clock(clockLock_);
    return state_;
}

int32_t ModulePlayer::GetBufferedFrames() const { MutexLock lock(lock_); return (tickEnd_ - tickRead_) / 2; }
int32_t ModulePlayer::GetSamplesPerTick() const { MutexLock lock(lock_); return state_.samplesPerTick; }
int32_t ModulePlayer::GetTailLength() const { MutexLock lock(lock_); return state_.tailLength; }

// One tick into the tick buffer: the sequencer and effects, then every channel.
void ModulePlayer::ProduceTick()
{
    // The first half of the tail buffer holds what the last tick mixed past its end. It moves to
    // the second half, where MixChannels reads it, and the first half is cleared because the
    // channels add into it.
    const int32_t tailEntries = state_.tailLength * 2;
    std::memcpy(tailBuffer_.items + tailEntries, tailBuffer_.items, size_t(tailEntries) * sizeof(int32_t));
    std::memset(tailBuffer_.items, 0, size_t(tailEntries) * sizeof(int32_t));
    for (ModuleChannel& channel : state_.channels) {
        channel.displayedVolume = uint8_t(std::clamp(channel.volume + channel.tremoloDelta, 0, 255));
        channel.displayedPanning = uint8_t(std::clamp<int32_t>(channel.panning, 0, 255));
    }
    Tick();
    // Read after Tick, so a tempo change made there already sets the length of this tick.
    const int32_t frames = state_.samplesPerTick;
    std::memset(tickBuffer_.items, 0, size_t(frames) * 2 * sizeof(int32_t));
    MixChannels(frames, tailEntries, false);
}

bool ModulePlayer::Render(int32_t frames, int32_t* accumulator, int32_t channels)
{
    MutexLock lock(lock_);
    if (channels != 2 || !module_ || !accumulator)
        return false;
    int64_t rendered = 0;
    int32_t done = 0;
    // Adds to the accumulator, which the caller must have cleared or filled. What is left of a
    // tick waits for the next call: 1000 frames at 882 per tick take one whole tick and 118 frames
    // of a second, leaving 764.
    while (done < frames) {
        if (tickRead_ >= tickEnd_) {
            ProduceTick();
            // Play time grows by whole ticks as they are produced, not by frames handed out, and
            // stands still while the player is inactive.
            rendered += active_ ? state_.samplesPerTick : 0;
        }
        const int32_t take = std::min((tickEnd_ - tickRead_) / 2, frames - done);
        const int32_t* in = tickBuffer_.items + tickRead_;
        int32_t* out = accumulator + 2 * done;
        for (int32_t i = 0; i < take * 2; ++i)
            out[i] += in[i];
        tickRead_ += take * 2;
        done += take;
    }
    MutexLock clock(clockLock_);
    state_.playTime += rendered;
    return true;
}

void ModulePlayer::RenderToShort(int16_t* out, int32_t frames, int32_t channels)
{
    if (!out || frames <= 0)
        return;
    if (channels != 2) {
        std::memset(out, 0, size_t(frames) * size_t(std::max(channels, 0)) * sizeof(int16_t));
        return;
    }
    // Held across all blocks, so no other thread can change the player between them; 2500 frames
    // are made as 1024, 1024 and 452.
    MutexLock lock(lock_);
    for (int32_t done = 0; done < frames;) {
        const int32_t block = std::min(frames - done, kModuleWorkFrames);
        // Render adds to the buffer, so it must start from zero; without a module Render does
        // nothing and the block comes out silent.
        std::memset(workBuffer_.items, 0, size_t(block) * 2 * sizeof(int32_t));
        Render(block, workBuffer_.items, 2);
        ClampToShort(block, 2, out + 2 * done, workBuffer_.items);
        done += block;
    }
}

void ModulePlayer::Advance(int32_t frames)
{
    MutexLock lock(lock_);
    if (!module_)
        return;
    // Runs the ticks that fall within the frames without mixing. framesLeftInTick carries the
    // remainder to the next call, separately from the tick buffer that Render drains.
    for (int32_t left = frames; left > 0;) {
        if (state_.framesLeftInTick <= 0) {
            Tick();
            state_.framesLeftInTick = state_.samplesPerTick;
        }
        const int32_t step = std::min(left, state_.framesLeftInTick);
        state_.framesLeftInTick -= step;
        left -= step;
    }
}
