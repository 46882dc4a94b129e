/*
 * Turns one pattern cell into the state of its channel when a row starts. StartRow clears what the
 * previous row left, stores the cell, triggers instrument, note and volume column through
 * TriggerCell and finally runs the effect, so an effect has the last word over what the trigger
 * set. A delayed cell skips the trigger and leaves a countdown instead. Slides and vibrato are
 * left in channel fields for the ticks that follow, while jumps, loops, speed and tempo go into
 * the shared play state, where a later channel can override an earlier one.
 */
#include <algorithm>

#include "audio/module/ModulePlayer.h"

namespace {

// Real sub-commands are nibbles, so this value cannot match one and falls to the default case of
// ApplyExtended.
constexpr uint8_t kModuleExtendedIgnored = 0xFF;

// S3M's S commands as extended sub-commands (S5, S6, S7, S9, SA and SF have none).
constexpr uint8_t kModuleS3mExtended[16] = {0x0, 0x3, 0x5, 0x4, 0x7, 0xFF, 0xFF, 0xFF,
                                            0x8, 0xFF, 0xFF, 0x6, 0xC, 0xD, 0xE, 0xFF};
static_assert(kModuleS3mExtended[0xB] == 0x6 && kModuleS3mExtended[0xA] == 0xFF, "SB loops, SA is ignored");

bool IsRealNote(uint8_t note)
{
    return note != kModuleNoteKeyOff && note != kModuleNoteNone;
}

// On such a cell the note is the target of a slide and must not restart the sample. Volume column
// values from 0xF0 count too, as ApplyVolumeColumn starts a tone portamento for them.
bool IsTonePortamentoCell(const PatternCell& cell)
{
    return cell.effect == kModuleEffectTonePortamento || cell.effect == kModuleEffectTonePortamentoSlide ||
           cell.volume >= 0xF0;
}

// The extended sub-command of a parameter in this mode; ignored ones give
// kModuleExtendedIgnored (E0x and EFx everywhere).
uint8_t ExtendedSubCommand(int32_t mode, uint8_t parameter)
{
    // S3M numbers are translated first, so the rest of the code knows one numbering: parameter
    // 0xB2 gives 0xB, which becomes 0x6, the pattern loop.
    uint8_t sub = parameter >> 4;
    if (mode == kModuleModeS3m)
        sub = kModuleS3mExtended[sub];
    return sub == 0x0 || sub == 0xF ? kModuleExtendedIgnored : sub;
}

// A zero parameter recalls the last nonzero one; any other replaces the whole byte.
uint8_t PlainMemory(uint8_t& memory, uint8_t parameter)
{
    if (parameter != 0)
        memory = parameter;
    return memory;
}

// Each zero nibble is filled from memory on its own: with 0x48 remembered, parameter 0x03 gives
// 0x43, which is then remembered.
uint8_t NibbleMemory(uint8_t& memory, uint8_t parameter)
{
    uint8_t value = parameter;
    if ((value & 0xF0) == 0)
        value |= memory & 0xF0;
    if ((value & 0x0F) == 0)
        value |= memory & 0x0F;
    memory = value;
    return value;
}

}  // namespace

// Returns a reference, because PlainMemory and NibbleMemory write the new value back through it.
uint8_t& ModulePlayer::MemoryFor(ModuleChannel& channel, ModuleEffectMemory slot) const
{
    return channel.memory[Mode() == kModuleModeS3m ? kMemoryShared : slot];
}

// The stored index may lie outside the module, since SetInstrument keeps whatever number the cell
// gave; go through this check rather than indexing directly.
const ModuleInstrument* ModulePlayer::InstrumentOf(const ModuleChannel& channel) const
{
    if (!module_ || channel.instrument < 0 || channel.instrument >= module_->instruments.count)
        return nullptr;
    return &module_->instruments[channel.instrument];
}

const ModuleSample* ModulePlayer::SampleOf(const ModuleChannel& channel) const
{
    if (!module_ || channel.sample < 0 || channel.sample >= module_->samples.count)
        return nullptr;
    return &module_->samples[channel.sample];
}

