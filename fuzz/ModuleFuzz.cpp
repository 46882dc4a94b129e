// fuzz-libraries: audio
// Arbitrary bytes as a tracker module: the first byte picks how ModuleData::Load
// is asked (detection, MOD, S3M or XM; an odd second pick uses a stream that
// cannot seek or tell its size), the rest is the file. A loaded module must
// hold together: cells of rows x channels for every pattern, one panning and
// initial instrument per channel, sample indices inside the sample list,
// envelope flags only where their indices name points, sub-songs starting
// inside the song. Then it is copied, its envelopes evaluated, and its song
// scanned again, and played: ten seconds rendered in blocks of 441 frames, a
// seek to 5 s and the song's duration (bounded at 60 s in this build).
// Nothing may read or write outside its buffers, allocate for sizes the bytes
// merely claim (the cells and sample data are bounded), loop without end, or
// leave memory allocated.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "audio/mixer/MixTables.h"
#include "audio/module/ModuleData.h"
#include "audio/module/ModulePlayer.h"
#include "core/containers/BitSet.h"
#include "core/io/MemoryStream.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int32_t kFuzzFormats[4] = {kModuleFormatDetect, kModuleFormatMod, kModuleFormatS3m, kModuleFormatXm};

constexpr int32_t kFuzzPlayFrames = 441000;
constexpr int32_t kFuzzPlayBlock = 441;

const bool g_moduleTablesReady = [] {
    Audio::BuildTables();
    ModulePlayer::BuildTables();
    return true;
}();

void CheckEnvelope(const Envelope& envelope)
{
    const int32_t count = envelope.points.count;
    if ((envelope.flags & kEnvelopeSustain) && envelope.sustain >= count)
        __builtin_trap();
    if (count > 0 && (envelope.loopEnd >= count || envelope.loopStart > envelope.loopEnd))
        __builtin_trap();
    int32_t sum = 0;
    for (int32_t tick = -2; tick < 400; tick += 3) {
        const int32_t value = envelope.Evaluate(tick);
        if (value < 0 || value > 256)
            __builtin_trap();
        sum += value;
    }
    if (sum < 0)
        __builtin_trap();
}

void CheckModule(const ModuleData& module)
{
    if (module.format == kModuleFormatNone || module.channelCount < 1 || module.channelCount > 99 ||
        module.channelPanning.count != module.channelCount || module.channelInstruments.count != module.channelCount)
        __builtin_trap();
    int64_t cells = 0;
    for (const Pattern& pattern : module.patterns) {
        if (pattern.channelCount != module.channelCount ||
            pattern.cells.count != int64_t(pattern.rowCount) * pattern.channelCount)
            __builtin_trap();
        cells += pattern.cells.count;
    }
    if (cells > kModuleMaxCells || module.emptyPattern >= module.patterns.count)
        __builtin_trap();
    for (const ModuleInstrument& instrument : module.instruments) {
        for (uint16_t index : instrument.samples)
            if (index >= module.samples.count)
                __builtin_trap();
        CheckEnvelope(instrument.volumeEnvelope);
        CheckEnvelope(instrument.panningEnvelope);
    }
    for (const ModuleSample& sample : module.samples)
        if (sample.sound && (!sample.sound->ready || sample.sound->length < 0))
            __builtin_trap();
    if (module.subsongs.count < 1 || module.subsongs[0].startOrder != 0)
        __builtin_trap();
    for (const ModuleSubsong& subsong : module.subsongs)
        if (subsong.startOrder < 0 || subsong.startOrder >= std::max(module.songLength, 1))
            __builtin_trap();
}

void PlayModule(ModuleData& module)
{
    Ref<ModulePlayer> player(new ModulePlayer);
    if (!player->SetModule(&module))
        __builtin_trap();
    player->Play(0.0f);
    int16_t block[kFuzzPlayBlock * 2];
    for (int32_t done = 0; done < kFuzzPlayFrames; done += kFuzzPlayBlock)
        player->RenderToShort(block, kFuzzPlayBlock, 2);
    player->Seek(5.0, -1);
    const double duration = player->GetDuration(0);
    if (!(duration >= 0.0 && duration <= kModuleMaxDurationSeconds + 3.0))
        __builtin_trap();
}

void FuzzModule(const uint8_t* data, size_t size)
{
    const int32_t format = kFuzzFormats[data[0] & 3];
    const bool unsized = data[0] & 4;
    MemoryStream memory = MemoryStream::FromBuffer(data + 1, int32_t(size - 1));
    FuzzUnsizedStream forward(data + 1, int32_t(size - 1));
    Stream& stream = unsized ? static_cast<Stream&>(forward) : memory;
    Ref<ModuleData> module(new ModuleData);
    if (!module->Load(stream, format, (data[0] >> 3) % 6)) {
        if (module->format != kModuleFormatNone)
            __builtin_trap();
        return;
    }
    CheckModule(*module);
    Ref<ModuleData> copy(new ModuleData);
    if (!copy->CopyFrom(*module) || copy->patterns.count != module->patterns.count)
        __builtin_trap();
    BitSet visited;
    if (visited.Resize(copy->orders.count))
        copy->ScanSong(visited, 0, true, true);
    PlayModule(*module);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1 << 20))
        return 0;
    if (!g_moduleTablesReady)
        __builtin_trap();
    FuzzTrapOnLeak([data, size] { FuzzModule(data, size); });
    return 0;
}
