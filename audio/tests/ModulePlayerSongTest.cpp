// Song end, fades, positions, duration and seeking, the mended faults, and a
// mixing thread against a control thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "audio/mixer/MixTables.h"
#include "audio/module/ModulePlayer.h"
#include "audio/tests/ModulePlayerSupport.h"

using ModulePlayerTest::Cell;
using ModulePlayerTest::CellAt;
using ModulePlayerTest::ModuleSpec;
using ModulePlayerTest::Runner;

// Plays small generated songs through a Runner and checks where the player stands after a known
// number of ticks. Most positions can be counted by hand because many songs run at speed 1, where
// each tick is a row. A song counts as ended when an order is entered at a row that was already
// played, and the end, duration and seek tests all lean on that rule. Later tests compare seeking
// with rendering, feed in songs that could loop without end, and drive one player from two
// threads. The mixing and module tables are built once before the first test.
struct ModulePlayerSongTest : testing::Test {
    static void SetUpTestSuite()
    {
        Audio::BuildTables();
        ModulePlayer::BuildTables();
    }

    // Two orders of 4-row patterns at speed 1, a note on the first row; the
    // last row jumps back to order 0.
    static ModuleSpec LoopingSong()
    {
        ModuleSpec spec;
        spec.speed = 1;
        spec.patternRows = {4, 4};
        spec.orders = {0, 1};
        // The jump makes the song 8 ticks long: 2 orders x 4 rows x 1 tick. The tests below count
        // on that number.
        spec.cells = {{{0, 0, Cell(48, 1, 0x50)}}, {{3, 0, Cell(-1, 0, 0, kModuleEffectPositionJump, 0)}}};
        return spec;
    }

    static bool Silent(const std::vector<int32_t>& out)
    {
        return std::all_of(out.begin(), out.end(), [](int32_t v) { return v == 0; });
    }
};

TEST_F(ModulePlayerSongTest, SongEndPlaysOnWithoutAutoStop)
{
    Runner run(LoopingSong());
    run.Ticks(8);
    EXPECT_FALSE(run.player->IsFinished());
    // The ninth tick enters order 0 at row 0 again, which was already played. That is the moment
    // the end is noticed, not the last tick of row 3.
    run.Ticks(1);
    EXPECT_TRUE(run.player->IsFinished());
    EXPECT_EQ(run.State().order, 0);
    EXPECT_EQ(run.State().row, 0);
    run.Ticks(1);
    EXPECT_EQ(run.State().row, 1);
    EXPECT_TRUE(run.player->IsActive());
    // The finished mark stays set while the song goes round again.
    EXPECT_TRUE(run.player->IsFinished());
}

TEST_F(ModulePlayerSongTest, AutoStopSilencesAndStaysActive)
{
    Runner run(LoopingSong());
    run.player->SetAutoStop(true, 0.0f);
    // Each of the 8 ticks must sound, which shows that auto stop does not cut in before the real
    // end.
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_FALSE(Silent(run.RenderTick())) << i;
    run.RenderTick();                            // the song ends; the last tail fades out
    EXPECT_TRUE(run.player->IsFinished());
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(Silent(run.RenderTick())) << i;
    // Auto stop only takes the fade level to 0. The player stays active, unlike after Stop.
    EXPECT_TRUE(run.player->IsActive());
    EXPECT_EQ(run.player->GetFadeLevel(), 0.0f);
}

