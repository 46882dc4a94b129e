// The player against libopenmpt on the same bytes: the sequence of (order,
// row) positions played and the song's duration. Each fixture has one
// sounding channel; libopenmpt renders with linear interpolation and no volume
// ramping to the song end.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "audio/mixer/MixTables.h"
#include "audio/module/ModulePlayer.h"
#include "audio/tests/ModuleFixtures.h"
#include "core/io/MemoryStream.h"

using ModuleTest::Bytes;
using Positions = std::vector<std::pair<int32_t, int32_t>>;

namespace {

constexpr int32_t kOracleRate = 44100;
constexpr int32_t kOracleBlock = 32;             // frames per libopenmpt read: well below a tick

// One XM cell: an internal note (or -1), instrument, volume column, effect, parameter.
struct XmCellAt {
    int32_t row, channel, note, instrument, volume, effect, parameter;
};

ModuleTest::XmPattern PackXmPattern(int32_t rows, int32_t channels, const std::vector<XmCellAt>& cells)
{
    ModuleTest::XmPattern pattern;
    pattern.rows = uint16_t(rows);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < channels; ++c) {
            const XmCellAt* found = nullptr;
            for (const XmCellAt& cell : cells)
                if (cell.row == r && cell.channel == c)
                    found = &cell;
            if (!found) {
                pattern.packed.push_back(0x80);
                continue;
            }
            pattern.packed.push_back(0x9F);
            pattern.packed.push_back(uint8_t(found->note < 0 ? 0 : found->note + 1));
            pattern.packed.push_back(uint8_t(found->instrument));
            pattern.packed.push_back(uint8_t(found->volume));
            pattern.packed.push_back(uint8_t(found->effect));
            pattern.packed.push_back(uint8_t(found->parameter));
        }
    return pattern;
}

// An XM of 2 channels and 16-row patterns with one looping sine instrument.
Bytes OracleXm(const std::vector<uint8_t>& orders, const std::vector<std::vector<XmCellAt>>& patterns,
               uint16_t speed = 6, uint16_t tempo = 125, const ModuleTest::XmEnvelope& envelope = {},
               uint16_t fadeout = 0)
{
    ModuleTest::XmFile file;
    file.channels = 2;
    file.speed = speed;
    file.tempo = tempo;
    file.orders = orders;
    file.songLength = uint16_t(orders.size());
    for (const auto& cells : patterns)
        file.patterns.push_back(PackXmPattern(16, 2, cells));
    ModuleTest::XmInstrument instrument;
    ModuleTest::XmSample sample;
    sample.wide = true;
    for (int32_t i = 0; i < 64; ++i)
        sample.values.push_back(int16_t(std::lround(12000.0 * std::sin(i * 2.0 * 3.14159265358979 / 64.0))));
    sample.loopStart = 0;
    sample.loopLength = 64;
    sample.loopType = 1;
    instrument.samples = {sample};
    instrument.volume = envelope;
    instrument.fadeout = fadeout;
    file.instruments = {instrument};
    return file.Build();
}

// An S3M of 64-row patterns with one looping 8-bit sine sample.
Bytes OracleS3m(const std::vector<uint8_t>& orders, const std::vector<std::vector<ModuleTest::S3mEntry>>& patterns,
                uint8_t speed = 6, uint8_t tempo = 125)
{
    ModuleTest::S3mFile file;
    file.orders = orders;
    file.speed = speed;
    file.tempo = tempo;
    ModuleTest::S3mInstrument sine;
    for (int32_t i = 0; i < 64; ++i)
        sine.data.push_back(uint8_t(128 + std::lround(90.0 * std::sin(i * 2.0 * 3.14159265358979 / 64.0))));
    sine.flags = 1;
    sine.loopBegin = 0;
    sine.loopEnd = 64;
    sine.volume = 64;
    file.instruments = {sine};
    file.patterns = patterns;
    return file.Build();
}

