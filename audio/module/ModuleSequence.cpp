#include <algorithm>

#include "audio/module/ModulePlayer.h"

namespace {

constexpr uint16_t kModuleS3mOrderSkip = 254;
constexpr uint16_t kModuleS3mOrderEnd = 255;
constexpr int16_t kModuleSongStoppedCountdown = 0x7FFF;

}  // namespace

const Pattern* ModulePlayer::PatternAt(int32_t order) const
{
    int32_t number = order >= 0 && order < module_->orders.count ? module_->orders[order] : -1;
    if (number < 0 || number >= module_->patterns.count)
        number = module_->emptyPattern;
    return number >= 0 && number < module_->patterns.count ? &module_->patterns[number] : nullptr;
}

// Without an empty pattern in the module a missing one still counts its 64 rows.
int32_t ModulePlayer::PatternRows(const Pattern* pattern) const
{
    return pattern ? pattern->rowCount : kModulePatternRows;
}

void ModulePlayer::ApplyFade()
{
    if (fadeTime_ == 0.0f)
        return;
    fadeLevel_ += float(state_.samplesPerTick) / (float(state_.rate) * fadeTime_);
    fadeLevel_ = std::clamp(fadeLevel_, 0.0f, 1.0f);
    if ((fadeTime_ > 0.0f && fadeLevel_ >= 1.0f) || (fadeTime_ < 0.0f && fadeLevel_ <= 0.0f))
        fadeTime_ = 0.0f;
}

void ModulePlayer::Tick()
{
    MutexLock lock(lock_);
    ModulePlayState& s = state_;
    if (!module_ || !active_)
        return;
    ApplyFade();
    if (stopAfterFade_ && fadeLevel_ <= 0.0f) {
        active_ = stopAfterFade_ = 0;
        return;
    }
    if (autoStop_ && s.songEnded)
        return;
    if (s.speed == 0) {
        s.tickCountdown = kModuleSongStoppedCountdown;
        if (SongEnd())
            return;
    }
    const int16_t was = s.tickCountdown;
    s.tickCountdown = int16_t(s.tickCountdown - 1);
    bool first = false;
    if (was == 1 || s.tickCountdown < 0) {
        ProcessRow();
        if (autoStop_ && s.songEnded)
            return;
        s.tickCountdown = int16_t((s.patternDelay + 1) * s.speed);
        s.patternDelay = 0;
        first = true;
    } else if (s.tickCountdown == s.speed) {
        first = true;
    }
    for (int32_t c = 0; c < s.channels.count; ++c)
        TickChannel(c, first);
    if (s.globalVolumeSlide != 0 && (!first || module_->fastVolumeSlides))
        s.globalVolume = int16_t(VolumeAdd(s.globalVolume, s.globalVolumeSlide));
}

bool ModulePlayer::SongEnd()
{
    ModulePlayState& s = state_;
    s.visitedRows.ClearAll();
    {
        MutexLock clock(clockLock_);
        s.playTime = 0;
    }
    s.positionChanged = 1;
    s.songEnded = 1;
    if (autoStop_ && fadeTime_ >= 0.0f) {
        if (autoStopFade_ < 1e-5f) {
            fadeLevel_ = 0.0f;
            fadeTime_ = 0.0f;
        } else {
            fadeTime_ = -autoStopFade_;
        }
    }
    return autoStop_ != 0;
}

// The order and row the sequencer moves to. The walk over the orders is
// bounded: after one pass over the order list and the restart without a row
// (S3M lists of markers only, XM lists of 0-row patterns) it gives up.
bool ModulePlayer::FindNextRow(int32_t& order, int32_t& row, int32_t previousOrder, bool& newOrder)
{
    ModulePlayState& s = state_;
    const int32_t end = std::min(module_->songLength, module_->orders.count);
    const int32_t restart = module_->restartOrder >= 0 && module_->restartOrder < end ? module_->restartOrder : 0;
    const bool s3mMarkers = module_->format == kModuleFormatS3m;
    newOrder = previousOrder < 0;
    int32_t b = order;
    int32_t currentRow = row;
    for (int32_t steps = 0; steps <= 2 * (end + 1); ++steps) {
        if (b < 0 || b >= end) {
            b = restart;
            currentRow = -1;
            newOrder = true;
            continue;
        }
        const uint16_t entry = module_->orders[b];
        if (s3mMarkers && entry == kModuleS3mOrderSkip) {
            ++b;
            currentRow = -1;
            continue;
        }
        if (s3mMarkers && entry == kModuleS3mOrderEnd) {
            b = restart;
            currentRow = -1;
            newOrder = true;
            continue;
        }
        int32_t candidate = currentRow + 1;
        if (s.nextRowOverride >= 0) {
            candidate = s.nextRowOverride;
            s.nextRowOverride = -1;
        }
        if (candidate >= 0 && candidate < PatternRows(PatternAt(b))) {
            order = b;
            row = candidate;
            newOrder = newOrder || b != previousOrder;
            return true;
        }
        currentRow = -1;
        ++b;
    }
    return false;
}

// A new order: loop start rows cleared, the play-time counter set to the
// order's start time (or the start time recorded), and the song-end test on
// the row's place in the whole song. False when the song ended with auto-stop.
bool ModulePlayer::EnterOrder(int32_t order, int32_t row)
{
    ModulePlayState& s = state_;
    for (ModuleChannel& channel : s.channels)
        channel.loopStartRow = -1;
    {
        MutexLock clock(clockLock_);
        int64_t& start = s.orderStartTimes[order];
        if (start < 0)
            start = s.playTime;
        else
            s.playTime = start;
    }
    const int32_t songRow = s.orderStartRows[order] + row;
    if (songRow >= 0 && songRow < s.visitedRows.BitCount()) {
        if (s.visitedRows.Test(songRow))
            return !SongEnd();
        s.visitedRows.Set(songRow);
    }
    return true;
}

void ModulePlayer::ProcessRow()
{
    ModulePlayState& s = state_;
    if (s.stalled)
        return;
    if (module_->songLength <= 0 || module_->orders.count <= 0) {
        s.stalled = 1;
        SongEnd();
        return;
    }
    const bool changed = s.positionChanged != 0;
    s.positionChanged = 0;
    if (s.order < 0) {
        s.order = 0;
        s.row = -1;
    }
    // Breaks and jumps move the current order while the row is applied, so
    // the order of the row played last tells whether this one is new.
    const int32_t previousOrder = changed ? -1 : s.playedOrder;
    int32_t order = s.order;
    int32_t row = s.row;
    bool newOrder = false;
    if (!FindNextRow(order, row, previousOrder, newOrder)) {
        s.stalled = 1;
        SongEnd();
        return;
    }
    s.order = s.playedOrder = order;
    s.row = s.playedRow = row;
    if (newOrder && !EnterOrder(order, row))
        return;
    s.jumped = 0;
    s.globalVolumeSlide = 0;
    const Pattern* pattern = PatternAt(order);
    if (pattern && row < pattern->rowCount) {
        const PatternCell* cells = pattern->Row(row);
        const int32_t count = std::min(pattern->channelCount, s.channels.count);
        for (int32_t c = 0; c < count; ++c)
            StartRow(c, cells[c]);
        for (int32_t c = count; c < s.channels.count; ++c)
            StartRow(c, PatternCell());
    } else {
        for (int32_t c = 0; c < s.channels.count; ++c)
            StartRow(c, PatternCell());
    }
    if (s.jumped && !s.positionChanged && s.row < 0)
        s.positionChanged = 1;
}
