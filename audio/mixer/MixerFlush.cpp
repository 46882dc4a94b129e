// The start of every block: the pending batch of commands applied to its
// sources (SoftwareMixer::FlushInternal), with the mix lock held.
#include <algorithm>
#include <utility>

#include "audio/mixer/MixerLocks.h"
#include "audio/mixer/SoftwareMixer.h"
#include "core/system/Profiler.h"

void SoftwareMixer::FlushInternal()
{
    ProfileScope scope("SoftwareMixer::FlushInternal", 3);
    {
        // Setters called from now on fill the other batch.
        MixQueueLockScope queue(queueLock_);
        std::swap(current_, pending_);
    }
    ApplyBatch(*pending_);
    // No source of the batch can be destroyed meanwhile: that takes the mix lock.
    for (MixSource* source : pending_->sources)
        if (source)
            source->Publish();
    pending_->Clear();
}

void SoftwareMixer::ApplyBatch(MixCommandBuffer& batch)
{
    MixSource* selected = nullptr;
    const int32_t* command = batch.commands.begin();
    const int32_t* end = batch.commands.end();
    while (command < end) {
        const MixCommandCode code = MixCommandCode(command[0]);
        if (code == kMixSelect)
            selected = batch.sources[command[1]];
        else if (selected)
            ApplyCommand(*selected, code, command + 1, batch);
        command += 1 + kMixCommandOperands[code];
    }
}

void SoftwareMixer::ApplyCommand(MixSource& source, MixCommandCode code, const int32_t* operands,
                                 MixCommandBuffer& batch)
{
    const bool wasAudible = source.IsAudible();
    MixVoiceState& state = source.state_;
    switch (code) {
    case kMixSetSample:
        source.sample_ = batch.samples[operands[0]];
        UpdateStep(source);
        break;
    case kMixSetVolume:
        source.volume_ = state.volume = uint32_t(operands[0]);
        break;
    case kMixSetPan:
        source.pan_ = state.pan = uint32_t(operands[0]);
        break;
    case kMixSetPitch:
        source.pitch_ = uint32_t(operands[0]);
        UpdateStep(source);
        break;
    case kMixPlayFromStart:
        state.position = 0;
        state.positionFraction = 0;
        source.active_ = true;
        UpdateStep(source);
        break;
    case kMixResume:
        source.active_ = true;
        UpdateStep(source);
        break;
    case kMixStop:
        source.active_ = false;
        break;
    case kMixSetHrir: {
        // The history stays: a new pair changes the sound without a gap. The
        // right taps follow the left ones (MixSource::SetHrir appends them so).
        const int32_t taps = operands[0];
        if (!source.hrir_.SetLength(taps))
            source.hrir_.SetLength(0);
        else if (taps > 0)
            source.hrir_.SetTaps(batch.floats.items + operands[2], true);
        break;
    }
    case kMixSelect:
    case kMixReserved:
    case kMixCommandCodeCount:
        break;
    }
    if (source.IsAudible() != wasAudible) {
        (wasAudible ? active_ : idle_).Remove(&source);
        ListOf(source).Append(&source);
    }
}

// step = sample rate x pitch / output rate, as 16.16 in unsigned 64 bits.
void SoftwareMixer::UpdateStep(MixSource& source)
{
    const AudioSample* sample = source.sample_.Get();
    if (!sample)
        return;
    const uint64_t rate = uint64_t(std::max(sample->sampleRate, 0));
    const uint64_t step = rate * source.pitch_ / uint64_t(outputRate_);
    source.state_.stepFraction = uint16_t(step & 0xFFFF);
    source.state_.step = int32_t(std::min<uint64_t>(step >> 16, INT32_MAX));
}