struct OracleRun {
    Positions positions;
    double duration = 0.0;
};

OracleRun RunLibOpenMpt(const Bytes& bytes)
{
    OracleRun run;
    int error = 0;
    openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                                nullptr, &error, nullptr, nullptr);
    if (!module)
        return run;
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
    run.duration = openmpt_module_get_duration_seconds(module);
    std::vector<int16_t> buffer(kOracleBlock * 2);
    for (;;) {
        const std::pair<int32_t, int32_t> at = {openmpt_module_get_current_order(module),
                                                openmpt_module_get_current_row(module)};
        if (run.positions.empty() || run.positions.back() != at)
            run.positions.push_back(at);
        if (openmpt_module_read_interleaved_stereo(module, kOracleRate, kOracleBlock, buffer.data()) == 0)
            break;
    }
    openmpt_module_destroy(module);
    // The last entry is where libopenmpt stands after the song's end.
    if (!run.positions.empty())
        run.positions.pop_back();
    return run;
}

OracleRun RunPlayer(const Bytes& bytes, int32_t format)
{
    OracleRun run;
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    Ref<ModuleData> module(new ModuleData);
    if (!module->Load(stream, format, kModuleModeOwn))
        return run;
    Ref<ModulePlayer> player(new ModulePlayer);
    player->SetModule(module.Get());
    run.duration = player->GetDuration(0);
    player->SetAutoStop(true, 0.0f);
    player->Play(0.0f);
    for (int32_t tick = 0; tick < 100000; ++tick) {
        player->Tick();
        if (player->IsFinished())
            break;
        const ModulePlayState state = player->GetPlayState();
        const std::pair<int32_t, int32_t> at = {state.playedOrder, state.playedRow};
        if (run.positions.empty() || run.positions.back() != at)
            run.positions.push_back(at);
    }
    return run;
}

constexpr int32_t kOracleTick = 882;              // frames at tempo 125
constexpr int32_t kOracleTail = 216;              // the cross-fade at the start of each of our ticks

// Left-channel output of both players, the first ticks frames.
std::vector<int16_t> RenderLibOpenMpt(const Bytes& bytes, int32_t ticks)
{
    std::vector<int16_t> out(size_t(ticks) * kOracleTick * 2, 0);
    int error = 0;
    openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                                nullptr, &error, nullptr, nullptr);
    if (!module)
        return out;
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
    for (int32_t done = 0; done < ticks * kOracleTick;) {
        const size_t got = openmpt_module_read_interleaved_stereo(module, kOracleRate, size_t(ticks * kOracleTick - done),
                                                                  out.data() + 2 * done);
        if (got == 0)
            break;
        done += int32_t(got);
    }
    openmpt_module_destroy(module);
    return out;
}

std::vector<int16_t> RenderPlayer(const Bytes& bytes, int32_t ticks)
{
    std::vector<int16_t> out(size_t(ticks) * kOracleTick * 2, 0);
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    Ref<ModuleData> module(new ModuleData);
    if (!module->Load(stream, kModuleFormatDetect, kModuleModeOwn))
        return out;
    Ref<ModulePlayer> player(new ModulePlayer);
    player->SetModule(module.Get());
    player->Play(0.0f);
    player->RenderToShort(out.data(), ticks * kOracleTick, 2);
    return out;
}

// The frequency of a sine in frames [begin, end) of the left channel, from its
// rising zero crossings (interpolated); 0 with fewer than three.
double SineFrequency(const std::vector<int16_t>& out, int32_t begin, int32_t end)
{
    std::vector<double> crossings;
    for (int32_t i = begin + 1; i < end; ++i) {
        const double a = out[size_t(2 * (i - 1))];
        const double b = out[size_t(2 * i)];
        if (a < 0 && b >= 0)
            crossings.push_back(i - 1 + a / (a - b));
    }
    if (crossings.size() < 3)
        return 0.0;
    return double(crossings.size() - 1) / (crossings.back() - crossings.front()) * kOracleRate;
}

