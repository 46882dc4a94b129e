/*
 * Mixes one tick of a module into the tick buffer as interleaved stereo. MixChannels turns fade
 * and volume into one gain, has MixChannel add each channel, then blends the start of the tick
 * with the tail left by the tick before. MixChannel also mixes past the end of its tick into the
 * tail buffer, which gives the next tick something to blend from. With fastForward the voices only
 * move on, and nothing is mixed or blended.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/mixer/MixTables.h"
#include "audio/module/ModulePlayer.h"

void ModulePlayer::MixChannels(int32_t frames, int32_t tailOffset, bool fastForward)
{
    if (active_ && !state_.stalled) {
        const double wanted = std::round(double(fadeLevel_) * double(volume_) * 65536.0);
        // 65536 is unity gain. NaN would pass through clamp and has no defined integer value, so
        // it becomes silence.
        const int32_t gain = std::isnan(wanted) ? 0 : int32_t(std::clamp(wanted, 0.0, 2147483647.0));
        for (ModuleChannel& channel : state_.channels)
            MixChannel(channel, frames, gain, fastForward);
    }
    tickRead_ = 0;
    tickEnd_ = frames * 2;
    if (fastForward)
        return;
    const int32_t tail = std::min(state_.tailLength, frames);
    const int32_t* previous = tailBuffer_.items + tailOffset;
    int32_t* out = tickBuffer_.items;
    for (int32_t i = 0; i < tail * 2; ++i) {
        // The weight falls from 256, all old tail: with a tail of 216 frames, frame 108 gets 256 -
        // 27648 / 216 = 128, half of each. A tail of 0 never reaches the division.
        const int64_t weight = 256 - ((i >> 1) << 8) / tail;
        out[i] += int32_t((weight * (int64_t(previous[i]) - out[i])) >> 8);
    }
}

void ModulePlayer::MixChannel(ModuleChannel& channel, int32_t frames, int32_t gain, bool fastForward)
{
    const ModuleSample* sample = SampleOf(channel);
    const AudioSample* sound = sample ? sample->sound.Get() : nullptr;
    if (!sound || !sound->ready || channel.period < 0)
        return;
    const bool amiga = IsAmiga();
    int32_t period = channel.period;
    if (channel.glissando && channel.portamentoSpeed != 0 && channel.targetPeriod >= 0)
        period = GlissandoPeriod(period);
    period += channel.vibratoDelta;
    if (channel.arpeggioPeriod >= 0)
        period += channel.arpeggioPeriod - channel.arpeggioBasePeriod;
    const int64_t step = (int64_t(PeriodToFrequency(amiga, period)) << 16) / state_.rate;
    channel.voice.step = int32_t(std::min<int64_t>(step >> 16, INT32_MAX));
    channel.voice.stepFraction = uint16_t(step & 0xFFFF);

    const int32_t level = std::clamp(channel.volume + channel.tremoloDelta, 0, 255);
    int64_t v = int64_t(std::clamp<int32_t>(state_.globalVolume, 0, 255)) * channel.tremorOn * level;
    if (channel.volumeEnvelope.state != kEnvelopeOff) {
        v = v * std::max(channel.volumeEnvelope.value, 0) / 256;
        v = v * channel.fadeoutVolume / 65536;
    }
    // Saturates: a volume above 1 must not wrap a loud channel to a quiet one.
    v = std::min<int64_t>(v * gain / 65536, 65535);
    if (amplification_ != 256)
        v = v * amplification_ / 256;

    int32_t w = channel.panning;
    // The envelope moves the panning within the room left on the nearer side: panning 64 with
    // envelope 192 gives 64 + 64 * 64 / 128 = 96, while panning 0 stays put.
    if (channel.panningEnvelope.state != kEnvelopeOff && channel.panningEnvelope.value >= 0)
        w = std::clamp(w + (128 - std::abs(w - 128)) * (channel.panningEnvelope.value - 128) / 128, 0, 255);
    int32_t start = 0;
    int32_t delta = 0;
    SetRampFromWords(uint32_t(v), uint32_t(v), frames, &start, &delta);
    channel.voice.volume = uint32_t(start);
    channel.voice.volumeDelta = delta;
    SetRampFromWords(uint32_t(w * 257), uint32_t(w * 257), frames, &start, &delta);
    channel.voice.pan = uint32_t(start);
    channel.voice.panDelta = delta;

    if (fastForward) {
        SkipVoice(frames, sound, &channel.voice);
        return;
    }
    MixVoice(frames, tickBuffer_.items, 2, sound, &channel.voice);
    // The tail is mixed from a copy, so the real voice stays at the tick's end and the next tick
    // starts there.
    MixVoiceState copy = channel.voice;
    MixVoice(state_.tailLength, tailBuffer_.items, 2, sound, &copy);
}
