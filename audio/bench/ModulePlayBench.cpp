// Playing tracker modules to 16-bit stereo at 44100 Hz, in times real time:
// a generated 32-channel XM of about five minutes and a one-channel effect
// song, against libopenmpt (openmpt_module_read_interleaved_stereo, linear
// interpolation) and libxmp (xmp_play_buffer, linear interpolation) on the
// same bytes, in the same program. Then the song's duration: the player's
// GetDuration beside libopenmpt's load and openmpt_module_get_duration_seconds
// and libxmp's load and estimated time.
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/mixer/MixTables.h"
#include "audio/module/ModulePlayer.h"
#include "audio/tests/ModuleFixtures.h"
#include "core/io/MemoryStream.h"

namespace {

// Renders two generated XM songs through three players and then times how each player finds a
// song's length. The songs are built once, together with the lookup tables the engine needs, by
// the first call of PlayBenchBytes, which every benchmark makes before its loop. The play
// benchmarks load their module once, and each iteration returns to the start of the song and
// renders the same number of blocks. The benchmark argument picks both the song and its label.
constexpr int32_t kPlayBenchRate = 44100;
// 441,000 frames, rendered in whole blocks: 431 calls of 1024 make 441,344 frames. The three
// players share this loop bound, so they do equal work.
constexpr int32_t kPlayBenchSeconds = 10;        // rendered per iteration
constexpr int32_t kPlayBenchBlock = 1024;        // frames per call

// A sine of the given period in frames with a peak of 8000, looped over its full 2048 frames so
// that a held note keeps sounding.
ModuleTest::XmSample PlayBenchSample(int32_t period)
{
    ModuleTest::XmSample sample;
    sample.wide = true;
    for (int32_t i = 0; i < 2048; ++i)
        sample.values.push_back(int16_t(std::lround(8000.0 * std::sin(i * 6.283185307 / period))));
    sample.loopStart = 0;
    sample.loopLength = 2048;
    sample.loopType = 1;
    return sample;
}

// 32 channels, 40 orders over 8 patterns of 64 rows at speed 6, tempo 125
// (about 5 minutes): a note every 4 rows on every channel, vibrato, volume
// slides, portamentos and arpeggios between them.
ModuleTest::XmFile PlayBenchLongXm()
{
    // 40 orders * 64 rows * 6 ticks at 0.02 s per tick give 307.2 seconds.
    ModuleTest::XmFile file;
    file.channels = 32;
    file.songLength = 40;
    file.orders.clear();
    // The eight patterns are played through five times.
    for (int32_t i = 0; i < 40; ++i)
        file.orders.push_back(uint8_t(i % 8));
    const uint8_t effects[4][2] = {{0x04, 0x46}, {0x0A, 0x02}, {0x01, 0x03}, {0x00, 0x37}};
    for (int32_t p = 0; p < 8; ++p) {
        ModuleTest::XmPattern pattern;
        for (int32_t row = 0; row < 64; ++row)
            for (int32_t c = 0; c < 32; ++c) {
                // Notes are staggered: channel c starts one where row + c is a multiple of 4, so 8
                // of the 32 channels do so in any row. The mask 0x9F announces all five fields,
                // 0x98 just the effect and its parameter. Row 1, channel 3 in pattern 0 gets note
                // 37 + 16 = 53 and instrument 4. Volume byte 0x30 sets volume 32, as XM counts
                // from 0x10.
                if ((row + c) % 4 == 0)
                    pattern.packed.insert(pattern.packed.end(), {0x9F, uint8_t(37 + (row + c * 5 + p) % 36),
                                                                 uint8_t(1 + c % 4), 0x30, 0, 0});
                else
                    pattern.packed.insert(pattern.packed.end(), {0x98, effects[(row + c) % 4][0], effects[(row + c) % 4][1]});
            }
        file.patterns.push_back(pattern);
    }
    // Four instruments, to match the numbers 1 + c % 4 in the cells. Their periods are 32, 48, 64
    // and 80 frames, and the second and fourth carry a volume envelope.
    for (int32_t n = 0; n < 4; ++n) {
        ModuleTest::XmInstrument instrument;
        instrument.samples = {PlayBenchSample(32 + 16 * n)};
        if (n % 2 == 1)
            instrument.volume = {{{0, 64}, {10, 48}, {40, 32}}, 3, 1, 0, 0, 3};
        instrument.fadeout = 200;
        file.instruments.push_back(instrument);
    }
    return file;
}

// One channel: arpeggio, portamentos, vibrato, a volume slide and a loop.
ModuleTest::XmFile PlayBenchEffectXm()
{
    ModuleTest::XmFile file;
    file.channels = 1;
    ModuleTest::XmPattern pattern;
    // Indexed by row % 8. The last two entries form a pattern loop: 0x0E 0x60 marks the start and
    // 0x0E 0x62 jumps back twice, so rows 6 and 7 of every eight are heard three times and the 64
    // rows play as 96.
    const uint8_t cells[8][3] = {{0x00, 0x00, 0x00}, {0x00, 0x37, 0}, {0x04, 0x48, 0}, {0x01, 0x04, 0},
                                 {0x02, 0x04, 0},    {0x0A, 0x01, 0}, {0x0E, 0x60, 0}, {0x0E, 0x62, 0}};
    for (int32_t row = 0; row < 64; ++row) {
        // A note on rows 0, 16, 32 and 48, rising from 49 to 52, each left sounding under the
        // effects of the next 15 rows. Volume byte 0x50 is full volume, 64.
        if (row % 16 == 0)
            pattern.packed.insert(pattern.packed.end(), {0x9F, uint8_t(49 + row / 16), 1, 0x50, 0, 0});
        else
            pattern.packed.insert(pattern.packed.end(), {0x98, cells[row % 8][0], cells[row % 8][1]});
    }
    file.patterns = {pattern};
    ModuleTest::XmInstrument instrument;
    instrument.samples = {PlayBenchSample(64)};
    file.instruments = {instrument};
    return file;
}

// Same order as the files in PlayBenchBytes.
const char* const kPlayBenchNames[] = {"32ch XM, 5 minutes", "1ch effect XM"};

const ModuleTest::Bytes& PlayBenchBytes(int64_t kind)
{
    static const std::vector<ModuleTest::Bytes> files = [] {
        // The benchmarks do not build these tables themselves, so fetching the bytes has to come
        // before loading or playing a module.
        Audio::BuildTables();
        ModulePlayer::BuildTables();
        return std::vector<ModuleTest::Bytes>{PlayBenchLongXm().Build(), PlayBenchEffectXm().Build()};
    }();
    return files[size_t(kind)];
}

void SetPlayBenchCounters(benchmark::State& state)
{
    // A rate counter is divided by the elapsed CPU time: 100 iterations in 2 seconds give 100 * 10
    // / 2 = 500 times real time. It needs the final iteration count, so this is called after the
    // loop.
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * kPlayBenchSeconds, benchmark::Counter::kIsRate);
    state.SetLabel(kPlayBenchNames[state.range(0)]);
}