// A note outside 0..127, such as the -1 of a channel that has played nothing, uses slot 0. The
// instrument index is not checked here: callers must have passed InstrumentOf first.
int32_t ModulePlayer::LookupSample(int32_t instrument, int32_t note) const
{
    const ModuleInstrument& in = module_->instruments[instrument];
    const int32_t slot = note >= 0 && note <= 127 ? in.keyMap[note] : 0;
    if (slot >= in.samples.count)
        return -1;
    const int32_t sample = in.samples[slot];
    return sample < module_->samples.count ? sample : -1;
}

void ModulePlayer::RestartEnvelopes(ModuleChannel& channel, const ModuleInstrument& instrument)
{
    const bool volume = instrument.volumeEnvelope.flags & kEnvelopeEnabled;
    const bool panning = instrument.panningEnvelope.flags & kEnvelopeEnabled;
    channel.volumeEnvelope = {0, -1, volume ? kEnvelopeRunning : kEnvelopeOff};
    channel.panningEnvelope = {0, -1, panning ? kEnvelopeRunning : kEnvelopeOff};
    // Without a volume envelope a fadeout already under way keeps its level.
    if (volume)
        channel.fadeoutVolume = 65536;
}

void ModulePlayer::SetInstrument(int32_t index, int32_t instrument)
{
    ModuleChannel& channel = state_.channels[index];
    channel.instrument = instrument;
    const ModuleInstrument* in = InstrumentOf(channel);
    if (!in) {
        // An instrument the module lacks silences the channel in the two MOD modes; in S3M and XM
        // the old volume and sample carry on.
        if (Mode() != kModuleModeS3m && Mode() != kModuleModeXm)
            channel.volume = 0;
        return;
    }
    // Depends on lastNote, which TriggerCell updates before calling, so the key map is searched
    // with the new note.
    channel.sample = LookupSample(instrument, channel.lastNote);
    const ModuleSample* sample = SampleOf(channel);
    if (sample) {
        channel.volume = sample->volume;
        if (sample->panning != -1)
            channel.panning = sample->panning;
    }
    channel.tremorCounter = 0;
    channel.autoVibratoPosition = 0;
    channel.autoVibratoDepth = 0;
    if (!(channel.vibratoWaveform & 4))
        channel.vibratoPosition = 0;
    if (in->vibratoDepth != 0) {
        // The depth is x 256 and grows in sweep + 1 steps: depth 8 with sweep 15 gives 2048 / 16 =
        // 128 per step. The + 1 also keeps a sweep of 0 from dividing by zero and gives the full
        // depth in one step.
        channel.autoVibratoIncrement = in->vibratoDepth * 256 / (in->vibratoSweep + 1);
        channel.autoVibratoCountdown = in->vibratoSweep;
    } else {
        channel.autoVibratoCountdown = -1;
    }
    RestartEnvelopes(channel, *in);
    if (sample) {
        channel.finetune = sample->finetune;
        // The voice keeps its position when only the instrument changes, and that position may not
        // fit the new sound.
        if (sample->sound)
            sample->sound->WrapPosition(&channel.voice.position);
    }
}

void ModulePlayer::SetNote(int32_t index, int32_t note)
{
    ModuleChannel& channel = state_.channels[index];
    if (note == kModuleNoteKeyOff) {
        KeyOffChannel(channel);
        return;
    }
    // Without a valid instrument the note is dropped, and the sample and period stay as they were.
    if (!InstrumentOf(channel))
        return;
    channel.sample = LookupSample(channel.instrument, note);
    channel.period = NoteToPeriod(std::clamp(note, 0, 127), channel);
    const ModuleSample* sample = SampleOf(channel);
    if (sample && sample->sound)
        sample->sound->WrapPosition(&channel.voice.position);
}

void ModulePlayer::KeyOffChannel(ModuleChannel& channel)
{
    if (channel.panningEnvelope.state == kEnvelopeRunning)
        channel.panningEnvelope.state = kEnvelopeReleased;
    if (channel.volumeEnvelope.state == kEnvelopeRunning)
        channel.volumeEnvelope.state = kEnvelopeReleased;
    // With no volume envelope to carry the release, the note is cut at once. The test comes after
    // the state change above, so a running envelope does not take this path, and a second key-off
    // leaves the volume alone.
    if (channel.volumeEnvelope.state != kEnvelopeReleased)
        channel.volume = 0;
}

