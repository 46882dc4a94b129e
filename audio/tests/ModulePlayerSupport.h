/*
 * Turns a plain description of a song into module data without going through a file loader, and
 * drives a player over it. ModuleSpec holds the description, with cells placed by CellAt values
 * that Cell makes. BuildModule carries it into a new ModuleData; Runner builds that module, hands
 * it to a player and starts playback. A test then alternates Ticks with reads of Channel or State,
 * or takes mixed output from RenderTick. Nothing here checks ranges: rows, channels and order
 * numbers go in as given.
 */
#pragma once
// Small modules built field by field for the player tests: one instrument
// with one looping 16-bit sample of a constant value (so output levels follow
// the channel volume exactly), cells placed by row and channel, and a runner
// that plays tick by tick.
#include <cstdint>
#include <vector>

#include "audio/module/ModulePlayer.h"

namespace ModulePlayerTest {

// Row and channel count from 0 and must lie inside the pattern's rows and the spec's channels,
// since BuildModule writes through them directly.
struct CellAt {
    int32_t row;
    int32_t channel;
    PatternCell cell;
};

// note: an internal note (48 = C-4), kModuleNoteKeyOff or -1 for none.
inline PatternCell Cell(int32_t note, int32_t instrument = 0, int32_t volume = 0, int32_t effect = 0,
                        int32_t parameter = 0)
{
    PatternCell cell;
    // A negative note picks the none value before the narrowing cast. The other arguments are just
    // cut to 8 bits, so 256 would become 0.
    cell.note = note < 0 ? kModuleNoteNone : uint8_t(note);
    cell.instrument = uint8_t(instrument);
    cell.volume = uint8_t(volume);
    cell.effect = uint8_t(effect);
    cell.parameter = uint8_t(parameter);
    return cell;
}

// The defaults alone make a complete song: one channel, one empty 64-row pattern, and an order
// list that names pattern 0.
struct ModuleSpec {
    int32_t mode = kModuleModeXm;
    bool amiga = false;
    int32_t channels = 1;
    // One row count per pattern; the size of this list sets how many patterns are built, whatever
    // the size of cells.
    std::vector<int32_t> patternRows = {64};
    std::vector<std::vector<CellAt>> cells = {{}};   // per pattern
    std::vector<uint16_t> orders = {0};
    int32_t restartOrder = 0;
    uint8_t speed = 6;
    uint8_t tempo = 125;
    uint8_t fastVolumeSlides = 0;
    int32_t sampleFrames = 512;
    bool sampleLoops = true;
    int16_t sampleValue = 16384;
    int32_t middleCRate = 8363;
    int8_t finetune = 0;
    int8_t relativeNote = 0;
    uint8_t sampleVolume = 255;
    Envelope volumeEnvelope;
    Envelope panningEnvelope;
    int16_t fadeout = 0;
    int16_t vibratoWaveform = 0, vibratoDepth = 0, vibratoSweep = 0, vibratoRate = 0;
    std::vector<ModuleSubsong> subsongs = {{0, 0}};
};

// Any mode other than S3M and XM maps to the MOD format.
inline int32_t FormatOfMode(int32_t mode)
{
    return mode == kModuleModeS3m ? kModuleFormatS3m : mode == kModuleModeXm ? kModuleFormatXm : kModuleFormatMod;
}

inline Envelope MakeEnvelope(std::vector<std::pair<uint16_t, int16_t>> points, uint8_t flags, uint16_t sustain = 0,
                             uint16_t loopStart = 0, uint16_t loopEnd = 0)
{
    // Points are added in the order given, with no sorting, so the caller passes them by rising
    // tick. Sustain and loop bounds are point indices, not ticks.
    Envelope envelope;
    for (const auto& [tick, value] : points)
        envelope.points.Add({tick, value});
    envelope.flags = flags;
    envelope.sustain = sustain;
    envelope.loopStart = loopStart;
    envelope.loopEnd = loopEnd;
    return envelope;
}

inline Ref<ModuleData> BuildModule(const ModuleSpec& spec)
{
    Ref<ModuleData> module(new ModuleData);
    module->format = FormatOfMode(spec.mode);
    module->playbackMode = spec.mode;
    module->amigaPeriods = spec.amiga ? 1 : 0;
    module->initialSpeed = spec.speed;
    module->initialTempo = spec.tempo;
    module->channelCount = spec.channels;
    module->fastVolumeSlides = spec.fastVolumeSlides;
    for (int32_t c = 0; c < spec.channels; ++c) {
        module->channelPanning.Add(128);
        module->channelInstruments.Add(uint8_t(kModuleNoInstrument));
    }
    for (uint16_t order : spec.orders)
        module->orders.Add(order);
    module->songLength = int32_t(spec.orders.size());
    module->restartOrder = spec.restartOrder;
    module->patterns.Resize(int32_t(spec.patternRows.size()));
    for (size_t p = 0; p < spec.patternRows.size(); ++p) {
        Pattern& pattern = module->patterns[int32_t(p)];
        pattern.Create(spec.patternRows[p], spec.channels);
        // A spec may list fewer cell groups than patterns: with patternRows {64, 32} and one
        // group, pattern 1 keeps what Create gave it. Extra groups are not read, and of two cells
        // at one place the later one stays.
        if (p < spec.cells.size())
            for (const CellAt& at : spec.cells[p])
                pattern.Row(at.row)[at.channel] = at.cell;
    }
    ModuleInstrument& instrument = module->instruments[module->instruments.Add(ModuleInstrument())];
    // Index 0 is the sample added to the new module's list below; adding another sample before
    // that one would break the link.
    instrument.samples.Add(0);
    instrument.volumeEnvelope = spec.volumeEnvelope;
    instrument.panningEnvelope = spec.panningEnvelope;
    instrument.fadeout = spec.fadeout;
    instrument.vibratoWaveform = spec.vibratoWaveform;
    instrument.vibratoDepth = spec.vibratoDepth;
    instrument.vibratoSweep = spec.vibratoSweep;
    instrument.vibratoRate = spec.vibratoRate;
    ModuleSample& sample = module->samples[module->samples.Add(ModuleSample())];
    sample.middleCRate = spec.middleCRate;
    sample.finetune = spec.finetune;
    sample.relativeNote = spec.relativeNote;
    sample.volume = spec.sampleVolume;
    std::vector<int16_t> values(size_t(spec.sampleFrames), spec.sampleValue);
    AudioSampleInfo info;
    info.length = spec.sampleFrames;
    info.loopStart = 0;
    // A looping sample repeats as a whole, so its constant level has no step at the wrap. A
    // one-shot sample gets loop end 0 along with no loop mode.
    info.loopEnd = spec.sampleLoops ? spec.sampleFrames : 0;
    info.loopMode = spec.sampleLoops ? kAudioLoopForward : kAudioLoopNone;
    sample.sound = Ref<AudioSample>(new AudioSample);
    // The size is in bytes, two for each 16-bit frame: the default 512 frames give 1024, while
    // info.length counts frames.
    sample.sound->SetData(info, values.data(), int32_t(values.size() * 2), 0, true);
    sample.sound->Prepare();
    for (const ModuleSubsong& subsong : spec.subsongs)
        module->subsongs.Add(subsong);
    return module;
}

// A playing player on a module, stepped tick by tick.
struct Runner {
    // Members are initialised in declaration order, module before player, and destroyed in
    // reverse, so this reference to the module outlives the one to the player.
    explicit Runner(const ModuleSpec& spec, int32_t rate = 44100) : module(BuildModule(spec)), player(new ModulePlayer)
    {
        player->SetSampleRate(rate);
        player->SetModule(module.Get());
        player->Play(0.0f);
    }
    void Ticks(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
            player->Tick();
    }
    ModuleChannel Channel(int32_t c = 0) const { return player->GetChannel(c); }
    ModulePlayState State() const { return player->GetPlayState(); }
    // One rendered tick (the tick buffer must be empty): the mixed voices' state.
    std::vector<int32_t> RenderTick()
    {
        // Two values per frame, for stereo, cleared so that what is returned comes from Render
        // alone.
        std::vector<int32_t> out(size_t(player->GetSamplesPerTick()) * 2, 0);
        player->Render(player->GetSamplesPerTick(), out.data(), 2);
        return out;
    }

    Ref<ModuleData> module;
    Ref<ModulePlayer> player;
};

}  // namespace ModulePlayerTest
