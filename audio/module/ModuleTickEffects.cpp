/*
 * Advances one channel's running effects by a tick. TickChannel drives the others in a fixed
 * order: a delayed note starts first, then retrigger, pitch, volume and panning changes follow,
 * and envelopes move last. The steps pass results to each other through fields of ModuleChannel,
 * so their order matters. Most slides and waveform positions move only on ticks that are not the
 * first of a row.
 */
#include <algorithm>
#include <cstdlib>

#include "audio/module/ModulePlayer.h"

namespace {

// Retrigger volume changes by mode (low nibble): VolumeAdd steps, or 0 for
// the modes that scale (6, 7, 14, 15) or leave the volume (0, 8).
constexpr int8_t kModuleRetriggerSteps[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};

// The caller must mask the mode to 0 to 15, because it also indexes the step table. Scaling
// truncates and is capped at 255: a volume of 200 becomes 133 in mode 6 and 255 in mode 14.
int32_t RetriggerVolume(int32_t mode, int32_t volume)
{
    switch (mode) {
    case 6: return volume * 2 / 3;
    case 7: return volume / 2;
    case 14: return std::min(volume * 3 / 2, 255);
    case 15: return std::min(volume * 2, 255);
    default: return kModuleRetriggerSteps[mode] != 0 ? ModulePlayer::VolumeAdd(volume, kModuleRetriggerSteps[mode]) : volume;
    }
}

}  // namespace

// Tick also passes first as true when a pattern delay repeats the row: with speed 6 and a delay of
// 1 the countdown starts at 12, and reaching 6 counts as a first tick again.
void ModulePlayer::TickChannel(int32_t index, bool first)
{
    ModuleChannel& channel = state_.channels[index];
    if (channel.noteDelayCountdown >= 0) {
        // The test sees the value before the decrement, so a countdown of 2 starts the note on the
        // third call. Negative means no note is waiting.
        if (channel.noteDelayCountdown-- == 0) {
            TriggerCell(index, true);
            channel.noteDelayCountdown = -1;
        }
    }
    Retrigger(index);
    Arpeggio(channel, first);
    SlidePeriod(channel, first);
    Vibrato(channel, first);
    AutoVibrato(channel);
    if (channel.volumeSlide != 0 && (!first || module_->fastVolumeSlides))
        channel.volume = int16_t(VolumeAdd(channel.volume, channel.volumeSlide));
    if (channel.panningSlide != 0 && !first)
        channel.panning = int16_t(std::clamp(channel.panning + channel.panningSlide, 0, 255));
    if (channel.tremoloSpeed != 0) {
        // The position is a byte that wraps at 256, a multiple of the 64 waveform steps, so
        // wrapping causes no jump in the wave.
        channel.tremoloDelta =
            int16_t(channel.tremoloDepth * Waveform(channel.tremoloWaveform & 3, channel.tremoloPosition & 63) / 32);
        if (!first)
            channel.tremoloPosition = uint8_t(channel.tremoloPosition + channel.tremoloSpeed);
    }
    if (!first) {
        // Zero means no cut is pending. A countdown of 3 silences the channel on the third tick
        // that is not a first one.
        if (channel.noteCutCountdown != 0 && --channel.noteCutCountdown == 0)
            channel.volume = 0;
        if (channel.keyOffCountdown != 0 && --channel.keyOffCountdown == 0)
            KeyOffChannel(channel);
    }
    Tremor(channel);
    AdvanceEnvelopes(channel);
}

void ModulePlayer::Retrigger(int32_t index)
{
    ModuleChannel& channel = state_.channels[index];
    if (channel.retriggerInterval == 0)
        return;
    // The counter also runs on first ticks, so an interval of 3 fires on every third call,
    // regardless of row boundaries.
    if (++channel.retriggerCounter < channel.retriggerInterval)
        return;
    if (channel.lastNote >= 0) {
        SetNote(index, channel.lastNote);
        if (channel.lastNote != kModuleNoteKeyOff) {
            channel.voice.position = 0;
            channel.voice.positionFraction = 0;
        }
    }
    const ModuleInstrument* instrument = InstrumentOf(channel);
    // A mode above 15 has a non-zero high nibble, which in XM mode also restarts the envelopes;
    // the low nibble alone selects the volume change.
    if (Mode() == kModuleModeXm && channel.retriggerMode > 15 && instrument)
        RestartEnvelopes(channel, *instrument);
    channel.volume = int16_t(RetriggerVolume(channel.retriggerMode & 15, channel.volume));
    channel.retriggerCounter = 0;
}

void ModulePlayer::Arpeggio(ModuleChannel& channel, bool first)
{
    if (channel.arpeggioNote < 0 || channel.arpeggioCounter < 0)
        return;
    const uint8_t value = channel.memory[kMemoryShared];
    const bool xm = Mode() == kModuleModeXm;
    // XM takes the nibbles in the opposite order: 0x37 gives offsets 0, 7, 3 there and 0, 3, 7
    // otherwise.
    const int32_t offsets[3] = {0, xm ? value & 15 : value >> 4, xm ? value >> 4 : value & 15};
    const int32_t note = std::clamp<int32_t>(channel.lastNote, 0, 127);
    // While more than 15 ticks remain, XM holds the second offset instead of cycling. The counter
    // is left at 1, so the cycle resumes from that same offset.
    if (xm && state_.tickCountdown > 15) {
        channel.arpeggioCounter = 1;
        if (first)
            channel.arpeggioPeriod = NoteToPeriod(std::clamp(note + offsets[1], 0, 127), channel);
        return;
    }
    channel.arpeggioPeriod = NoteToPeriod(std::clamp(note + offsets[channel.arpeggioCounter], 0, 127), channel);
    channel.arpeggioCounter = int8_t((channel.arpeggioCounter + 1) % 3);
}