// The RMS of the left channel in frames [begin, end).
double Rms(const std::vector<int16_t>& out, int32_t begin, int32_t end)
{
    double sum = 0.0;
    for (int32_t i = begin; i < end; ++i)
        sum += double(out[size_t(2 * i)]) * out[size_t(2 * i)];
    return std::sqrt(sum / (end - begin));
}

}  // namespace

struct ModulePlayerOracleTest : testing::Test {
    static void SetUpTestSuite()
    {
        Audio::BuildTables();
        ModulePlayer::BuildTables();
    }
};

TEST_F(ModulePlayerOracleTest, PositionsAndDuration)
{
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t format;
    };
    const XmCellAt note = {0, 0, 48, 1, 0, 0, 0};
    const Case cases[] = {
        {"plain song", OracleXm({0, 1}, {{note}, {}}), kModuleFormatXm},
        {"break and jump",
         OracleXm({0, 1, 2},
                  {{note, {4, 0, -1, 0, 0, kModuleEffectPatternBreak, 0x10}},
                   {{12, 1, -1, 0, 0, kModuleEffectPositionJump, 2}},
                   {{8, 0, -1, 0, 0, kModuleEffectPatternBreak, 0x00}}}),
         kModuleFormatXm},
        {"pattern loop",
         OracleXm({0}, {{note, {2, 0, -1, 0, 0, kModuleEffectExtended, 0x60}, {5, 0, -1, 0, 0, kModuleEffectExtended, 0x63}}}),
         kModuleFormatXm},
        {"pattern delay", OracleXm({0}, {{note, {3, 0, -1, 0, 0, kModuleEffectExtended, 0xE2}}}), kModuleFormatXm},
        {"speed and tempo",
         OracleXm({0, 0}, {{note, {0, 1, -1, 0, 0, kModuleEffectSetSpeedTempo, 3}, {4, 1, -1, 0, 0, kModuleEffectSetSpeedTempo, 0x50}}}),
         kModuleFormatXm},
        {"slow tempo", OracleXm({0}, {{note}}, 31, 32), kModuleFormatXm},
        {"S3M break, jump and speed",
         OracleS3m({0, 1, 2}, {{{0, 0, 0x40, 1}, {1, 1, -1, 0, -1, 1, 3}, {5, 0, -1, 0, -1, 3, 0x20}},
                               {{30, 1, -1, 0, -1, 2, 2}, {31, 1, -1, 0, -1, 20, 0x60}},
                               {{10, 0, -1, 0, -1, 3, 0x00}}}),
         kModuleFormatS3m},
        {"S3M loop and delay",
         OracleS3m({0}, {{{0, 0, 0x40, 1}, {2, 0, -1, 0, -1, 19, 0xB0}, {4, 0, -1, 0, -1, 19, 0xB2},
                          {8, 0, -1, 0, -1, 19, 0xE3}}}, 3),
         kModuleFormatS3m},
    };
    for (const Case& c : cases) {
        const OracleRun oracle = RunLibOpenMpt(c.bytes);
        const OracleRun ours = RunPlayer(c.bytes, c.format);
        ASSERT_FALSE(oracle.positions.empty()) << c.name;
        EXPECT_EQ(ours.positions, oracle.positions) << c.name;
        // Within one tick, plus one frame per tick (this player's ticks are whole frames).
        const double tick = 2.5 / 32.0;
        EXPECT_NEAR(ours.duration, oracle.duration, tick + oracle.duration * 50.0 / kOracleRate) << c.name;
    }
}