void ModulePlayer::StartTonePortamento(ModuleChannel& channel, int32_t speed)
{
    // Without an earlier note there is nothing to slide to.
    if (channel.lastNote < 0 || channel.lastNote == kModuleNoteKeyOff)
        return;
    channel.tonePortamentoNote = channel.lastNote;
    channel.targetPeriod = NoteToPeriod(std::clamp<int32_t>(channel.lastNote, 0, 127), channel);
    const int32_t difference = channel.targetPeriod - channel.period;
    // The sign points from the current period to the target, and x 4 converts to the finer period
    // units. From 1712 towards a target of 1600, speed 3 gives -12 per tick; at the target
    // already, the speed is 0.
    channel.portamentoSpeed = int16_t((difference > 0) - (difference < 0)) * int16_t(speed * 4);
}

void ModulePlayer::StartArpeggio(ModuleChannel& channel)
{
    // arpeggioNote merely tells that a note has been triggered. The base pitch below comes from
    // lastNote, so slides that have moved channel.period do not shift the arpeggio.
    if (channel.arpeggioNote < 0)
        return;
    channel.arpeggioCounter = 0;
    channel.arpeggioPeriod = NoteToPeriod(std::clamp<int32_t>(channel.lastNote, 0, 127), channel);
    channel.arpeggioBasePeriod = channel.arpeggioPeriod;
}

void ModulePlayer::StartRow(int32_t index, const PatternCell& cell)
{
    ModuleChannel& channel = state_.channels[index];
    // The fields reset here last for one row. Volume, panning, effect memories, waveforms and
    // envelopes are left out because they must survive from row to row.
    channel.noteDelayCountdown = -1;
    channel.arpeggioCounter = -1;
    channel.arpeggioPeriod = -1;
    channel.tremoloDelta = 0;
    channel.vibratoDelta = 0;
    channel.targetPeriod = -1;
    channel.portamentoSpeed = channel.fineSlide = channel.volumeSlide = channel.panningSlide = 0;
    channel.vibratoSpeed = channel.vibratoDepth = channel.vibratoFlags = 0;
    channel.tremoloSpeed = channel.tremoloDepth = 0;
    channel.noteCutCountdown = 0;
    channel.retriggerInterval = channel.retriggerCounter = channel.retriggerMode = 0;
    channel.keyOffCountdown = 0;
    // Tremor sounds only on the rows that carry it.
    channel.tremorParameter = 0;
    // Must precede the trigger and the effect, which both read the cell from the channel.
    channel.cell = cell;

    bool delayed = false;
    if (cell.effect == kModuleEffectExtended) {
        // For sub-command 5 the nibble becomes the high half of a signed byte. In MOD and S3M, 1
        // gives 16 and 0xF gives -16; XM counts from the other end, so flipping the top bit makes
        // 0 give -128 and 8 give 0.
        const uint8_t sub = ExtendedSubCommand(Mode(), cell.parameter);
        const uint8_t y = cell.parameter & 15;
        // A delay of zero holds the trigger back in S3M only; the other modes trigger at once.
        if (sub == 0xD)
            delayed = y != 0 || Mode() == kModuleModeS3m;
        else if (sub == 0x5)
            channel.finetune = int8_t(uint8_t((Mode() == kModuleModeXm ? y ^ 8 : y) << 4));
    }
    // On a delayed cell the instrument and volume column wait together with the note.
    if (!delayed)
        TriggerCell(index, false);
    channel.arpeggioPeriod = -1;
    // Runs after the trigger, which has reset the sample position and loaded the sample's volume;
    // in the other order a sample offset or set volume on the same cell would be lost.
    ApplyEffect(index);
}

