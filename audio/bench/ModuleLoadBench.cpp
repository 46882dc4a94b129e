// Loading tracker modules from memory, modules per second: the test songs
// (MOD, S3M, XM) and three modules at their formats' limits (an 8-channel MOD
// of 128 patterns, a 32-channel S3M of 100 patterns, a 32-channel XM of 256
// patterns of 256 rows with 128 instruments), against libxmp's
// xmp_load_module_from_memory and libopenmpt's module creation over the same
// bytes (the system's 32-bit libraries, in the same program). The engine's
// load detects the format, as the audio facade asks it to.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <cstdint>
#include <vector>

#include "audio/mixer/MixTables.h"
#include "audio/module/ModuleData.h"
#include "audio/tests/ModuleFixtures.h"
#include "core/io/MemoryStream.h"

using namespace ModuleTest;

namespace {

// Cell i of a song: a note on most channels, an effect on some.
uint8_t BenchNote(int32_t i) { return uint8_t(1 + (i * 7) % 96); }

// Builds 128 patterns of 64 rows by 8 channels, with an order list that visits each pattern once.
// The signature has to agree with the channel count, and the order list with songLength. Cell
// values come from the cell index: for i = 13 the period is entry 1 shifted right by 1, which is
// an octave up, with sample 14, then 13 and 13. Sample numbers run from 1 to 31, matching the 31
// samples added.
ModFile LimitMod()
{
    ModFile file;
    file.signature = "8CHN";
    file.channels = 8;
    file.songLength = 128;
    file.orders.clear();
    for (int32_t i = 0; i < 128; ++i)
        file.orders.push_back(uint8_t(i));
    for (int32_t s = 0; s < 31; ++s)
        file.samples.push_back({"sample", 2000, 0, 64, 100, 500});
    file.patterns.resize(128);
    for (auto& pattern : file.patterns)
        for (int32_t i = 0; i < 64 * 8; ++i)
            pattern.push_back(ModCell(kModFixturePeriods[i % 12] >> (i % 3), uint32_t(i % 31 + 1), uint32_t(i % 16),
                                      uint32_t(i & 0xFF)));
    return file;
}

S3mFile LimitS3m()
{
    S3mFile file;
    // Channels 0 to 15 get settings 0 to 15, and channels 16 to 31 run through 8 to 15 twice. All
    // stay below 16, the range S3M uses for sample channels.
    for (int32_t c = 0; c < 32; ++c)
        file.channelSettings[size_t(c)] = uint8_t(c < 16 ? c % 16 : 8 + c % 8);
    for (int32_t i = 0; i < 100; ++i)
        file.orders.push_back(uint8_t(i));
    for (int32_t s = 0; s < 99; ++s) {
        S3mInstrument instrument;
        instrument.data.assign(4000, uint8_t(s));
        instrument.flags = 1;
        // The loop must lie inside the 4000 bytes of data assigned above.
        instrument.loopBegin = 1000;
        instrument.loopEnd = 3000;
        file.instruments.push_back(instrument);
    }
    file.patterns.resize(100);
    // The note holds the octave in its high four bits and the semitone in its low four. Row 3,
    // channel 14 gives 17 % 8 * 16 + 2 = 18, octave 1 and semitone 2, with instrument 15, volume
    // 3, effect 15 and parameter 3.
    for (auto& pattern : file.patterns)
        for (int32_t row = 0; row < 64; ++row)
            for (int32_t c = 0; c < 32; ++c)
                pattern.push_back({row, c, (row + c) % 8 * 16 + c % 12, uint8_t(c % 99 + 1), row % 65, 1 + c % 22,
                                   uint8_t(row)});
    return file;
}

XmFile LimitXm()
{
    XmFile file;
    file.channels = 32;
    file.songLength = 256;
    file.orders.clear();
    for (int32_t i = 0; i < 256; ++i)
        file.orders.push_back(uint8_t(i));
    file.patterns.resize(256);
    for (XmPattern& pattern : file.patterns) {
        pattern.rows = 256;
        for (int32_t i = 0; i < 256 * 32; ++i) {
            // In XM packing a byte with the high bit set is a mask of the fields that follow, so
            // 0x80 alone is an empty cell. A byte below 0x80 is the note of a full five-byte cell;
            // BenchNote stays within 1 to 96 and cannot be mistaken for a mask. Cell 1 becomes 8,
            // 2, 0x40, 1, 1. A pattern packs to 2731 + 5461 * 5 = 30036 bytes, within the format's
            // 16-bit size field.
            if (i % 3 == 0) {
                pattern.packed.push_back(0x80);
                continue;
            }
            pattern.packed.insert(pattern.packed.end(), {BenchNote(i), uint8_t(i % 128 + 1), 0x40, uint8_t(i % 16),
                                                         uint8_t(i)});
        }
    }
    for (int32_t n = 0; n < 128; ++n) {
        XmInstrument instrument;
        instrument.volume = {{{0, 64}, {10, 32}, {40, 48}, {80, 0}}, 4, 1, 1, 2, 7};
        XmSample sample;
        // Values run from -100 to 99, so they also fit the instruments whose samples are not wide.
        for (int32_t i = 0; i < 2000; ++i)
            sample.values.push_back(int16_t((i * 37) % 200 - 100));
        sample.loopStart = 500;
        sample.loopLength = 1000;
        // Even instruments are wide with loop type 1, odd ones are narrow with loop type 2, so
        // both kinds get loaded.
        sample.loopType = uint8_t(1 + n % 2);
        sample.wide = n % 2 == 0;
        instrument.samples.push_back(sample);
        file.instruments.push_back(instrument);
    }
    return file;
}

// The order here must match the names below and the push_back calls in ModuleBytes, since the
// benchmark argument indexes both. The last entry is the number of modules.
enum BenchModule { SongMod, SongS3m, SongXm, LimitModule8, LimitModuleS3m, LimitModuleXm, kBenchModules };
const char* const kBenchModuleNames[] = {"song MOD", "song S3M", "song XM", "8ch MOD 128 patterns",
                                         "32ch S3M 100 patterns", "32ch XM 256x256 rows 128 instruments"};

const Bytes& ModuleBytes(int kind)
{
    static const std::vector<Bytes> files = [] {
        // Runs before a benchmark's timed loop, because each of them fetches its bytes first.
        Audio::BuildTables();
        std::vector<Bytes> out;
        out.push_back(ModSongFile().Build());
        out.push_back(S3mSongFile().Build());
        out.push_back(XmSongFile().Build());
        out.push_back(LimitMod().Build());
        out.push_back(LimitS3m().Build());
        out.push_back(LimitXm().Build());
        return out;
    }();
    return files[size_t(kind)];
}

void BM_LoadModuleEngine(benchmark::State& state)
{
    const Bytes& bytes = ModuleBytes(int(state.range(0)));
    for (auto _ : state) {
        // The stream and the module are new in each iteration, so the time includes freeing the
        // loaded module, as it does for the other two libraries.
        MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        Ref<ModuleData> module(new ModuleData);
        if (!module->Load(stream, kModuleFormatDetect, kModuleModeOwn))
            state.SkipWithError("not loaded");
        benchmark::DoNotOptimize(module->patterns.count);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kBenchModuleNames[state.range(0)]);
}

void BM_LoadModuleXmp(benchmark::State& state)
{
    const Bytes& bytes = ModuleBytes(int(state.range(0)));
    // The context is created once outside the timing; an iteration loads a module and releases it.
    // A failed load leaves nothing to release, so the loop breaks before that call.
    xmp_context context = xmp_create_context();
    for (auto _ : state) {
        if (xmp_load_module_from_memory(context, bytes.data(), long(bytes.size())) != 0) {
            state.SkipWithError("not loaded");
            break;
        }
        xmp_release_module(context);
    }
    xmp_free_context(context);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kBenchModuleNames[state.range(0)]);
}

void BM_LoadModuleOpenMpt(benchmark::State& state)
{
    const Bytes& bytes = ModuleBytes(int(state.range(0)));
    for (auto _ : state) {
        int error = 0;
        // The null arguments leave out the log and error callbacks and the initial settings;
        // failure shows as a null module.
        openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                                    nullptr, nullptr, &error, nullptr, nullptr);
        if (!module) {
            state.SkipWithError("not loaded");
            break;
        }
        openmpt_module_destroy(module);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kBenchModuleNames[state.range(0)]);
}

}  // namespace

// DenseRange includes its upper bound, hence the minus 1: arguments 0 to 5.
BENCHMARK(BM_LoadModuleEngine)->DenseRange(0, kBenchModules - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadModuleXmp)->DenseRange(0, kBenchModules - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadModuleOpenMpt)->DenseRange(0, kBenchModules - 1)->Unit(benchmark::kMillisecond);