// The pitch of each tick (after our cross-fade) within 1%: one sounding
// channel, a high note so that a tick holds enough periods.
TEST_F(ModulePlayerOracleTest, PitchPerTick)
{
    struct Case {
        const char* name;
        std::vector<XmCellAt> cells;
    };
    const XmCellAt note = {0, 0, 72, 1, 0, 0, 0};
    const Case cases[] = {
        {"plain", {note}},
        {"portamento up", {note, {1, 0, -1, 0, 0, kModuleEffectPortamentoUp, 0x08}}},
        {"portamento down", {note, {1, 0, -1, 0, 0, kModuleEffectPortamentoDown, 0x08}}},
        {"fine portamentos", {note, {1, 0, -1, 0, 0, kModuleEffectExtended, 0x1F}, {2, 0, -1, 0, 0, kModuleEffectExtended, 0x28}}},
        {"tone portamento", {note, {1, 0, 79, 0, 0, kModuleEffectTonePortamento, 0x06}, {2, 0, -1, 0, 0, kModuleEffectTonePortamento, 0}}},
        // Glissando at a semitone per tick. Where the slide stops between
        // notes the rules differ: this player takes the higher note on a tie
        // (libopenmpt the lower) and rounds only while the portamento runs
        // (libopenmpt also after it); ModulePlayerPitchTest.Glissando holds
        // this player's rule.
        {"tone portamento with glissando",
         {note, {1, 0, -1, 0, 0, kModuleEffectExtended, 0x31}, {2, 0, 76, 0, 0, kModuleEffectTonePortamento, 0x10}}},
        {"arpeggio", {note, {1, 0, -1, 0, 0, kModuleEffectArpeggio, 0x47}}},
        {"vibrato", {note, {1, 0, -1, 0, 0, kModuleEffectVibrato, 0x48}, {2, 0, -1, 0, 0, kModuleEffectVibrato, 0}}},
        {"vibrato square", {note, {0, 1, -1, 0, 0, kModuleEffectExtended, 0x42}, {1, 0, -1, 0, 0, kModuleEffectVibrato, 0x4C}}},
        {"volume column vibrato", {note, {1, 0, -1, 0, 0xA6, 0, 0}, {2, 0, -1, 0, 0xB8, 0, 0}}},
        {"note delay", {note, {1, 0, 60, 1, 0, kModuleEffectExtended, 0xD3}}},
    };
    const int32_t ticks = 24;
    for (const Case& c : cases) {
        const Bytes bytes = OracleXm({0}, {c.cells});
        const std::vector<int16_t> oracle = RenderLibOpenMpt(bytes, ticks);
        const std::vector<int16_t> ours = RenderPlayer(bytes, ticks);
        int32_t compared = 0;
        for (int32_t t = 0; t < ticks; ++t) {
            const int32_t begin = t * kOracleTick + kOracleTail;
            const int32_t end = (t + 1) * kOracleTick;
            const double want = SineFrequency(oracle, begin, end);
            const double got = SineFrequency(ours, begin, end);
            if (want == 0.0 && got == 0.0)
                continue;
            EXPECT_NEAR(got, want, want * 0.01) << c.name << " tick " << t;
            ++compared;
        }
        EXPECT_GT(compared, ticks / 2) << c.name;
    }
}