TEST_F(ModulePlayerSongTest, StopAndFades)
{
    Runner run(LoopingSong());
    run.player->Stop(0.0f);
    EXPECT_FALSE(run.player->IsActive());

    Runner fading(LoopingSong());
    fading.player->Stop(2.0f);
    EXPECT_TRUE(fading.player->IsFading());
    // 882 frames a tick: two seconds are 100 ticks.
    fading.Ticks(99);
    EXPECT_TRUE(fading.player->IsActive());
    // The level falls in a straight line: after 99 of 100 ticks, 1/100 is left.
    EXPECT_NEAR(fading.player->GetFadeLevel(), 0.01f, 1e-4f);
    fading.Ticks(2);
    EXPECT_FALSE(fading.player->IsActive());

    Runner in(LoopingSong());
    // A fade out over no time silences at once but keeps the player active, so a fade in can bring
    // it back. Stop with the same argument, above, ends playback.
    in.player->FadeOut(0.0f);
    EXPECT_EQ(in.player->GetFadeLevel(), 0.0f);
    EXPECT_TRUE(in.player->IsActive());
    in.player->FadeIn(1.0f);
    // One second is 44100 / 882 = 50 ticks, so 25 ticks reach the middle and 30 more run past the
    // end, where the level must hold at exactly 1.
    in.Ticks(25);
    EXPECT_NEAR(in.player->GetFadeLevel(), 0.5f, 1e-4f);
    in.Ticks(30);
    EXPECT_EQ(in.player->GetFadeLevel(), 1.0f);
    EXPECT_FALSE(in.player->IsFading());
}

TEST_F(ModulePlayerSongTest, Duration)
{
    // Rows of 6 ticks of 882 frames; the song restarts at order 1: 8 rows
    // from order 0, 4 from order 1.
    ModuleSpec spec = LoopingSong();
    spec.speed = 6;
    // Without the jump, the song runs off its last order and goes to the restart order.
    spec.cells[1].clear();
    spec.restartOrder = 1;
    Runner run(spec);
    // Two orders of 4 rows at 6 ticks make 48 ticks, or 0.96 s. Order -1 gives the same length as
    // order 0 here.
    EXPECT_DOUBLE_EQ(run.player->GetDuration(-1), 48 * 882 / 44100.0);
    EXPECT_DOUBLE_EQ(run.player->GetDuration(1), 24 * 882 / 44100.0);
    EXPECT_DOUBLE_EQ(run.player->GetDuration(0), 48 * 882 / 44100.0);

    Ref<ModulePlayer> empty(new ModulePlayer);
    EXPECT_EQ(empty->GetDuration(0), 0.0);
}

// Speed 255 at tempo 32: about 20 s a row, 70 x 64 rows never repeat within a day.
TEST_F(ModulePlayerSongTest, DurationStopsAtADay)
{
    ModuleSpec spec;
    spec.mode = kModuleModeS3m;
    spec.amiga = true;
    // At tempo 32 a tick is 3445 frames, so a row takes 255 x 3445 / 44100 = 19.92 s. The 4480
    // rows would last about 89242 s, longer than the 86400 s of a day, so the limit must cut in
    // before a row repeats.
    spec.orders.assign(70, 0);
    spec.cells = {{{0, 0, Cell(-1, 0, 0, kModuleEffectS3mSetSpeed, 0xFF)},
                   {0, 1, Cell(-1, 0, 0, kModuleEffectSetSpeedTempo, 0x20)}}};
    // Speed and tempo are both set on row 0, which takes two channels because a cell holds one
    // effect.
    spec.channels = 2;
    Runner run(spec);
    const double duration = run.player->GetDuration(0);
    // The count goes up in whole ticks, so the result may miss the limit by up to one tick of 3445
    // frames.
    EXPECT_LE(duration, kModuleMaxDurationSeconds + 3445 / 44100.0);
    EXPECT_GE(duration, kModuleMaxDurationSeconds - 3445 / 44100.0);
}

TEST_F(ModulePlayerSongTest, Settings)
{
    Runner run(LoopingSong());
    EXPECT_EQ(run.player->GetAmplificationWord(), 128);
    run.player->SetAmplification(0.5f);
    EXPECT_EQ(run.player->GetAmplificationWord(), 128);
    EXPECT_EQ(run.player->GetAmplification(), 0.5f);
    // The word is the amplification x 256, held within 0 to 256: 0.5 gives 128, and 2.0 stops at
    // 256 rather than reaching 512.
    run.player->SetAmplification(2.0f);
    EXPECT_EQ(run.player->GetAmplificationWord(), 256);
    run.player->SetAmplification(-1.0f);
    EXPECT_EQ(run.player->GetAmplificationWord(), 0);

    // A module with nothing loaded is refused, and the one already set stays in place.
    Ref<ModuleData> cleared(new ModuleData);
    EXPECT_FALSE(run.player->SetModule(cleared.Get()));
    EXPECT_EQ(run.player->GetModule(), run.module.Get());
    EXPECT_TRUE(run.player->IsXm());
    EXPECT_FALSE(run.player->IsS3m());
}

