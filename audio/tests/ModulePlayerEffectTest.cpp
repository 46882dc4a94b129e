// Effects played tick by tick on small modules, the channel state read after
// each tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "audio/mixer/MixTables.h"
#include "audio/module/ModulePlayer.h"
#include "audio/tests/ModuleFixtures.h"
#include "audio/tests/ModulePlayerSupport.h"
#include "core/io/MemoryStream.h"

using ModulePlayerTest::Cell;
using ModulePlayerTest::CellAt;
using ModulePlayerTest::ModuleSpec;
using ModulePlayerTest::Runner;

// Most tests describe a small module in a ModuleSpec, hand it to a Runner and compare a trace of
// one field with a list of numbers. Unless the spec says otherwise the module plays in XM mode at
// speed 6 and tempo 125, so row n starts with tick 6n + 1 of the trace.
struct ModulePlayerEffectTest : testing::Test {
    // gtest runs this once before the first test of the suite, so both sets of tables are ready
    // before a player ticks.
    static void SetUpTestSuite()
    {
        Audio::BuildTables();
        ModulePlayer::BuildTables();
    }

    // One field of channel 0 after each of ticks ticks.
    template <typename Field>
    static std::vector<int32_t> Trace(Runner& run, int32_t ticks, Field field)
    {
        std::vector<int32_t> values;
        for (int32_t i = 0; i < ticks; ++i) {
            // The tick comes before the read, so values[0] is the state after the first tick. A
            // second Trace on the same Runner goes on where the last one stopped.
            run.Ticks(1);
            values.push_back(field(run.Channel()));
        }
        return values;
    }

    // A period of -1 means that no note has started on the channel. XM periods here are linear, 64
    // to a semitone and falling as the pitch rises: note 48 is 4608, note 50 is 4480 and note 60
    // is 3840.
    static int32_t Period(const ModuleChannel& c) { return c.period; }
    static int32_t Volume(const ModuleChannel& c) { return c.volume; }
};

using Ints = std::vector<int32_t>;

TEST_F(ModulePlayerEffectTest, PortamentoMemory)
{
    // MOD: the loader turns 100 into nothing; XM: 100 repeats 102.
    ModuleTest::ModFile mod;
    mod.samples = {{"s", 200, 0, 64, 0, 200}};
    mod.patterns = {{ModuleTest::ModCell(428, 1, 1, 2)}};
    // Cells are stored row by row with four channels, so 4 * 4 makes four rows and index 4 is row
    // 1, channel 0.
    mod.patterns[0].resize(4 * 4);
    mod.patterns[0][4] = ModuleTest::ModCell(0, 0, 1, 0);
    const ModuleTest::Bytes bytes = mod.Build();
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    Ref<ModuleData> module(new ModuleData);
    ASSERT_TRUE(module->Load(stream, kModuleFormatMod, kModuleModeOwn));
    Ref<ModulePlayer> player(new ModulePlayer);
    // The module must be set before Play, and the result is asserted because the ticks below need
    // a module to play.
    ASSERT_TRUE(player->SetModule(module.Get()));
    player->Play(0.0f);
    Ints periods;
    for (int32_t i = 0; i < 12; ++i) {
        player->Tick();
        periods.push_back(player->GetChannel(0).period);
    }
    // Player periods are four times the file's: 428 becomes 1712, and a portamento of 2 moves 8 a
    // tick. The first tick of a row does not slide, so row 0 makes five moves, 1712 - 5 * 8 =
    // 1672, and row 1 stays there.
    EXPECT_EQ(periods, (Ints{1712, 1704, 1696, 1688, 1680, 1672, 1672, 1672, 1672, 1672, 1672, 1672}));

    ModuleSpec spec;
    spec.cells = {{{0, 0, Cell(48, 1, 0, kModuleEffectPortamentoUp, 2)},
                   {1, 0, Cell(-1, 0, 0, kModuleEffectPortamentoUp, 0)},
                   {2, 0, Cell(-1, 0, 0, kModuleEffectPortamentoDown, 0)}}};
    Runner run(spec);
    // Row 1 repeats the 2 from memory and slides from 4568 to 4528 in five moves. Row 2 stands
    // still because portamento down has its own memory, which is still empty; sharing the upward
    // memory would move the period back up.
    EXPECT_EQ(Trace(run, 18, Period), (Ints{4608, 4600, 4592, 4584, 4576, 4568, 4568, 4560, 4552, 4544, 4536, 4528,
                                           4528, 4528, 4528, 4528, 4528, 4528}));
}

TEST_F(ModulePlayerEffectTest, TremoloSharesTheVolumeSlideMemory)
{
    ModuleSpec spec;
    spec.cells = {{{0, 0, Cell(48, 1, 0, kModuleEffectVolumeSlide, 0x05)},
                   {1, 0, Cell(-1, 0, 0, kModuleEffectTremolo, 0x00)}}};
    Runner run(spec);
    // Nine ticks are all six of row 0 and three of row 1, enough for the tremolo to have run past
    // its first tick.
    run.Ticks(9);
    const ModuleChannel channel = run.Channel();
    // The tremolo's 00 picks up the volume slide's 05 and reads it as speed 0 and depth 5. With
    // speed 0 the waveform stays at its starting point, so the delta is 0 in spite of the depth.
    EXPECT_EQ(channel.tremoloSpeed, 0);
    EXPECT_EQ(channel.tremoloDepth, 5);
    EXPECT_EQ(channel.tremoloDelta, 0);
    EXPECT_EQ(channel.memory[kMemoryVolumeSlide], 0x05);
}