// The level of each tick (after our cross-fade) within 1 dB, after the
// constant factor of the amplification taken from the first tick.
TEST_F(ModulePlayerOracleTest, LevelPerTick)
{
    struct Case {
        const char* name;
        std::vector<XmCellAt> cells;
        ModuleTest::XmEnvelope envelope;
        uint16_t fadeout;
        int32_t window = 1;                      // ticks per compared level
        int32_t shiftFrom = -1;                  // from this tick on, libopenmpt's next tick is compared
        int32_t endTick = 24;                    // ticks compared
    };
    const XmCellAt note = {0, 0, 72, 1, 0x50, 0, 0};
    const Case cases[] = {
        {"volume slide down", {note, {1, 0, -1, 0, 0, kModuleEffectVolumeSlide, 0x04}}, {}, 0},
        {"volume slide up", {{0, 0, 72, 1, 0x20, 0, 0}, {1, 0, -1, 0, 0, kModuleEffectVolumeSlide, 0x30}}, {}, 0},
        {"fine volume", {note, {1, 0, -1, 0, 0, kModuleEffectExtended, 0xB8}, {2, 0, -1, 0, 0, kModuleEffectExtended, 0xA4}}, {}, 0},
        {"volume column slide", {note, {1, 0, -1, 0, 0x63, 0, 0}, {2, 0, -1, 0, 0x92, 0, 0}}, {}, 0},
        {"set volume", {note, {1, 0, -1, 0, 0, kModuleEffectSetVolume, 0x20}, {2, 0, -1, 0, 0, kModuleEffectSetVolume, 0x08}}, {}, 0},
        {"global volume", {note, {1, 0, -1, 0, 0, kModuleEffectSetGlobalVolume, 0x20}, {2, 0, -1, 0, 0, kModuleEffectGlobalVolumeSlide, 0x02}}, {}, 0},
        {"tremolo", {note, {1, 0, -1, 0, 0, kModuleEffectTremolo, 0x48}, {2, 0, -1, 0, 0, kModuleEffectTremolo, 0}}, {}, 0},
        {"note cut", {note, {1, 0, -1, 0, 0, kModuleEffectExtended, 0xC3}}, {}, 0},
        // This player's retrigger counter runs on the row's first tick too, so
        // each retrigger comes one tick before libopenmpt's, and a row of 6
        // ticks at interval 2 retriggers three times (libopenmpt twice):
        // compared up to the third.
        {"retrigger with volume", {note, {1, 0, -1, 0, 0, kModuleEffectMultiRetrigger, 0x72}}, {}, 0, 1, 7, 11},
        // Tremor: on while the count mod (x + y + 2) <= x + 1, and gone with
        // its row; libopenmpt keeps the channel silent when the row ends in
        // an off phase. Compared up to the first tick where the rules part.
        {"tremor", {note, {1, 0, -1, 0, 0, kModuleEffectTremor, 0x21}}, {}, 0, 1, -1, 11},
        {"key off effect", {note, {1, 0, -1, 0, 0, kModuleEffectKeyOff, 0x02}}, {}, 0},
        {"envelope with sustain and fadeout",
         {note, {2, 0, kModuleNoteKeyOff, 0, 0, 0, 0}},
         {{{0, 64}, {4, 32}, {8, 48}, {20, 16}}, 4, 2, 0, 0, 3}, 2000},
        // libopenmpt ramps each envelope step across its tick; this player
        // sets the level at the tick without a ramp: compared per loop (6 ticks).
        {"envelope loop", {note}, {{{0, 64}, {3, 16}, {6, 64}}, 3, 0, 0, 2, 5}, 0, 6},
    };
    const int32_t ticks = 24;
    for (const Case& c : cases) {
        const Bytes bytes = OracleXm({0}, {c.cells}, 6, 125, c.envelope, c.fadeout);
        const std::vector<int16_t> oracle = RenderLibOpenMpt(bytes, ticks);
        const std::vector<int16_t> ours = RenderPlayer(bytes, ticks);
        const double factor = Rms(ours, kOracleTail, kOracleTick) / Rms(oracle, kOracleTail, kOracleTick);
        ASSERT_GT(factor, 0.0) << c.name;
        for (int32_t t = 0; t + c.window <= std::min(c.endTick, ticks - 1); t += c.window) {
            const int32_t begin = t * kOracleTick + kOracleTail;
            const int32_t end = (t + c.window) * kOracleTick;
            const int32_t shift = c.shiftFrom >= 0 && t >= c.shiftFrom ? kOracleTick : 0;
            const double want = Rms(oracle, begin + shift, end + shift) * factor;
            const double got = Rms(ours, begin, end);
            if (want < 30.0 && got < 30.0)
                continue;                        // both silent
            EXPECT_NEAR(20.0 * std::log10(got / want), 0.0, 1.0) << c.name << " tick " << t << ": " << got << " / " << want;
        }
    }
}