void BM_PlayModuleEngine(benchmark::State& state)
{
    const ModuleTest::Bytes& bytes = PlayBenchBytes(state.range(0));
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    Ref<ModuleData> module(new ModuleData);
    if (!module->Load(stream, kModuleFormatXm, kModuleModeOwn)) {
        state.SkipWithError("not loaded");
        return;
    }
    Ref<ModulePlayer> player(new ModulePlayer);
    std::vector<int16_t> out(kPlayBenchBlock * 2);
    for (auto _ : state) {
        // Setting the module and playing from 0 in every iteration makes each one render the same
        // opening stretch.
        player->SetModule(module.Get());
        player->Play(0.0f);
        for (int32_t done = 0; done < kPlayBenchSeconds * kPlayBenchRate; done += kPlayBenchBlock)
            player->RenderToShort(out.data(), kPlayBenchBlock, 2);
        benchmark::DoNotOptimize(out.data());
    }
    SetPlayBenchCounters(state);
}

void BM_PlayModuleOpenMpt(benchmark::State& state)
{
    const ModuleTest::Bytes& bytes = PlayBenchBytes(state.range(0));
    int error = 0;
    openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                                nullptr, &error, nullptr, nullptr);
    if (!module) {
        state.SkipWithError("not loaded");
        return;
    }
    // A filter length of 2 selects linear interpolation in libopenmpt.
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    // Repeating without end keeps the module producing sound if a song is shorter than the
    // rendered stretch.
    openmpt_module_set_repeat_count(module, -1);
    std::vector<int16_t> out(kPlayBenchBlock * 2);
    for (auto _ : state) {
        // The module is loaded once, so it has to be wound back here; otherwise each iteration
        // would go on where the last one stopped.
        openmpt_module_set_position_seconds(module, 0.0);
        for (int32_t done = 0; done < kPlayBenchSeconds * kPlayBenchRate; done += kPlayBenchBlock)
            openmpt_module_read_interleaved_stereo(module, kPlayBenchRate, kPlayBenchBlock, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    openmpt_module_destroy(module);
    SetPlayBenchCounters(state);
}

void BM_PlayModuleXmp(benchmark::State& state)
{
    const ModuleTest::Bytes& bytes = PlayBenchBytes(state.range(0));
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, bytes.data(), long(bytes.size())) != 0) {
        xmp_free_context(context);
        state.SkipWithError("not loaded");
        return;
    }
    std::vector<int16_t> out(kPlayBenchBlock * 2);
    for (auto _ : state) {
        xmp_start_player(context, kPlayBenchRate, 0);
        // libxmp accepts this setting while a player is running, so it follows every
        // xmp_start_player.
        xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
        // The buffer size is given in bytes: 1024 frames * 2 channels * 2 bytes = 4096. The final
        // 0 sets no limit on loops, so the end of the song does not stop the rendering.
        for (int32_t done = 0; done < kPlayBenchSeconds * kPlayBenchRate; done += kPlayBenchBlock)
            xmp_play_buffer(context, out.data(), int(out.size() * sizeof(int16_t)), 0);
        xmp_end_player(context);
        benchmark::DoNotOptimize(out.data());
    }
    xmp_release_module(context);
    xmp_free_context(context);
    SetPlayBenchCounters(state);
}