TEST_F(ModulePlayerEffectTest, S3mVolumeSlides)
{
    struct Case {
        const char* name;
        uint8_t parameter;
        uint8_t fast;
        Ints volumes;                            // after ticks 1..4 of the row
    };
    // Volumes are 64ths scaled to 255 and rounded down. D0F drops 15 steps a tick: 64 - 15 = 49,
    // and 49 * 255 / 64 = 195. Ordinary slides skip the row's first tick unless fast slides are
    // on, while the fine forms, with F in one digit, act on the first tick alone.
    const Case cases[] = {
        {"D0F", 0x0F, 0, {255, 195, 135, 75}},
        {"D0F fast", 0x0F, 1, {195, 135, 75, 15}},
        {"DF0", 0xF0, 0, {255, 255, 255, 255}},
        {"D1F fine up once", 0x1F, 0, {255, 255, 255, 255}},
        {"DF1 fine down once", 0xF1, 0, {251, 251, 251, 251}},
        {"D04", 0x04, 0, {255, 239, 223, 207}},
        {"D40", 0x40, 0, {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        ModuleSpec spec;
        spec.mode = kModuleModeS3m;
        spec.amiga = true;
        spec.fastVolumeSlides = c.fast;
        spec.cells = {{{0, 0, Cell(48, 1, 0x50, kModuleEffectVolumeSlide, c.parameter)}}};
        Runner run(spec);
        EXPECT_EQ(Trace(run, 4, Volume), c.volumes) << c.name;
    }
    // D1F from volume 32 of 64: one step up at once.
    ModuleSpec spec;
    spec.mode = kModuleModeS3m;
    spec.amiga = true;
    // The cases above start at full volume, where an upward step can't show. Volume column 0x30
    // sets 32, which reads as 127, and one step up is 33 * 255 / 64 = 131.
    spec.cells = {{{0, 0, Cell(48, 1, 0x30, kModuleEffectVolumeSlide, 0x1F)}}};
    Runner run(spec);
    EXPECT_EQ(Trace(run, 3, Volume), (Ints{131, 131, 131}));
}

TEST_F(ModulePlayerEffectTest, S3mTempoMemory)
{
    ModuleSpec spec;
    spec.mode = kModuleModeS3m;
    spec.amiga = true;
    // At speed 1 each tick is a whole row, so the four single ticks below play rows 0 to 3.
    spec.speed = 1;
    spec.cells = {{{0, 0, Cell(-1, 0, 0, kModuleEffectSetSpeedTempo, 0x8C)},
                   {2, 0, Cell(-1, 0, 0, kModuleEffectSetSpeedTempo, 0x00)},
                   {3, 0, Cell(-1, 0, 0, kModuleEffectSetSpeedTempo, 0x10)}}};
    Runner run(spec);
    run.Ticks(1);
    EXPECT_EQ(run.State().tempo, 140);
    // Changes the current tempo from outside the pattern. Row 2 then has to bring back 140, which
    // shows that 00 recalls the last effect parameter and not the tempo in force.
    run.player->SetTempo(100);
    run.Ticks(1);
    EXPECT_EQ(run.State().tempo, 100);
    run.Ticks(1);
    EXPECT_EQ(run.State().tempo, 140);
    run.Ticks(1);
    EXPECT_EQ(run.State().tempo, 16);            // S3M: below 32 is still a tempo
    EXPECT_EQ(run.State().speed, 1);
    // A tick is 882 frames at tempo 125, so tempo 16 gives 882 * 125 / 16 = 6890.6, rounded down.
    EXPECT_EQ(run.player->GetSamplesPerTick(), 6890);
}

TEST_F(ModulePlayerEffectTest, SpeedOrTempoByMode)
{
    struct Case {
        int32_t mode;
        uint8_t parameter;
        int32_t speed, tempo;
    };
    // XM takes values below 0x20 as the speed and the rest as the tempo. In MOD mode a speed of 0
    // becomes 1. Soundtracker mode reads even 0x40 as a speed, and S3M reads even 5 as a tempo,
    // leaving the speed at 6.
    const Case cases[] = {
        {kModuleModeXm, 0x1F, 31, 125}, {kModuleModeXm, 0x20, 6, 32},  {kModuleModeMod, 0x00, 1, 125},
        {kModuleModeSoundtracker, 0x40, 64, 125}, {kModuleModeS3m, 0x05, 6, 5},
    };
    for (const Case& c : cases) {
        ModuleSpec spec;
        spec.mode = c.mode;
        spec.amiga = c.mode != kModuleModeXm;
        spec.cells = {{{0, 0, Cell(-1, 0, 0, kModuleEffectSetSpeedTempo, c.parameter)}}};
        Runner run(spec);
        run.Ticks(1);
        EXPECT_EQ(run.State().speed, c.speed) << c.mode << " " << int(c.parameter);
        EXPECT_EQ(run.State().tempo, c.tempo) << c.mode << " " << int(c.parameter);
    }
}

// The (order, row) after each row start at speed 1: a break or jump shows as
// its target order and the row before its target row.
std::vector<std::pair<int32_t, int32_t>> PlayedRows(Runner& run, int32_t ticks)
{
    std::vector<std::pair<int32_t, int32_t>> rows;
    for (int32_t i = 0; i < ticks; ++i) {
        run.Ticks(1);
        const ModulePlayState state = run.State();
        rows.push_back({state.order, state.row});
    }
    return rows;
}

TEST_F(ModulePlayerEffectTest, PatternLoop)
{
    ModuleSpec spec;
    spec.speed = 1;
    spec.patternRows = {16};
    // Sub-command 6 with 0 marks the start of a loop, and with 2 it asks for two repeats, so each
    // section is heard three times. The second loop checks that the counter and the start row are
    // ready for use again after the first one has finished.
    spec.cells = {{{1, 0, Cell(-1, 0, 0, kModuleEffectExtended, 0x60)},
                   {4, 0, Cell(-1, 0, 0, kModuleEffectExtended, 0x62)},
                   {6, 0, Cell(-1, 0, 0, kModuleEffectExtended, 0x60)},
                   {7, 0, Cell(-1, 0, 0, kModuleEffectExtended, 0x62)}}};
    Runner run(spec);
    std::vector<int32_t> rows;
    for (const auto& [order, row] : PlayedRows(run, 22))
        rows.push_back(row);
    // A loop's last row reports its own number, and the return shows at the next row start, as 4
    // followed by 1. This differs from a break or jump, which changes the reported position at
    // once.
    EXPECT_EQ(rows, (Ints{0, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 6, 7, 6, 7, 8, 9}));
}

TEST_F(ModulePlayerEffectTest, BreakAndJump)
{
    struct Case {
        const char* name;
        std::vector<CellAt> cells;
        std::vector<std::pair<int32_t, int32_t>> rows;
    };
    // The break parameter is read as two decimal digits, so 0x32 is row 32 and 0x99 is row 99. Row
    // 99 does not exist in a 64-row pattern, so the next row start moves on to order 2, row 0.
    // Channels are handled from left to right: a break after a jump keeps the jump's order and
    // sets the row, while a jump after a break resets the row.
    const Case cases[] = {
        {"D32: row 32 of the next order", {{0, 0, Cell(-1, 0, 0, kModuleEffectPatternBreak, 0x32)}},
         {{1, 31}, {1, 32}, {1, 33}}},
        {"D99: past the next order", {{0, 0, Cell(-1, 0, 0, kModuleEffectPatternBreak, 0x99)}}, {{1, 98}, {2, 0}, {2, 1}}},
        {"B02", {{0, 0, Cell(-1, 0, 0, kModuleEffectPositionJump, 2)}}, {{2, -1}, {2, 0}, {2, 1}}},
        {"B02 then D05 on the same row",
         {{0, 0, Cell(-1, 0, 0, kModuleEffectPositionJump, 2)}, {0, 1, Cell(-1, 0, 0, kModuleEffectPatternBreak, 0x05)}},
         {{2, 4}, {2, 5}, {2, 6}}},
        {"D05 then B02 on the same row: the jump's row -1 wins",
         {{0, 0, Cell(-1, 0, 0, kModuleEffectPatternBreak, 0x05)}, {0, 1, Cell(-1, 0, 0, kModuleEffectPositionJump, 2)}},
         {{2, -1}, {2, 0}, {2, 1}}},
    };
    for (const Case& c : cases) {
        ModuleSpec spec;
        spec.speed = 1;
        spec.channels = 2;
        spec.patternRows = {64, 64, 64};
        spec.orders = {0, 1, 2};
        // The case's cells go into pattern 0, and the two empty patterns give the jumps somewhere
        // to land.
        spec.cells = {c.cells, {}, {}};
        Runner run(spec);
        EXPECT_EQ(PlayedRows(run, 3), c.rows) << c.name;
    }
}

TEST_F(ModulePlayerEffectTest, NoteDelay)
{
    ModuleSpec spec;
    spec.cells = {{{0, 0, Cell(48, 1, 0, kModuleEffectExtended, 0xD3)}}};
    Runner run(spec);
    // A delay of 3 leaves ticks 0 to 2 without a note and starts it on tick 3, the fourth value.
    EXPECT_EQ(Trace(run, 6, Period), (Ints{-1, -1, -1, 4608, 4608, 4608}));
    spec.speed = 2;
    Runner fast(spec);
    // At speed 2 a row has just ticks 0 and 1, so tick 3 is not reached and the note is dropped,
    // not carried into the next row.
    EXPECT_EQ(Trace(fast, 6, Period), (Ints{-1, -1, -1, -1, -1, -1}));
}

// TriggerNote plays the row's cell at once, as its note delay would later.
TEST_F(ModulePlayerEffectTest, TriggerNoteTakesTheDelayedPath)
{
    ModuleSpec spec;
    spec.channels = 2;
    spec.cells = {{{0, 0, Cell(48, 1, 0, kModuleEffectExtended, 0xD3)}, {0, 1, Cell(kModuleNoteKeyOff, 0, 0, kModuleEffectExtended, 0xD3)}}};
    Runner run(spec);
    run.Ticks(1);
    EXPECT_EQ(run.Channel().period, -1);
    // The note would start on tick 3, but the player stands after the first tick, so a period
    // other than -1 must come from this call.
    run.player->TriggerNote(0);
    EXPECT_EQ(run.Channel().period, 4608);
    EXPECT_EQ(run.Channel().lastNote, 48);
    EXPECT_EQ(run.Channel().volume, 255);
    // A delayed key-off cell replays the channel's last note; with none, nothing starts.
    run.player->TriggerNote(1);
    EXPECT_EQ(run.Channel(1).period, -1);
    // The spec has two channels, so -1 and 2 lie just outside either end and must be ignored.
    for (int32_t outside : {-1, 2})
        run.player->TriggerNote(outside);
    // The row's own delay still comes due during these ticks and plays the same note, so the
    // period does not change.
    EXPECT_EQ(Trace(run, 5, Period), (Ints{4608, 4608, 4608, 4608, 4608}));

    // A player without a module must accept the call and stay inactive.
    ModulePlayer idle;
    idle.TriggerNote(0);
    EXPECT_FALSE(idle.IsActive());
}

// Row-start effects read back after the first tick of their row: one
// channel field per case, XM unless the case says S3M.
TEST_F(ModulePlayerEffectTest, RowStartEffectsSetTheirFields)
{
    struct Case {
        const char* name;
        int32_t mode;
        uint8_t effect, parameter;
        // A plain function pointer, so the lambdas below must not capture anything.
        int32_t (*field)(const ModuleChannel&);
        int32_t expected;
    };
    const auto period = [](const ModuleChannel& c) { return int32_t(c.period); };
    const auto volumeTick = [](const ModuleChannel& c) { return int32_t(c.volumeEnvelope.tick); };
    const auto panningTick = [](const ModuleChannel& c) { return int32_t(c.panningEnvelope.tick); };
    const auto panningSlide = [](const ModuleChannel& c) { return int32_t(c.panningSlide); };
    const auto interval = [](const ModuleChannel& c) { return int32_t(c.retriggerInterval); };
    const auto mode = [](const ModuleChannel& c) { return int32_t(c.retriggerMode); };
    const auto tremor = [](const ModuleChannel& c) { return int32_t(c.tremorParameter); };
    const auto volume = [](const ModuleChannel& c) { return int32_t(c.volume); };
    // Packs four fields into one number, one hex digit each: speed, depth, divisor, flags. An
    // untouched channel reads 0x0010, which is divisor 1 and the rest 0.
    const auto vibrato = [](const ModuleChannel& c) {
        return c.vibratoSpeed << 12 | c.vibratoDepth << 8 | c.vibratoDivisor << 4 | c.vibratoFlags;
    };
    const auto arpeggio = [](const ModuleChannel& c) { return int32_t(c.arpeggioCounter); };
    const int32_t xm = kModuleModeXm, s3m = kModuleModeS3m;
    // Extra-fine portamento moves the period by its bare digit, 4608 - 3 = 4605, where ordinary
    // portamento multiplies by 4. The other cases mainly pin down how a parameter splits into its
    // digits x and y and what a zero digit turns into, such as an interval of 255 for XM
    // retrigger.
    const Case cases[] = {
        {"extra-fine up 3: period 4608 - 3", xm, kModuleEffectExtraFinePortamento, 0x13, period, 4605},
        {"extra-fine down 5", xm, kModuleEffectExtraFinePortamento, 0x25, period, 4613},
        {"extra-fine with x = 3 does nothing", xm, kModuleEffectExtraFinePortamento, 0x35, period, 4608},
        {"envelope position: volume", xm, kModuleEffectSetEnvelopePosition, 9, volumeTick, 9},
        {"envelope position: panning", xm, kModuleEffectSetEnvelopePosition, 9, panningTick, 9},
        {"panning slide right", xm, kModuleEffectPanningSlide, 0x30, panningSlide, 3},
        {"panning slide left", xm, kModuleEffectPanningSlide, 0x05, panningSlide, -5},
        {"XM retrigger interval y", xm, kModuleEffectMultiRetrigger, 0x34, interval, 4},
        {"XM retrigger interval 0 becomes 255", xm, kModuleEffectMultiRetrigger, 0x30, interval, 255},
        {"XM retrigger mode x", xm, kModuleEffectMultiRetrigger, 0x30, mode, 3},
        {"S3M retrigger interval y + 1", s3m, kModuleEffectMultiRetrigger, 0x30, interval, 1},
        {"tremor on and off times", xm, kModuleEffectTremor, 0x21, tremor, 0x21},
        {"tremor with y = 0 is off", xm, kModuleEffectTremor, 0x20, tremor, 0},
        {"tremor with x = 0 is off", xm, kModuleEffectTremor, 0x02, tremor, 0},
        {"tremor with x = 0 silences", xm, kModuleEffectTremor, 0x02, volume, 0},
        {"S3M fine vibrato: speed x, depth y, divisor 4, effect flag", s3m, kModuleEffectS3mFineVibrato, 0x53,
         vibrato, 0x5340 | kVibratoEffect},
        {"fine vibrato is S3M only", xm, kModuleEffectS3mFineVibrato, 0x53, vibrato, 0x0010},
        {"S3M arpeggio starts the counter", s3m, kModuleEffectS3mArpeggio, 0x37, arpeggio, 1},
        {"S3M arpeggio of 0 without memory stays off", s3m, kModuleEffectS3mArpeggio, 0x00, arpeggio, -1},
        {"arpeggio code 127 is S3M only", xm, kModuleEffectS3mArpeggio, 0x37, arpeggio, -1},
    };
    for (const Case& c : cases) {
        ModuleSpec spec;
        // The S3M cases leave the Amiga periods off, which does no harm as none of them reads a
        // period.
        spec.mode = c.mode;
        spec.cells = {{{0, 0, Cell(48, 1, 0, c.effect, c.parameter)}}};
        Runner run(spec);
        run.Ticks(1);
        EXPECT_EQ(c.field(run.Channel()), c.expected) << c.name;
    }
}

TEST_F(ModulePlayerEffectTest, NoteCut)
{
    ModuleSpec spec;
    spec.cells = {{{0, 0, Cell(48, 1, 0x50, kModuleEffectExtended, 0xC2)}, {1, 0, Cell(-1, 0, 0x50, kModuleEffectExtended, 0xC0)}}};
    Runner run(spec);
    // Tick 2 cuts the note in row 0. In row 1 the volume column asks for full volume and the cut
    // on tick 0 still leaves 0, so the cut has to act after the volume column.
    EXPECT_EQ(Trace(run, 7, Volume), (Ints{255, 255, 0, 0, 0, 0, 0}));
}

TEST_F(ModulePlayerEffectTest, KeyOff)
{
    // Without a volume envelope: silent at once.
    ModuleSpec spec;
    spec.cells = {{{0, 0, Cell(48, 1, 0x50)}, {1, 0, Cell(kModuleNoteKeyOff)}}};
    Runner run(spec);
    // The key-off cell is in row 1, so the seventh value is the first silent one.
    EXPECT_EQ(Trace(run, 8, Volume), (Ints{255, 255, 255, 255, 255, 255, 0, 0}));

    // With one: released, the fadeout runs by twice the instrument's value per tick.
    spec.volumeEnvelope = ModulePlayerTest::MakeEnvelope({{0, 256}, {4, 128}, {8, 64}}, kEnvelopeEnabled | kEnvelopeSustain, 1);
    // Twice 1000 is taken off on each tick from the release on: 65536 - 2000 = 63536 after the
    // first, and 57536 after three more.
    spec.fadeout = 1000;
    Runner released(spec);
    released.Ticks(6);
    ModuleChannel channel = released.Channel();
    // Waiting at the sustain point does not change the state, and the fadeout stays at its full
    // 65536 until the key is released.
    EXPECT_EQ(channel.volumeEnvelope.state, kEnvelopeRunning);
    EXPECT_EQ(channel.volumeEnvelope.tick, 4);   // held at the sustain point
    EXPECT_EQ(channel.volumeEnvelope.value, 128);
    EXPECT_EQ(channel.fadeoutVolume, 65536);
    released.Ticks(1);
    channel = released.Channel();
    // With a volume envelope the key-off leaves the channel volume alone; the sound dies away
    // through the envelope and the fadeout instead.
    EXPECT_EQ(channel.volume, 255);
    EXPECT_EQ(channel.volumeEnvelope.state, kEnvelopeReleased);
    EXPECT_EQ(channel.fadeoutVolume, 63536);
    released.Ticks(3);
    channel = released.Channel();
    EXPECT_EQ(channel.fadeoutVolume, 57536);
    // The value is worked out before the tick counter moves on. The envelope falls 16 a tick from
    // 128 after the release, giving 128, 112, 96 and 80, while the counter already stands at 8.
    EXPECT_EQ(channel.volumeEnvelope.tick, 8);
    EXPECT_EQ(channel.volumeEnvelope.value, 80);  // between the points at ticks 4 and 8

    // Effect K02: the key is released two ticks into the row.
    ModuleSpec later;
    later.cells = {{{0, 0, Cell(48, 1, 0x50)}, {1, 0, Cell(-1, 0, 0, kModuleEffectKeyOff, 2)}}};
    Runner keyed(later);
    EXPECT_EQ(Trace(keyed, 10, Volume), (Ints{255, 255, 255, 255, 255, 255, 255, 255, 0, 0}));
}

TEST_F(ModulePlayerEffectTest, EnvelopeLoop)
{
    ModuleSpec spec;
    spec.volumeEnvelope = ModulePlayerTest::MakeEnvelope({{0, 0}, {2, 256}, {4, 0}}, kEnvelopeEnabled | kEnvelopeLoop, 0, 1, 2);
    spec.panningEnvelope = ModulePlayerTest::MakeEnvelope({{0, 0}, {3, 256}}, kEnvelopeEnabled);
    spec.cells = {{{0, 0, Cell(48, 1)}}};
    Runner run(spec);
    Ints values, pans;
    for (int32_t i = 0; i < 7; ++i) {
        // RenderTick is used here because the voice is inspected at the end, not just the channel
        // state.
        run.RenderTick();
        values.push_back(run.Channel().volumeEnvelope.value);
        pans.push_back(run.Channel().panningEnvelope.value);
    }
    // Ticks 0, 1, 2, 3, then 4 (the loop end's tick) goes back to 2, the loop start's.
    EXPECT_EQ(values, (Ints{0, 128, 256, 128, 256, 128, 256}));
    // Between its points the envelope rises by 256 / 3 a tick, rounded down to 85 and 170. Past
    // the last point it holds 256, as it has no loop.
    EXPECT_EQ(pans, (Ints{0, 85, 170, 256, 256, 256, 256}));
    // Panning 128 with the envelope at 256: fully right.
    EXPECT_EQ(run.Channel().voice.pan, 255u * 257 * 256);
}

TEST_F(ModulePlayerEffectTest, Retrigger)
{
    struct Case {
        int32_t mode;
        uint8_t parameter;
        uint8_t sampleVolume;
        Ints volumes;                            // after ticks 1..4
    };
    // The high digit changes the volume at each retrigger: here 1 takes a step off, 6 keeps two
    // thirds, 7 halves, 9 adds a step, E gives one and a half times and F doubles, capped at 255.
    // The low digit is the interval in ticks, plus 1 in S3M, so 0x91 acts on every second tick.
    // From 100, about 25 of 64, the steps 26 and 27 give 103 and 107.
    const Case cases[] = {
        {kModuleModeXm, 0xF1, 200, {255, 255, 255, 255}},
        {kModuleModeXm, 0x12, 255, {255, 251, 251, 247}},
        {kModuleModeXm, 0x62, 255, {255, 170, 170, 113}},
        {kModuleModeXm, 0x72, 255, {255, 127, 127, 63}},
        {kModuleModeXm, 0xE1, 100, {150, 225, 255, 255}},
        {kModuleModeS3m, 0x91, 100, {100, 103, 103, 107}},
    };
    for (const Case& c : cases) {
        ModuleSpec spec;
        spec.mode = c.mode;
        spec.amiga = c.mode == kModuleModeS3m;
        spec.sampleVolume = c.sampleVolume;
        spec.cells = {{{0, 0, Cell(48, 1, 0, kModuleEffectMultiRetrigger, c.parameter)}}};
        Runner run(spec);
        EXPECT_EQ(Trace(run, 4, Volume), c.volumes) << int(c.parameter);
    }
    // The sample restarts at each retrigger.
    ModuleSpec spec;
    // Retriggers every two ticks with no volume change, so the position alone shows the effect.
    spec.cells = {{{0, 0, Cell(48, 1, 0, kModuleEffectExtended, 0x92)}}};
    Runner run(spec);
    Ints positions;
    for (int32_t i = 0; i < 4; ++i) {
        // The voice position moves on as frames are rendered, so Ticks would not do here. The
        // third value, 334, is two ticks without a restart; the second and fourth fall back to
        // 167.
        run.RenderTick();
        positions.push_back(run.Channel().voice.position);
    }
    EXPECT_EQ(positions, (Ints{167, 167, 334, 167}));   // 882 x 12428 / 65536 frames a tick
}

TEST_F(ModulePlayerEffectTest, Arpeggio)
{
    struct Case {
        int32_t mode;
        Ints periods;
    };
    // The two modes run through the notes in a different order. MOD plays the base, then +3, then
    // +7 semitones. XM plays +7 before +3: 4608 - 7 * 64 = 4160, then 4608 - 3 * 64 = 4416.
    const Case cases[] = {
        {kModuleModeMod, {1712, 1440, 1140, 1712, 1440, 1140}},
        {kModuleModeXm, {4608, 4160, 4416, 4608, 4160, 4416}},
    };
    for (const Case& c : cases) {
        ModuleSpec spec;
        spec.mode = c.mode;
        spec.amiga = c.mode == kModuleModeMod;
        spec.cells = {{{0, 0, Cell(48, 1, 0, kModuleEffectArpeggio, 0x37)}}};
        Runner run(spec);
        // Reads arpeggioPeriod, which the arpeggio keeps apart from the channel's own period.
        EXPECT_EQ(Trace(run, 6, [](const ModuleChannel& ch) { return ch.arpeggioPeriod; }), c.periods) << c.mode;
    }
}

TEST_F(ModulePlayerEffectTest, Finetune)
{
    struct Case {
        int32_t mode;
        uint8_t parameter;
        int32_t finetune;
    };
    // XM centres the digit on 8, so 0 gives -8 * 16 = -128 and F gives 7 * 16 = 112. MOD and S3M
    // read it as a signed digit, where 8 is -8 and 7 stays 7.
    const Case cases[] = {
        {kModuleModeXm, 0x58, 0}, {kModuleModeXm, 0x50, -128}, {kModuleModeXm, 0x5F, 112},
        {kModuleModeMod, 0x58, -128}, {kModuleModeMod, 0x57, 112},
        {kModuleModeS3m, 0x28, -128},              // S3M's S2x is the finetune
        {kModuleModeS3m, 0x58, 0},                 // S5x is not
    };
    for (const Case& c : cases) {
        ModuleSpec spec;
        spec.mode = c.mode;
        spec.amiga = c.mode != kModuleModeXm;
        spec.cells = {{{0, 0, Cell(48, 1)}, {1, 0, Cell(48, 0, 0, kModuleEffectExtended, c.parameter)}}};
        Runner run(spec);
        // Six ticks finish row 0, and the seventh runs the row with the finetune.
        run.Ticks(7);
        EXPECT_EQ(run.Channel().finetune, c.finetune) << c.mode << " " << int(c.parameter);
    }
}

TEST_F(ModulePlayerEffectTest, S3mPanning)
{
    struct Case {
        uint8_t parameter;
        int32_t panning;
    };
    // The parameter is doubled and capped at 255: 0x20 gives 64, and 0x80 would give 256. 0xA4 is
    // an exception that gives the centre.
    const Case cases[] = {{0x80, 255}, {0xA4, 128}, {0x40, 128}, {0xC0, 255}, {0x81, 255}, {0x00, 0}, {0x20, 64}};
    for (const Case& c : cases) {
        ModuleSpec spec;
        spec.mode = kModuleModeS3m;
        spec.amiga = true;
        spec.cells = {{{0, 0, Cell(-1, 0, 0, kModuleEffectSetPanning, c.parameter)}}};
        Runner run(spec);
        run.Ticks(1);
        EXPECT_EQ(run.Channel().panning, c.panning) << int(c.parameter);
    }
}

TEST_F(ModulePlayerEffectTest, VolumeColumn)
{
    struct Case {
        uint8_t volume;
        int32_t ticks;
        int32_t wantVolume, wantPanning, wantSpeed, wantTarget;
    };
    // 0x5F sets 79 * 255 / 64 = 314, as the channel volume is not capped here. 0xC4 sets the
    // panning to 4 * 17 = 68. 0xF2 starts a tone portamento of 2 * 16 * 4 = 128, negative because
    // the target period is lower. The slides 0x62 and 0xD3 need three ticks, since the first does
    // not slide: two moves of 2 steps, and two moves of 3.
    const Case cases[] = {
        {0x50, 1, 255, 128, 0, -1},   {0x30, 1, 127, 128, 0, -1},    {0x5F, 1, 314, 128, 0, -1},
        {0xC4, 1, 255, 68, 0, -1},    {0xF2, 1, 255, 128, -128, 3840}, {0x62, 3, 239, 128, 0, -1},
        {0x82, 1, 247, 128, 0, -1},   {0xD3, 3, 255, 122, 0, -1},
    };
    for (const Case& c : cases) {
        ModuleSpec spec;
        spec.cells = {{{0, 0, Cell(48, 1, 0x50)}, {1, 0, Cell(60, 0, c.volume)}}};
        Runner run(spec);
        // Ticks are counted from the start of row 1, after the six ticks of row 0.
        run.Ticks(6 + c.ticks);
        const ModuleChannel channel = run.Channel();
        EXPECT_EQ(channel.volume, c.wantVolume) << int(c.volume);
        EXPECT_EQ(channel.panning, c.wantPanning) << int(c.volume);
        EXPECT_EQ(channel.portamentoSpeed, c.wantSpeed) << int(c.volume);
        EXPECT_EQ(channel.targetPeriod, c.wantTarget) << int(c.volume);
        // A tone portamento keeps the old note's period on the row's first tick; the other
        // commands let note 60 start at once.
        EXPECT_EQ(channel.period, c.volume == 0xF2 ? 4608 : 3840) << int(c.volume);
    }
}

TEST_F(ModulePlayerEffectTest, TonePortamento)
{
    ModuleSpec spec;
    spec.cells = {{{0, 0, Cell(48, 1)}, {1, 0, Cell(50, 0, 0, kModuleEffectTonePortamento, 0x10)},
                   {2, 0, Cell(-1, 0, 0, kModuleEffectTonePortamentoSlide, 0x00)}}};
    Runner run(spec);
    run.Ticks(6);
    // 0x10 moves 16 * 4 = 64 a tick, so 4608 reaches note 50 at 4480 in two moves and must stop
    // there without overshooting.
    EXPECT_EQ(Trace(run, 12, Period),
              (Ints{4608, 4544, 4480, 4480, 4480, 4480, 4480, 4480, 4480, 4480, 4480, 4480}));
    // The combined slide effect of row 2 carries a volume slide parameter, so its 00 must not
    // overwrite the portamento memory.
    EXPECT_EQ(run.Channel().memory[kMemoryTonePortamento], 0x10);
}

TEST_F(ModulePlayerEffectTest, Vibrato)
{
    ModuleSpec spec;
    spec.cells = {{{0, 0, Cell(48, 1, 0, kModuleEffectVibrato, 0x88)}, {1, 0, Cell(-1, 0, 0, kModuleEffectVibrato, 0)},
                   {2, 0, Cell(-1, 0, 0, kModuleEffectVibratoSlide, 0x01)}}};
    Runner run(spec);
    // Depth 8 x sine / 32 at positions 0, 0, 8, 16, 24, 32 (advanced after each
    // tick but the first), then row 1 (memory 88) at 40 twice.
    const Ints deltas = Trace(run, 8, [](const ModuleChannel& c) { return c.vibratoDelta; });
    // The peak is 8 * 256 / 32 = 64. The last value repeats because the first tick of row 1 does
    // not advance the position.
    EXPECT_EQ(deltas, (Ints{0, 0, 45, 64, 45, 0, -45, -45}));
    EXPECT_EQ(run.Channel().memory[kMemoryVibrato], 0x88);
}

TEST_F(ModulePlayerEffectTest, AutoVibrato)
{
    ModuleSpec spec;
    spec.vibratoDepth = 8;
    spec.vibratoRate = 64;
    // A sweep of 0 means no build-up: the full depth applies from the first tick.
    spec.vibratoSweep = 0;
    spec.cells = {{{0, 0, Cell(48, 1)}}};
    Runner run(spec);
    // Depth 8 x 256 at once; sine at positions 0, 64, 128, 192.
    const Ints deltas = Trace(run, 4, [](const ModuleChannel& c) { return c.vibratoDelta; });
    // A rate of 64 is a quarter of the 256-step cycle per tick, so the trace meets the zero
    // crossings and both peaks, the negative one first.
    EXPECT_EQ(deltas, (Ints{0, -16, 0, 16}));
}

TEST_F(ModulePlayerEffectTest, Tremor)
{
    ModuleSpec spec;
    spec.speed = 8;
    // The 00 in row 1 recalls 0x11, so the pattern of the first eight ticks continues into that
    // row.
    spec.cells = {{{0, 0, Cell(48, 1, 0, kModuleEffectTremor, 0x11)}, {1, 0, Cell(-1, 0, 0, kModuleEffectTremor, 0x00)}}};
    Runner run(spec);
    const Ints on = Trace(run, 12, [](const ModuleChannel& c) { return c.tremorOn; });
    // Counter c from the instrument selection: on while c mod 4 <= 2.
    EXPECT_EQ(on, (Ints{1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0}));
}

TEST_F(ModulePlayerEffectTest, SampleOffset)
{
    ModuleSpec spec;
    spec.sampleFrames = 1000;
    // A looping sample would have no end to run past, so the loop is switched off for the offsets
    // beyond frame 1000.
    spec.sampleLoops = false;
    spec.cells = {{{0, 0, Cell(48, 1, 0, kModuleEffectSampleOffset, 2)}, {1, 0, Cell(48, 1, 0, kModuleEffectSampleOffset, 5)},
                   {2, 0, Cell(48, 1, 0, kModuleEffectSampleOffset, 0)}}};
    Runner run(spec);
    Ints positions;
    for (int32_t row = 0; row < 3; ++row) {
        run.Ticks(1);
        positions.push_back(run.Channel().voice.position);
        run.Ticks(5);
    }
    // The parameter counts blocks of 256 frames: 2 gives 512, while 5 gives 1280, which is beyond
    // 1000 frames and stops at the end.
    EXPECT_EQ(positions, (Ints{512, 1000, 1000}));   // past the end: the sample has ended (memory 5)
}

TEST_F(ModulePlayerEffectTest, GlobalVolume)
{
    ModuleSpec spec;
    spec.cells = {{{0, 0, Cell(-1, 0, 0, kModuleEffectSetGlobalVolume, 0x20)},
                   {1, 0, Cell(-1, 0, 0, kModuleEffectGlobalVolumeSlide, 0x02)}}};
    Runner run(spec);
    Ints volumes;
    for (int32_t i = 0; i < 9; ++i) {
        run.Ticks(1);
        volumes.push_back(run.State().globalVolume);
    }
    // 0x20 is 32 of 64, which reads as 127. The slide skips the first tick of row 1, then goes to
    // 30 and 28 steps, giving 119 and 111.
    EXPECT_EQ(volumes, (Ints{127, 127, 127, 127, 127, 127, 127, 119, 111}));   // x - y = -2 steps
}

// S3M's S commands as extended sub-commands; S5, S6, S7, S9, SA and SF do nothing.
TEST_F(ModulePlayerEffectTest, S3mCommands)
{
    struct Case {
        uint8_t parameter;
        int32_t panning, vibratoWaveform, tremoloWaveform, glissando, volume;
    };
    // The high digit picks the command and the low digit is its value: 0x84 sets the panning to 4
    // * 17 = 68, and 0xC0 cuts the note on the first tick. The rows whose fields all keep their
    // defaults are the commands without effect.
    const Case cases[] = {
        {0x84, 68, 0, 0, 0, 255},  {0x32, 128, 2, 0, 0, 255}, {0x43, 128, 0, 3, 0, 255}, {0x11, 128, 0, 0, 1, 255},
        {0xC0, 128, 0, 0, 0, 0},   {0xA4, 128, 0, 0, 0, 255}, {0x54, 128, 0, 0, 0, 255}, {0xF3, 128, 0, 0, 0, 255},
        {0x94, 128, 0, 0, 0, 255},
    };
    for (const Case& c : cases) {
        ModuleSpec spec;
        spec.mode = kModuleModeS3m;
        spec.amiga = true;
        spec.cells = {{{0, 0, Cell(48, 1, 0x50, kModuleEffectExtended, c.parameter)}}};
        Runner run(spec);
        run.Ticks(2);
        const ModuleChannel channel = run.Channel();
        EXPECT_EQ(channel.panning, c.panning) << int(c.parameter);
        EXPECT_EQ(channel.vibratoWaveform, c.vibratoWaveform) << int(c.parameter);
        EXPECT_EQ(channel.tremoloWaveform, c.tremoloWaveform) << int(c.parameter);
        EXPECT_EQ(channel.glissando, c.glissando) << int(c.parameter);
        EXPECT_EQ(channel.volume, c.volume) << int(c.parameter);
        // The parameter is remembered even when the command itself does nothing.
        EXPECT_EQ(channel.memory[kMemoryShared], c.parameter) << int(c.parameter);
    }
    // SB0 .. SB1: one repeat.
    ModuleSpec spec;
    spec.mode = kModuleModeS3m;
    spec.amiga = true;
    spec.speed = 1;
    spec.cells = {{{1, 0, Cell(-1, 0, 0, kModuleEffectExtended, 0xB0)}, {2, 0, Cell(-1, 0, 0, kModuleEffectExtended, 0xB1)}}};
    Runner run(spec);
    Ints rows;
    for (int32_t i = 0; i < 6; ++i) {
        run.Ticks(1);
        rows.push_back(run.State().playedRow);
    }
    // Rows 1 and 2 are heard twice and playback then goes on to row 3, so a count of 1 means one
    // extra pass.
    EXPECT_EQ(rows, (Ints{0, 1, 2, 1, 2, 3}));
}