void ModulePlayer::TriggerCell(int32_t index, bool delayed)
{
    ModuleChannel& channel = state_.channels[index];
    const PatternCell cell = channel.cell;
    const bool xm = Mode() == kModuleModeXm;
    const bool real = IsRealNote(cell.note);
    const bool portamento = IsTonePortamentoCell(cell);
    if (cell.instrument != 0)
        channel.pendingInstrument = cell.instrument - 1;
    // Set even when the note is a slide target, because StartTonePortamento reads its target from
    // lastNote. In XM a slide without a note resumes towards the previous target.
    if (real)
        channel.lastNote = cell.note;
    else if (xm && cell.note == kModuleNoteNone && portamento && channel.tonePortamentoNote >= 0)
        channel.lastNote = channel.tonePortamentoNote;
    // In XM a cell without a real note, or with a tone portamento, applies the channel's current
    // instrument again, reloading volume and envelopes without switching, and a key-off ignores
    // the number. The other modes switch at once.
    if (cell.instrument != 0) {
        if (!xm)
            SetInstrument(index, channel.pendingInstrument);
        else if (cell.note != kModuleNoteKeyOff)
            SetInstrument(index, !real || portamento ? channel.instrument : channel.pendingInstrument);
    }
    // A key-off still gets through on a tone portamento cell; a real note there does not.
    if (cell.note != kModuleNoteNone && !(portamento && real)) {
        // A delayed key-off plays the last note again instead of releasing it. If there was none,
        // lastNote is -1 and nothing is triggered.
        const int32_t note = delayed && cell.note == kModuleNoteKeyOff ? channel.lastNote : cell.note;
        if (note >= 0) {
            SetNote(index, note);
            if (note != kModuleNoteKeyOff) {
                channel.voice.position = 0;
                channel.voice.positionFraction = 0;
                channel.lastNote = channel.arpeggioNote = int16_t(note);
                if (channel.arpeggioCounter >= 0)
                    channel.arpeggioCounter = 0;
            }
        }
    }
    // Comes after SetInstrument, so that a volume in the cell replaces the sample's default.
    ApplyVolumeColumn(channel, cell.volume);
}

void ModulePlayer::ApplyVolumeColumn(ModuleChannel& channel, uint8_t volume)
{
    const int32_t x = volume & 15;
    switch (volume >> 4) {
    case 0x0:
        return;
    case 0x1: case 0x2: case 0x3: case 0x4: case 0x5:
        // 0x10 gives 0, 0x30 gives 32 * 255 / 64 = 127 and 0x50 gives 255; the values up to 0x5F
        // go above 255.
        channel.volume = int16_t((volume - 16) * 255 / 64);
        return;
    case 0x6: channel.volumeSlide = int16_t(-x); return;
    case 0x7: channel.volumeSlide = int16_t(x); return;
    // Unlike the two slides above, which run on the ticks, this and the next case change the
    // volume once, right here.
    case 0x8: channel.volume = int16_t(VolumeAdd(channel.volume, -x)); return;
    case 0x9: channel.volume = int16_t(VolumeAdd(channel.volume, x)); return;
    // Stores the speed nibble without starting a vibrato; the next case stores the depth and
    // starts it with both.
    case 0xA:
        if (x != 0)
            channel.memory[kMemoryVibrato] = uint8_t((channel.memory[kMemoryVibrato] & 0x0F) | x << 4);
        return;
    case 0xB:
        if (x != 0)
            channel.memory[kMemoryVibrato] = uint8_t((channel.memory[kMemoryVibrato] & 0xF0) | x);
        channel.vibratoFlags |= kVibratoVolumeColumn;
        channel.vibratoSpeed = channel.memory[kMemoryVibrato] >> 4;
        channel.vibratoDepth = channel.memory[kMemoryVibrato] & 15;
        return;
    // x 17 spreads 0..15 over the full 0..255.
    case 0xC: channel.panning = int16_t(x * 17); return;
    case 0xD: channel.panningSlide = int16_t(-x); return;
    case 0xE: channel.panningSlide = int16_t(x); return;
    // Only 0xF reaches this: 0xF4 is speed 64, or 256 period units per tick.
    default: StartTonePortamento(channel, x * 16); return;
    }
}