TEST_F(ModulePlayerSongTest, OrdersAndSubsongs)
{
    ModuleSpec spec;
    spec.speed = 1;
    spec.patternRows = {4, 4, 4};
    spec.orders = {0, 1, 2};
    spec.subsongs = {{0, 0}, {1, 2}};
    Runner run(spec);
    for (int32_t i = 0; i < 3; ++i)
        run.RenderTick();
    EXPECT_GT(run.player->GetPlayTime(), 0.0);
    // Even a refused order sets the play time back to 0.
    EXPECT_FALSE(run.player->SetOrder(3, false));
    EXPECT_EQ(run.player->GetPlayTime(), 0.0);
    EXPECT_FALSE(run.player->SetOrder(-1, false));

    EXPECT_TRUE(run.player->SetOrder(1, false));
    // SetOrder only chooses the position; the next tick enters row 0 of that order.
    run.Ticks(1);
    EXPECT_EQ(run.State().order, 1);
    EXPECT_EQ(run.State().row, 0);

    run.RenderTick();
    EXPECT_TRUE(run.player->PlaySubsong(1, true));
    EXPECT_EQ(run.player->GetPlayTime(), 0.0);
    run.Ticks(1);
    // Subsong 1 starts at order 2, the second number of its pair.
    EXPECT_EQ(run.State().order, 2);
    EXPECT_EQ(run.State().row, 0);
    EXPECT_FALSE(run.player->PlaySubsong(2, false));
    EXPECT_FALSE(run.player->PlaySubsong(-1, false));
}