void BM_ModuleDurationEngine(benchmark::State& state)
{
    const ModuleTest::Bytes& bytes = PlayBenchBytes(state.range(0));
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    Ref<ModuleData> module(new ModuleData);
    module->Load(stream, kModuleFormatXm, kModuleModeOwn);
    Ref<ModulePlayer> player(new ModulePlayer);
    player->SetModule(module.Get());
    double seconds = 0.0;
    // The module is loaded and set before the loop, so the time is that of GetDuration alone,
    // while the two libraries below load the module again in each iteration.
    for (auto _ : state)
        benchmark::DoNotOptimize(seconds = player->GetDuration(0));
    state.counters["seconds"] = seconds;
    state.SetLabel(kPlayBenchNames[state.range(0)]);
}

void BM_ModuleDurationOpenMpt(benchmark::State& state)
{
    const ModuleTest::Bytes& bytes = PlayBenchBytes(state.range(0));
    double seconds = 0.0;
    for (auto _ : state) {
        int error = 0;
        openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr,
                                                                    nullptr, nullptr, &error, nullptr, nullptr);
        if (!module) {
            state.SkipWithError("not loaded");
            break;
        }
        // The assignment keeps the result for the counter, and DoNotOptimize keeps the call from
        // being dropped.
        benchmark::DoNotOptimize(seconds = openmpt_module_get_duration_seconds(module));
        openmpt_module_destroy(module);
    }
    state.counters["seconds"] = seconds;
    state.SetLabel(kPlayBenchNames[state.range(0)]);
}

void BM_ModuleDurationXmp(benchmark::State& state)
{
    const ModuleTest::Bytes& bytes = PlayBenchBytes(state.range(0));
    xmp_context context = xmp_create_context();
    double seconds = 0.0;
    for (auto _ : state) {
        if (xmp_load_module_from_memory(context, bytes.data(), long(bytes.size())) != 0) {
            state.SkipWithError("not loaded");
            break;
        }
        xmp_start_player(context, kPlayBenchRate, 0);
        xmp_frame_info info;
        xmp_get_frame_info(context, &info);
        // total_time is in milliseconds, so 307200 becomes 307.2. No audio is rendered to obtain
        // it.
        seconds = info.total_time / 1000.0;
        xmp_end_player(context);
        xmp_release_module(context);
    }
    xmp_free_context(context);
    state.counters["seconds"] = seconds;
    state.SetLabel(kPlayBenchNames[state.range(0)]);
}

}  // namespace

// The range 0 to 1 covers the two songs; a song added to PlayBenchBytes needs a name in
// kPlayBenchNames and a higher bound in all six registrations.
BENCHMARK(BM_PlayModuleEngine)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayModuleOpenMpt)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayModuleXmp)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModuleDurationEngine)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModuleDurationOpenMpt)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModuleDurationXmp)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