void ModulePlayer::ApplyEffect(int32_t index)
{
    ModulePlayState& s = state_;
    ModuleChannel& channel = s.channels[index];
    const uint8_t p = channel.cell.parameter;
    const int32_t mode = Mode();
    const bool s3m = mode == kModuleModeS3m;
    uint8_t* memory = channel.memory;
    // For 0x32 MOD and XM take the difference, +1, while in S3M a nonzero low nibble wins and
    // gives -2.
    auto slideOf = [s3m](uint8_t v) {
        const int32_t x = v >> 4, y = v & 15;
        return int16_t(!s3m ? x - y : y != 0 ? -y : x);
    };
    switch (channel.cell.effect) {
    case kModuleEffectArpeggio:
        // Zero means no arpeggio here, in contrast to the S3M arpeggio below, where it recalls the
        // memory.
        if (p != 0) {
            memory[kMemoryShared] = p;
            StartArpeggio(channel);
        }
        break;
    case kModuleEffectPortamentoUp:
    case kModuleEffectPortamentoDown: {
        const bool up = channel.cell.effect == kModuleEffectPortamentoUp;
        const uint8_t v = PlainMemory(MemoryFor(channel, up ? kMemoryPortamentoUp : kMemoryPortamentoDown), p);
        // A smaller period is a higher pitch, so sliding up is negative.
        const int32_t sign = up ? -1 : 1;
        // In S3M a high nibble of E or F makes a single slide: 0xE3 moves 3 units, 0xF3 moves 12,
        // while 0x13 moves 76 on the ticks. The test uses v, so a recalled parameter behaves
        // alike.
        if (s3m && v >> 4 == 0xE)
            channel.fineSlide = int16_t(sign * (v & 15));
        else if (s3m && v >> 4 == 0xF)
            channel.fineSlide = int16_t(sign * 4 * (v & 15));
        else
            channel.portamentoSpeed = int16_t(sign * 4 * v);
        break;
    }
    case kModuleEffectTonePortamento: {
        const uint8_t v = PlainMemory(MemoryFor(channel, kMemoryTonePortamento), p);
        // In S3M the value was kept in the shared slot; this copy is what the combined portamento
        // and volume slide reads as its speed.
        memory[kMemoryTonePortamento] = v;
        StartTonePortamento(channel, v);
        break;
    }
    case kModuleEffectVibrato: {
        const uint8_t v = NibbleMemory(MemoryFor(channel, kMemoryVibrato), p);
        channel.vibratoFlags |= kVibratoEffect;
        // StartRow does not reset the divisor, so it must be set back here after a fine vibrato
        // left it at 4.
        channel.vibratoDivisor = 1;
        channel.vibratoSpeed = v >> 4;
        channel.vibratoDepth = v & 15;
        break;
    }
    case kModuleEffectTonePortamentoSlide:
        channel.volumeSlide = slideOf(PlainMemory(MemoryFor(channel, kMemoryVolumeSlide), p));
        // The parameter belongs to the volume slide; the portamento speed comes from its own
        // memory.
        StartTonePortamento(channel, memory[kMemoryTonePortamento]);
        break;
    case kModuleEffectVibratoSlide:
        channel.volumeSlide = slideOf(PlainMemory(MemoryFor(channel, kMemoryVolumeSlide), p));
        channel.vibratoFlags |= kVibratoEffect;
        channel.vibratoDivisor = 1;
        channel.vibratoSpeed = memory[kMemoryVibrato] >> 4;
        channel.vibratoDepth = memory[kMemoryVibrato] & 15;
        break;
    case kModuleEffectTremolo: {
        const uint8_t v = NibbleMemory(MemoryFor(channel, kMemoryVolumeSlide), p);
        channel.tremoloSpeed = v >> 4;
        channel.tremoloDepth = v & 15;
        break;
    }
    case kModuleEffectSetPanning:
        if (!s3m)
            channel.panning = p;
        else
            // (p << 1) | (p >> 7) reaches 511 from 0x81 up; the panning stops at 255.
            channel.panning = int16_t(p == 0x80 ? 255 : p == 0xA4 ? 128 : std::min((p << 1) | (p >> 7), 255));
        break;
    case kModuleEffectSampleOffset: {
        const uint8_t v = PlainMemory(MemoryFor(channel, kMemorySampleOffset), p);
        const ModuleSample* sample = SampleOf(channel);
        channel.voice.positionFraction = 0;
        // Applies without a note too, moving the voice that is sounding. Parameter 0x10 starts at
        // frame 4096.
        channel.voice.position = v * 256;
        if (sample && sample->sound) {
            // An offset past the end parks the voice at the end and is not wrapped back into a
            // loop.
            if (channel.voice.position >= sample->sound->length)
                channel.voice.position = sample->sound->length;
            else
                sample->sound->WrapPosition(&channel.voice.position);
        }
        break;
    }
    case kModuleEffectVolumeSlide: {
        const uint8_t v = PlainMemory(MemoryFor(channel, kMemoryVolumeSlide), p);
        const int32_t x = v >> 4, y = v & 15;
        if (!s3m)
            channel.volumeSlide = int16_t(x - y);
        else if (v == 0xF0)
            channel.volumeSlide = 15;
        else if (v == 0x0F)
            channel.volumeSlide = -15;
        else if (x == 0xF)
            channel.volume = int16_t(VolumeAdd(channel.volume, -y));
        else if (y == 0xF)
            channel.volume = int16_t(VolumeAdd(channel.volume, x));
        else
            channel.volumeSlide = int16_t(y != 0 ? -y : x);
        break;
    }
    case kModuleEffectPositionJump:
        s.positionChanged = p != s.order;
        s.order = p;
        // The row is kept one before the row wanted, so -1 leads to row 0. This also discards the
        // row of a break that ran earlier on the same row.
        s.row = -1;
        s.jumped = 1;
        break;
    case kModuleEffectSetVolume:
        channel.volume = int16_t(std::min<int32_t>(p, 64) * 255 >> 6);
        break;
    case kModuleEffectPatternBreak:
        // The parameter holds decimal digits: 0x32 gives 31, one before row 32.
        s.row = (p >> 4) * 10 + (p & 15) - 1;
        // After a jump the order is already chosen and the break adds just its row. A second break
        // on the row changes the row but does not skip another order.
        if (!s.jumped) {
            ++s.order;
            s.jumped = 1;
        }
        break;
    case kModuleEffectExtended:
        if (s3m && p != 0)
            memory[kMemoryShared] = p;
        ApplyExtended(index, p);
        break;
    case kModuleEffectSetSpeedTempo: {
        uint8_t v = p;
        if (s3m) {
            // S3M writes both memories: the shared one for other effects to recall, and the
            // tempo's own, from which a zero parameter is filled.
            if (p != 0)
                memory[kMemoryShared] = p;
            v = PlainMemory(memory[kMemoryTempo], p);
        }
        // Soundtracker mode has no tempo command, so any value is a speed. MOD and XM split at 32:
        // 31 is a speed, 32 a tempo. S3M sets its speed by a separate effect.
        if ((v < 32 && !s3m) || mode == kModuleModeSoundtracker) {
            s.speed = std::max<uint8_t>(v, 1);
        } else {
            // Raised to at least 1, as the tick length is found by dividing by the tempo, and then
            // recomputed at once.
            s.tempo = std::max<uint8_t>(v, 1);
            SetSamplesPerTick();
        }
        break;
    }
    case kModuleEffectSetGlobalVolume:
        if (s3m && p != 0)
            memory[kMemoryShared] = p;
        s.globalVolume = int16_t(std::min<int32_t>(p, 64) * 255 >> 6);
        break;
    case kModuleEffectGlobalVolumeSlide: {
        const uint8_t v = PlainMemory(memory[kMemoryGlobalVolumeSlide], p);
        s.globalVolumeSlide = int16_t((v >> 4) - (v & 15));
        break;
    }
    case kModuleEffectKeyOff:
        channel.keyOffCountdown = p;
        // Zero releases now; another value leaves the release to the countdown.
        if (p == 0)
            KeyOffChannel(channel);
        break;
    case kModuleEffectSetEnvelopePosition:
        channel.volumeEnvelope.tick = channel.panningEnvelope.tick = p;
        break;
    case kModuleEffectPanningSlide: {
        const uint8_t v = PlainMemory(memory[kMemoryPanningSlide], p);
        channel.panningSlide = int16_t((v >> 4) - (v & 15));
        break;
    }
    case kModuleEffectMultiRetrigger: {
        uint8_t v;
        if (s3m) {
            v = PlainMemory(memory[kMemoryShared], p);
            memory[kMemoryRetrigger] = v;
        } else {
            v = NibbleMemory(memory[kMemoryRetrigger], p);
        }
        channel.retriggerMode = v >> 4;
        // S3M adds 1, so its interval cannot be zero and the branch below belongs to the other
        // modes.
        channel.retriggerInterval = uint8_t((v & 15) + (s3m ? 1 : 0));
        if (channel.retriggerInterval == 0) {
            // StartRow has zeroed the counter, so it becomes 254 here, with the interval at its
            // largest, 255.
            channel.retriggerCounter |= 0xFE;
            channel.retriggerInterval = 255;
        }
        break;
    }
    case kModuleEffectS3mSetSpeed:
        if (s3m) {
            if (p != 0)
                memory[kMemoryShared] = p;
            s.speed = std::max<uint8_t>(p, 1);
        }
        break;
    case kModuleEffectTremor: {
        const uint8_t v = NibbleMemory(MemoryFor(channel, kMemoryTremor), p);
        channel.tremorParameter = v;
        // No ticks on means silence, no ticks off means no tremor and an untouched volume. A
        // nibble is zero here only if the memory held zero there too.
        if (v >> 4 == 0) {
            channel.volume = 0;
            channel.tremorParameter = 0;
        } else if ((v & 15) == 0) {
            channel.tremorParameter = 0;
        }
        break;
    }
    case kModuleEffectS3mFineVibrato:
        if (s3m) {
            const uint8_t v = NibbleMemory(memory[kMemoryShared], p);
            channel.vibratoFlags |= kVibratoEffect;
            channel.vibratoDivisor = 4;
            channel.vibratoSpeed = v >> 4;
            channel.vibratoDepth = v & 15;
        }
        break;
    case kModuleEffectExtraFinePortamento:
        // One period unit per step, a quarter of the fine slides in ApplyExtended: 0x13 gives -3,
        // where E13 gives -12.
        if (p >> 4 == 1)
            channel.fineSlide = int16_t(-PlainMemory(memory[kMemoryExtraFineUp], p & 15));
        else if (p >> 4 == 2)
            channel.fineSlide = int16_t(PlainMemory(memory[kMemoryExtraFineDown], p & 15));
        break;
    case kModuleEffectS3mArpeggio:
        if (s3m && PlainMemory(memory[kMemoryShared], p) != 0)
            StartArpeggio(channel);
        break;
    default:
        // In S3M even an effect not handled here leaves its parameter for a later one to recall.
        if (s3m && p != 0)
            memory[kMemoryShared] = p;
        break;
    }
}