// An order entered again (at a row not yet played) sets the play time back
// to the order's start; the song end clears it.
TEST_F(ModulePlayerSongTest, PlayTimeFollowsOrders)
{
    ModuleSpec spec;
    spec.speed = 1;
    spec.patternRows = {4, 4, 4};
    spec.orders = {0, 1, 2};
    spec.cells = {{{0, 0, Cell(-1, 0, 0, kModuleEffectPatternBreak, 0x02)}},
                  {},
                  {{0, 0, Cell(-1, 0, 0, kModuleEffectPositionJump, 1)}}};
    Runner run(spec);
    std::vector<double> times;
    for (int32_t i = 0; i < 9; ++i) {
        run.RenderTick();
        // Converts seconds to ticks of 882 frames, so the expected times are small whole numbers.
        times.push_back(run.player->GetPlayTime() * 44100.0 / 882.0);
    }
    // Order 0 row 0, order 1 (entered by the break after 1 tick) rows 2 and 3,
    // order 2 row 0, order 1 again: back to 1 tick, rows 0 to 3, then order 2
    // row 0 again: played before, the song ends (time 0).
    const std::vector<double> want = {1, 2, 3, 4, 2, 3, 4, 5, 1};
    ASSERT_EQ(times.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(times[i], want[i], 1e-9) << i;
    EXPECT_TRUE(run.player->IsFinished());
}

TEST_F(ModulePlayerSongTest, RenderChannels)
{
    Runner run(LoopingSong());
    std::vector<int32_t> out(200, 0);
    // Render takes stereo only and reports anything less by returning false.
    EXPECT_FALSE(run.player->Render(100, out.data(), 1));
    std::vector<int16_t> shorts(300, 77);
    // RenderToShort has no result to refuse with, so mono gives silence: exactly 100 values are
    // cleared, and the 77 after them shows that nothing is written beyond.
    run.player->RenderToShort(shorts.data(), 100, 1);
    EXPECT_TRUE(std::all_of(shorts.begin(), shorts.begin() + 100, [](int16_t v) { return v == 0; }));
    EXPECT_EQ(shorts[100], 77);
    run.player->RenderToShort(shorts.data(), 150, 2);
    EXPECT_TRUE(std::any_of(shorts.begin(), shorts.end(), [](int16_t v) { return v != 0; }));

    Ref<ModulePlayer> empty(new ModulePlayer);
    EXPECT_FALSE(empty->Render(100, out.data(), 2));
}

// Seek's state equals a player that rendered the same ticks.
TEST_F(ModulePlayerSongTest, SeekMatchesRendering)
{
    // Runs once with a looping sample and once with a one-shot sample, since the two differ in how
    // a voice moves on past the sample's end.
    for (bool loops : {true, false}) {
        ModuleSpec spec;
        spec.channels = 2;
        spec.sampleLoops = loops;
        spec.sampleFrames = 3000;
        spec.patternRows = {8, 8};
        spec.orders = {0, 1, 0};
        // The effects change period, volume and tempo as the song goes, so Seek has to work
        // through each tick and cannot multiply by a fixed tick length.
        spec.cells = {{{0, 0, Cell(48, 1, 0x40, kModuleEffectVibrato, 0x46)},
                       {0, 1, Cell(55, 1, 0, kModuleEffectVolumeSlide, 0x02)},
                       {3, 0, Cell(-1, 0, 0, kModuleEffectPortamentoDown, 0x03)},
                       {5, 1, Cell(60, 1, 0, kModuleEffectSetSpeedTempo, 0x60)}},
                      {{2, 0, Cell(50, 1, 0, kModuleEffectTonePortamento, 0x08)}}};
        Runner sought(spec);
        Runner rendered(spec);
        ASSERT_TRUE(sought.player->Seek(1.5, -1));
        int32_t ticks = 0;
        // Whole ticks are rendered until the target is reached or passed, which is where Seek
        // stops as well. The output is stereo, so half its size is the number of frames.
        for (int64_t frames = 0; frames < int64_t(1.5 * 44100); ++ticks)
            frames += rendered.RenderTick().size() / 2;
        const ModulePlayState a = sought.State();
        const ModulePlayState b = rendered.State();
        EXPECT_EQ(a.order, b.order) << ticks;
        EXPECT_EQ(a.row, b.row);
        EXPECT_EQ(a.tickCountdown, b.tickCountdown);
        EXPECT_EQ(a.tempo, b.tempo);
        EXPECT_EQ(a.speed, b.speed);
        EXPECT_EQ(a.globalVolume, b.globalVolume);
        // The visited rows must agree too, or the song end would be noticed at a different place
        // after a seek.
        EXPECT_EQ(a.visitedRows.Words().count, b.visitedRows.Words().count);
        for (int32_t w = 0; w < a.visitedRows.Words().count; ++w)
            EXPECT_EQ(a.visitedRows.Words()[w], b.visitedRows.Words()[w]);
        for (int32_t c = 0; c < 2; ++c) {
            const ModuleChannel x = sought.Channel(c);
            const ModuleChannel y = rendered.Channel(c);
            EXPECT_EQ(x.period, y.period) << c;
            EXPECT_EQ(x.volume, y.volume) << c;
            EXPECT_EQ(x.vibratoDelta, y.vibratoDelta) << c;
            EXPECT_EQ(x.voice.step, y.voice.step) << c;
            EXPECT_EQ(x.voice.stepFraction, y.voice.stepFraction) << c;
            EXPECT_EQ(x.voice.volume, y.voice.volume) << c;
            const int32_t end = 3000;
            // Once a one-shot sample has run out, the exact position no longer matters and may
            // differ between the two players, so both only have to be past the end.
            if (!loops && x.voice.position >= end) {
                EXPECT_GE(y.voice.position, end) << c;
            } else {
                EXPECT_EQ(x.voice.position, y.voice.position) << c;
                EXPECT_EQ(x.voice.positionFraction, y.voice.positionFraction) << c;
            }
        }
        EXPECT_FALSE(sought.player->IsFinished());
        // Seek leaves no mixed frames waiting, so the next render starts on a fresh tick.
        EXPECT_EQ(sought.player->GetBufferedFrames(), 0);
    }
}

TEST_F(ModulePlayerSongTest, SeekRefusals)
{
    Runner run(LoopingSong());
    // The time limit guards against a seek that walks tick by tick towards a target it can never
    // reach.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(run.player->Seek(1e12, 0));
    EXPECT_FALSE(run.player->Seek(std::numeric_limits<double>::quiet_NaN(), 0));
    EXPECT_FALSE(run.player->Seek(std::numeric_limits<double>::infinity(), 0));
    EXPECT_FALSE(run.player->Seek(-1.0, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The song (8 ticks) ends before 10 s: nothing changes.
    run.Ticks(3);
    // A seek past the song's end fails and must leave the player on row 2, where the three ticks
    // put it.
    EXPECT_FALSE(run.player->Seek(10.0, 0));
    EXPECT_EQ(run.State().row, 2);
    EXPECT_TRUE(run.player->Seek(0.1, 0));
    // 0.1 s is 4410 frames, exactly 5 ticks: four rows of order 0 and the first row of order 1.
    EXPECT_EQ(run.State().order, 1);             // 5 ticks of 882 frames
    EXPECT_EQ(run.State().row, 0);
}

// Order lists that hold no row: silence at once, on every path, instead of a
// loop without end.
TEST_F(ModulePlayerSongTest, OrdersWithoutRows)
{
    ModuleSpec s3m;
    s3m.mode = kModuleModeS3m;
    s3m.amiga = true;
    // In an S3M order list 254 is a marker to skip and 255 ends the song, so none of these entries
    // names a pattern.
    s3m.orders = {254, 255, 254};
    ModuleSpec xm;
    xm.patternRows = {0, 0};
    xm.orders = {0, 1, 0};
    // The restart order leads to an empty pattern as well, so following it would go round for
    // ever.
    xm.restartOrder = 1;
    for (const ModuleSpec& spec : {s3m, xm}) {
        Runner run(spec);
        EXPECT_TRUE(Silent(run.RenderTick()));
        EXPECT_TRUE(run.player->IsFinished());
        EXPECT_TRUE(Silent(run.RenderTick()));
        EXPECT_EQ(run.player->GetDuration(0), 0.0);
        EXPECT_FALSE(run.player->Seek(1.0, 0));
        // Auto stop is tried last because it takes its own path at the song end, which must not
        // hang either.
        run.player->SetAutoStop(true, 0.0f);
        EXPECT_TRUE(Silent(run.RenderTick()));
    }
}

TEST_F(ModulePlayerSongTest, LongTicks)
{
    ModuleSpec spec;
    spec.mode = kModuleModeS3m;
    spec.amiga = true;
    spec.cells = {{{0, 0, Cell(48, 1, 0x50, kModuleEffectSetSpeedTempo, 0x01)}}};
    Runner run(spec);
    // Room for two ticks of 110250 stereo frames. At tempo 1 these are the longest ticks this
    // sample rate allows.
    std::vector<int32_t> out(110250 * 2 * 2, 0);
    ASSERT_TRUE(run.player->Render(110250 * 2, out.data(), 2));
    EXPECT_EQ(run.player->GetSamplesPerTick(), 110250);
    EXPECT_EQ(run.player->GetBufferedFrames(), 0);   // T01 applies from its own row's tick
    // This is the left value 500 frames into the second tick, so the sound must carry on past the
    // first.
    EXPECT_NE(out[2 * 110250 + 1000], 0);
}

TEST_F(ModulePlayerSongTest, MiddleCRates)
{
    struct Case {
        int32_t rate;
        int32_t period;
        bool sounds;
    };
    // A rate of 0 gives no note and silence. The other two are held at the Amiga period limits,
    // 8191 and 27, and must still sound.
    const Case cases[] = {{0, -1, false}, {1, 8191, true}, {0x7FFFFFFF, 27, true}};
    for (const Case& c : cases) {
        ModuleSpec spec;
        spec.mode = kModuleModeS3m;
        spec.amiga = true;
        spec.middleCRate = c.rate;
        spec.cells = {{{0, 0, Cell(48, 1, 0x50)}}};
        Runner run(spec);
        const std::vector<int32_t> out = run.RenderTick();
        EXPECT_EQ(run.Channel().period, c.period) << c.rate;
        EXPECT_EQ(!Silent(out), c.sounds) << c.rate;
    }
}

// A mixing thread renders while a control thread repositions, fades, swaps
// modules and seeks.
TEST_F(ModulePlayerSongTest, ControlWhileMixing)
{
    ModuleSpec one = LoopingSong();
    one.subsongs = {{0, 0}, {1, 1}};
    ModuleSpec two = LoopingSong();
    two.mode = kModuleModeS3m;
    two.amiga = true;
    // These references keep both modules alive for the whole test, whichever one the player holds.
    Ref<ModuleData> modules[2] = {ModulePlayerTest::BuildModule(one), ModulePlayerTest::BuildModule(two)};
    Ref<ModulePlayer> player(new ModulePlayer);
    player->SetModule(modules[0].Get());
    player->Play(0.0f);
    std::atomic<bool> done{false};
    std::atomic<int64_t> blocks{0};
    std::thread mixer([&] {
        std::vector<int32_t> out(1024);
        while (!done.load()) {
            std::fill(out.begin(), out.end(), 0);
            player->Render(512, out.data(), 2);
            blocks.fetch_add(1);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int64_t commands = 0;
    // Goes on until all three are met: ten seconds, 400 commands and 50 mixed blocks. A slow
    // machine thus runs longer instead of testing less.
    for (int32_t i = 0; std::chrono::steady_clock::now() < deadline || commands < 400 || blocks.load() < 50; ++i) {
        switch (i % 8) {
        case 0: player->Play(0.01f * float(i % 3)); break;
        case 1: player->Stop(0.02f * float(i % 2)); break;
        // The order goes up to 2 although these songs have only orders 0 and 1, so refused
        // commands are mixed in with the accepted ones.
        case 2: player->SetOrder(i % 3, (i & 8) != 0); break;
        case 3: player->PlaySubsong(i % 3, true); break;
        // Swaps to the other module every eight commands, so the mixer meets both the XM and the
        // S3M song.
        case 4: player->SetModule(modules[(i >> 3) & 1].Get()); break;
        case 5: player->Seek(0.05 * (i % 4), -1); break;
        case 6: EXPECT_GE(player->GetPlayTime(), 0.0); break;
        default: player->Play(0.0f); break;
        }
        ++commands;
    }
    // The mixer leaves its loop only on this flag, and join must come before the player and the
    // modules go out of scope.
    done.store(true);
    mixer.join();
    EXPECT_GE(blocks.load(), 50);
}

TEST_F(ModulePlayerSongTest, CopiesAdvanceAndChannelSetters)
{
    Runner run(LoopingSong());
    run.module->title = String("song");
    // The player makes a module of its own, so its pointer differs from the source while the title
    // comes along.
    ASSERT_TRUE(run.player->SetModuleCopy(*run.module));
    EXPECT_NE(run.player->GetModule(), run.module.Get());
    EXPECT_STREQ(run.player->GetTitle().CStr(), "song");
    // Advance: 3 ticks of 882 frames pass without mixing.
    run.player->Advance(882 * 2 + 1);
    EXPECT_EQ(run.State().row, 2);
    EXPECT_EQ(run.player->GetBufferedFrames(), 0);
    run.player->Restart();
    // Row -1 means that no row has been read yet; the next tick enters row 0.
    EXPECT_EQ(run.State().row, -1);
    // Out of range values are clamped to 0 to 255 and not refused: 300 becomes 255, and -4 becomes
    // 0.
    run.player->SetChannelVolume(0, 300);
    run.player->SetChannelPanning(0, -4);
    EXPECT_EQ(run.Channel().volume, 255);
    EXPECT_EQ(run.Channel().panning, 0);
    run.player->SetChannelVolume(7, 10);         // no such channel: ignored
    run.player->KeyOff(0);
    EXPECT_EQ(run.Channel().volume, 0);
    run.RenderTick();
    EXPECT_GT(run.player->GetPlayTime(), 0.0);
    run.player->ResetPlayTime();
    EXPECT_EQ(run.player->GetPlayTime(), 0.0);
    // Null is accepted and takes the module away, whereas a cleared module is refused.
    EXPECT_TRUE(run.player->SetModule(nullptr));
    EXPECT_EQ(run.player->GetModule(), nullptr);
    EXPECT_STREQ(run.player->GetTitle().CStr(), "");
}