void ModulePlayer::SlidePeriod(ModuleChannel& channel, bool first)
{
    if (channel.period < 0)
        return;
    const bool amiga = IsAmiga();
    if (!first && channel.portamentoSpeed != 0) {
        // Stops the slide from passing its target: from period 400 towards 390 at speed -16, the
        // distance of 10 is within one step, so the period becomes 390 and the cleared speed makes
        // the addition below add nothing.
        if (channel.targetPeriod >= 0 && std::abs(channel.portamentoSpeed) >= std::abs(channel.period - channel.targetPeriod)) {
            channel.period = channel.targetPeriod;
            channel.portamentoSpeed = 0;
            channel.targetPeriod = -1;
        }
        channel.period = ClampPeriod(amiga, channel.period + channel.portamentoSpeed);
    }
    // A fine slide applies once, even on a first tick, and is then cleared.
    if (channel.fineSlide != 0) {
        channel.period = ClampPeriod(amiga, channel.period + channel.fineSlide);
        channel.fineSlide = 0;
    }
}

void ModulePlayer::Vibrato(ModuleChannel& channel, bool first)
{
    // The delta is rebuilt on each tick, because AutoVibrato subtracts from it afterwards and
    // would otherwise accumulate.
    channel.vibratoDelta = 0;
    const int32_t wave = Waveform(channel.vibratoWaveform & 3, channel.vibratoPosition & 63);
    if (channel.vibratoFlags & kVibratoVolumeColumn) {
        channel.vibratoDelta = channel.vibratoDepth * wave / 32;
        if (!first)
            channel.vibratoPosition = uint8_t(channel.vibratoPosition + channel.vibratoSpeed);
    }
    // With both flags set, this delta replaces the volume column's and the position advances
    // twice. The divisor must not be zero.
    if (channel.vibratoFlags & kVibratoEffect) {
        channel.vibratoDelta = channel.vibratoDepth * wave / (channel.vibratoDivisor * 32);
        if (!first)
            channel.vibratoPosition = uint8_t(channel.vibratoPosition + channel.vibratoSpeed);
    }
}

void ModulePlayer::AutoVibrato(ModuleChannel& channel)
{
    const ModuleInstrument* instrument = InstrumentOf(channel);
    if (!instrument || instrument->vibratoDepth == 0)
        return;
    if (channel.autoVibratoCountdown == 0) {
        // Depth is held in 256ths so that the ramp can grow in fractions of a depth unit; the
        // division by 32768 below takes the scale out again.
        channel.autoVibratoDepth = instrument->vibratoDepth * 256;
        channel.autoVibratoIncrement = 0;
        channel.autoVibratoCountdown = -1;
    }
    channel.vibratoDelta -=
        channel.autoVibratoDepth * AutoVibratoWaveform(instrument->vibratoWaveform, channel.autoVibratoPosition) / 32768;
    channel.autoVibratoPosition = uint8_t(channel.autoVibratoPosition + instrument->vibratoRate);
    // A countdown of 4 adds the increment three times, then rests at 1 with the depth reached.
    if (channel.autoVibratoCountdown > 1) {
        channel.autoVibratoDepth += channel.autoVibratoIncrement;
        --channel.autoVibratoCountdown;
    }
}

void ModulePlayer::Tremor(ModuleChannel& channel)
{
    if (channel.tremorParameter == 0) {
        channel.tremorOn = 1;
        return;
    }
    const uint32_t x = channel.tremorParameter >> 4;
    const uint32_t y = channel.tremorParameter & 15;
    channel.tremorOn = (channel.tremorCounter++ % (x + y + 2)) <= x + 1;
}

void ModulePlayer::AdvanceEnvelopes(ModuleChannel& channel)
{
    const ModuleInstrument* instrument = InstrumentOf(channel);
    if (!instrument)
        return;
    // Fadeout runs only while the volume envelope is in its released state, and stops at 0.
    if (channel.volumeEnvelope.state == kEnvelopeReleased)
        channel.fadeoutVolume = std::max(channel.fadeoutVolume - instrument->fadeout * 2, 0);
    if (channel.volumeEnvelope.state != kEnvelopeOff)
        AdvanceEnvelope(instrument->volumeEnvelope, channel.volumeEnvelope);
    if (channel.panningEnvelope.state != kEnvelopeOff)
        AdvanceEnvelope(instrument->panningEnvelope, channel.panningEnvelope);
}

void ModulePlayer::AdvanceEnvelope(const Envelope& envelope, ModuleEnvelopeState& state)
{
    // The value is taken before the tick moves, so the envelope's current position counts even
    // when sustain holds it there.
    state.value = envelope.Evaluate(state.tick);
    const int32_t count = envelope.points.count;
    if (count == 0)
        return;
    // Sustain holds only in the running state; once released, the envelope moves past this point.
    if (state.state == kEnvelopeRunning && (envelope.flags & kEnvelopeSustain) && envelope.sustain < count &&
        state.tick == envelope.points[envelope.sustain].tick)
        return;
    ++state.tick;
    // Reaching the loop end jumps back at once: with loop points at ticks 10 and 30, tick 29 is
    // followed by 10.
    if ((envelope.flags & kEnvelopeLoop) && envelope.loopEnd < count && envelope.loopStart < count &&
        state.tick >= envelope.points[envelope.loopEnd].tick)
        state.tick = envelope.points[envelope.loopStart].tick;
    // Past the last point the envelope stays on that point's tick.
    state.tick = std::min<int32_t>(state.tick, envelope.points[count - 1].tick);
}