void ModulePlayer::ApplyExtended(int32_t index, uint8_t parameter)
{
    ModulePlayState& s = state_;
    ModuleChannel& channel = s.channels[index];
    uint8_t* memory = channel.memory;
    const uint8_t y = parameter & 15;
    // The translation table lets S3M reach 3 to 8 and C to E. Sub-command 5 does nothing here, as
    // StartRow has already applied it.
    switch (ExtendedSubCommand(Mode(), parameter)) {
    case 0x1: channel.fineSlide = int16_t(-4 * PlainMemory(memory[kMemoryFinePortamentoUp], y)); break;
    case 0x2: channel.fineSlide = int16_t(4 * PlainMemory(memory[kMemoryFinePortamentoDown], y)); break;
    case 0x3: channel.glissando = y != 0; break;
    case 0x4: channel.vibratoWaveform = y & 7; break;
    case 0x6:
        if (y == 0) {
            s.loopRow = channel.loopStartRow = s.row;
        } else {
            // Trace for E62 with the start at row 8: the counter goes from idle to 1 and jumps,
            // then to 0 and jumps, then finds 0 and returns to -1, so the passage plays three
            // times. A channel without a start of its own uses the shared loopRow.
            const int32_t counter = channel.loopCounter < 0 ? y : channel.loopCounter;
            channel.loopCounter = counter - 1;
            if (counter > 0)
                s.nextRowOverride = channel.loopStartRow >= 0 ? channel.loopStartRow : s.loopRow;
            else
                channel.loopCounter = -1;
        }
        break;
    case 0x7: channel.tremoloWaveform = y & 7; break;
    case 0x8:
        if (Mode() == kModuleModeS3m)
            channel.panning = int16_t(y * 17);
        break;
    case 0x9:
        // 16 lies above the 0..15 a multi-retrigger can set, which keeps the two effects apart.
        channel.retriggerMode = 16;
        channel.retriggerInterval = y;
        if (y == 0) {
            channel.retriggerCounter |= 0xFE;
            channel.retriggerInterval = 255;
        }
        break;
    case 0xA: channel.volume = int16_t(VolumeAdd(channel.volume, PlainMemory(memory[kMemoryFineVolumeUp], y))); break;
    case 0xB: channel.volume = int16_t(VolumeAdd(channel.volume, -PlainMemory(memory[kMemoryFineVolumeDown], y))); break;
    case 0xC:
        // Zero cuts the note at once rather than through the countdown.
        if (y == 0)
            channel.volume = 0;
        channel.noteCutCountdown = y;
        break;
    case 0xD: channel.noteDelayCountdown = y; break;
    case 0xE: s.patternDelay = y; break;
    default: break;
    }
}
