// The player's clock, tables, note-to-period conversion and channel levels.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/mixer/MixTables.h"
#include "audio/module/ModulePlayer.h"
#include "audio/tests/ModulePlayerSupport.h"

using ModulePlayerTest::Cell;
using ModulePlayerTest::CellAt;
using ModulePlayerTest::ModuleSpec;
using ModulePlayerTest::Runner;

// Checks the player's pitch and level arithmetic against numbers worked out by hand. The tables
// are built once before the suite, and the static lookups and clamps are then tested directly,
// without a module. The other tests describe a song in a ModuleSpec, hand it to a Runner, and
// either ask the player for a value or render whole ticks and read the channel back. The data
// follows one chain: a note and the sample's rate give a period, the period a frequency, and the
// frequency a 16.16 step for the voice, with the volume scaled alongside.
struct ModulePlayerPitchTest : testing::Test {
    static void SetUpTestSuite()
    {
        Audio::BuildTables();
        ModulePlayer::BuildTables();
    }
};

TEST_F(ModulePlayerPitchTest, Clock)
{
    ModuleSpec spec;
    spec.cells = {{{0, 0, Cell(48, 1)}}};
    Runner run(spec);
    // A tick lasts 2.5 / tempo seconds: 44100 x 2.5 / 125 = 882 frames. The same rule gives 110250
    // at tempo 1 below, and half of that at 22050 Hz.
    EXPECT_EQ(run.player->GetSamplesPerTick(), 882);
    EXPECT_EQ(run.player->GetTailLength(), 216);
    std::vector<int32_t> out(2000, 0);
    ASSERT_TRUE(run.player->Render(1000, out.data(), 2));
    // Ticks are mixed whole, so 1000 frames take two ticks of 882, and 1764 - 1000 = 764 frames
    // wait for the next call.
    EXPECT_EQ(run.player->GetBufferedFrames(), 764);
    EXPECT_EQ(run.State().row, 0);
    EXPECT_EQ(run.State().tickCountdown, 5);     // two ticks of row 0
    EXPECT_FALSE(run.player->SetSampleRate(0));
    EXPECT_FALSE(run.player->SetSampleRate(-44100));
    // Zero is raised to 1 for both settings; a tempo of 0 would otherwise divide by zero in the
    // tick length.
    run.player->SetTempo(0);
    run.player->SetSpeed(0);
    EXPECT_EQ(run.State().tempo, 1);
    EXPECT_EQ(run.State().speed, 1);
    EXPECT_EQ(run.player->GetSamplesPerTick(), 110250);
    EXPECT_TRUE(run.player->SetSampleRate(22050));
    EXPECT_EQ(run.player->GetSamplesPerTick(), 55125);
    // The tail shrinks with the sample rate, from 216 frames to 108, so it lasts equally long at
    // both rates.
    EXPECT_EQ(run.player->GetTailLength(), 108);
}

TEST_F(ModulePlayerPitchTest, Tables)
{
    struct Entry {
        const char* table;
        int32_t value;
        int32_t want;
    };
    // Linear periods count 64 to a semitone and 768 to an octave, downwards as pitch rises: note
    // 48 is (120 - 48) x 64 = 4608, and period 0, six octaves higher, is 8363 x 64 = 535232. Amiga
    // periods halve with each octave, 27392 to 13696 to 1712. Note 127 would fall outside both
    // ranges and is held at their ends, 0 and 27. Finetune entry 128 is neutral and entry 0 is a
    // full semitone down, 65536 / 2^(1/12) = 61858.
    const Entry entries[] = {
        {"linear 0", ModulePlayer::LinearFrequency(0), 535232},
        {"linear 4608", ModulePlayer::LinearFrequency(4608), 8363},
        {"linear 7744", ModulePlayer::LinearFrequency(7744), 493},
        {"amiga note 0", ModulePlayer::AmigaNotePeriod(0), 27392},
        {"amiga note 11", ModulePlayer::AmigaNotePeriod(11), 14512},
        {"amiga note 12", ModulePlayer::AmigaNotePeriod(12), 13696},
        {"amiga note 48", ModulePlayer::AmigaNotePeriod(48), 1712},
        {"amiga note 127", ModulePlayer::AmigaNotePeriod(127), 27},
        {"linear note 48", ModulePlayer::LinearNotePeriod(48), 4608},
        {"linear note 127", ModulePlayer::LinearNotePeriod(127), 0},
        {"finetune 0", ModulePlayer::FinetuneFactor(0), 61858},
        {"finetune 128", ModulePlayer::FinetuneFactor(128), 65536},
        {"finetune 255", ModulePlayer::FinetuneFactor(255), 69402},
        {"sine 8", ModulePlayer::Waveform(0, 8), 181},
        {"sine 16", ModulePlayer::Waveform(0, 16), 256},
        {"sine 48", ModulePlayer::Waveform(0, 48), -256},
        {"ramp 0", ModulePlayer::Waveform(1, 0), -256},
        {"ramp 16", ModulePlayer::Waveform(1, 16), 8},
        {"ramp 31", ModulePlayer::Waveform(1, 31), 256},
        {"ramp 32", ModulePlayer::Waveform(1, 32), -256},
        {"square 31", ModulePlayer::Waveform(2, 31), 256},
        {"square 32", ModulePlayer::Waveform(2, 32), -256},
        {"auto sine 64", ModulePlayer::AutoVibratoWaveform(0, 64), 256},
        {"auto square 128", ModulePlayer::AutoVibratoWaveform(1, 128), -256},
        {"auto ramp 127", ModulePlayer::AutoVibratoWaveform(2, 127), 256},
        {"auto negated ramp 0", ModulePlayer::AutoVibratoWaveform(3, 0), 256},
    };
    for (const Entry& e : entries)
        EXPECT_EQ(e.value, e.want) << e.table;
    // The random waveform: fixed (the same seed every run), within -256..256, not constant.
    int32_t distinct = 0;
    for (int32_t j = 0; j < 64; ++j) {
        const int32_t v = ModulePlayer::Waveform(3, j);
        EXPECT_GE(v, -256);
        EXPECT_LE(v, 256);
        // Counts the entries that differ from entry 0, not the distinct values.
        distinct += v != ModulePlayer::Waveform(3, 0);
    }
    EXPECT_GT(distinct, 50);
    ModulePlayer::BuildTables();
    // The index wraps at 64 entries, so 71 must read entry 7, also after a second build.
    EXPECT_EQ(ModulePlayer::Waveform(3, 7), ModulePlayer::Waveform(3, 7 + 64));
}

TEST_F(ModulePlayerPitchTest, VolumeAdd)
{
    struct Case {
        int32_t volume, delta, want;
    };
    // The delta is in steps of 4 on the 0 to 255 scale, and the sum is clamped: 200 + 16 x 4 = 264
    // gives 255, and 255 - 64 x 4 = -1 gives 0.
    const Case cases[] = {{255, -1, 251}, {127, 1, 131}, {200, 16, 255}, {0, -1, 0}, {0, 64, 255}, {255, -64, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ModulePlayer::VolumeAdd(c.volume, c.delta), c.want) << c.volume << " " << c.delta;
}

TEST_F(ModulePlayerPitchTest, NoteToPeriod)
{
    struct Case {
        const char* name;
        bool amiga;
        int32_t note;
        int32_t middleCRate;
        int8_t finetune;
        int8_t relativeNote;
        int32_t want;
    };
    // Raising the sample rate raises the pitch, so twice 8363 halves the Amiga period to 856. The
    // extreme rates must land on the period limits instead of overflowing. Finetune runs at 128 to
    // a semitone, so 64 takes 32 units off: 4608 - 32 = 4576. The result -1 means that no note can
    // play and is not a period.
    const Case cases[] = {
        {"amiga note 48", true, 48, 8363, 0, 0, 1712},
        {"linear note 48", false, 48, 8363, 0, 0, 4608},
        {"linear octave up", false, 60, 8363, 0, 0, 3840},
        {"negative rate is 8363", false, 48, -1, 0, 0, 4608},
        {"double rate: an octave up", true, 48, 16726, 0, 0, 856},
        {"relative note", false, 48, 8363, 0, 12, 3840},
        {"note above 127 with a relative note", false, 126, 8363, 0, 5, 0},
        {"amiga note above 127 clamped", true, 126, 8363, 0, 5, 27},
        {"rate 0: no note", true, 48, 0, 0, 0, -1},
        {"rate 0 linear: no note", false, 48, 0, 0, 0, -1},
        {"rate 1: lowest amiga pitch", true, 48, 1, 0, 0, 8191},
        {"rate 1 linear: lowest pitch", false, 48, 1, 0, 0, 7744},
        {"huge rate: highest amiga pitch", true, 48, 0x7FFFFFFF, 0, 0, 27},
        {"huge rate linear: highest pitch", false, 48, 0x7FFFFFFF, 0, 0, 0},
        {"XM note 0, finetune -128", false, 0, 8363, -128, 0, 7744},
        {"XM note 95, relative 30, finetune 127", false, 95, 8363, 127, 30, 0},
        {"finetune +1/2 semitone", false, 48, 8363, 64, 0, 4576},
    };
    for (const Case& c : cases) {
        ModuleSpec spec;
        spec.amiga = c.amiga;
        spec.middleCRate = c.middleCRate;
        spec.finetune = c.finetune;
        spec.relativeNote = c.relativeNote;
        Runner run(spec);
        // The channel is filled by hand and nothing is rendered, so the finetune must be set here
        // as well as in the sample.
        ModuleChannel channel;
        channel.sample = 0;
        channel.finetune = c.finetune;
        EXPECT_EQ(run.player->NoteToPeriod(c.note, channel), c.want) << c.name;
    }
    ModuleSpec spec;
    Runner run(spec);
    // A channel without a sample gives 0, which differs from the -1 of a sample whose rate is 0.
    EXPECT_EQ(run.player->NoteToPeriod(48, ModuleChannel()), 0) << "no sample";
}

TEST_F(ModulePlayerPitchTest, ClampPeriod)
{
    struct Case {
        bool amiga;
        int32_t period, want;
    };
    // The limits are 27 to 8191 for Amiga periods and 0 to 7744 for linear ones, both ends
    // included.
    const Case cases[] = {{true, 26, 27}, {true, 8192, 8191}, {true, 1712, 1712}, {false, -5, 0}, {false, 7745, 7744}, {false, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ModulePlayer::ClampPeriod(c.amiga, c.period), c.want) << c.amiga << " " << c.period;
    // The period is clamped before the conversion, so a period of 10 divides by 27. The dividend
    // is 8363 x 1712, which makes period 1712 come out at exactly 8363 Hz.
    EXPECT_EQ(ModulePlayer::PeriodToFrequency(true, 10), 14317456 / 27);
    EXPECT_EQ(ModulePlayer::PeriodToFrequency(true, 9000), 14317456 / 8191);
    EXPECT_EQ(ModulePlayer::PeriodToFrequency(false, -100), 535232);
    EXPECT_EQ(ModulePlayer::PeriodToFrequency(false, 9000), 493);
}

// Note 48 at 8363 Hz in both period kinds: step 12428 / 65536 at 44100 Hz.
TEST_F(ModulePlayerPitchTest, StepAndLevel)
{
    for (bool amiga : {true, false}) {
        ModuleSpec spec;
        spec.amiga = amiga;
        spec.cells = {{{0, 0, Cell(48, 1)}}};
        Runner run(spec);
        run.RenderTick();
        const ModuleChannel channel = run.Channel();
        EXPECT_EQ(channel.period, amiga ? 1712 : 4608);
        EXPECT_EQ(channel.voice.step, 0);
        EXPECT_EQ(channel.voice.stepFraction, 12428);
        // 255 x 255 at gain 65536, amplification 128: 32512; x 256 for the voice.
        EXPECT_EQ(channel.voice.volume, 32512u * 256);
        // The middle pan of 128 is widened to 16 bits by x 257 and then scaled by 256 like the
        // volume.
        EXPECT_EQ(channel.voice.pan, 128u * 257 * 256);
        EXPECT_EQ(channel.voice.volumeDelta, 0);
    }
}

// Volume chain: the tremolo limit at 255 and at 0, and volumes above 1
// saturating instead of wrapping. Tremolo speed 8, depth 15 on a sine: the
// delta is 15 x 181 / 32 = 84 on the third tick and -84 on the seventh.
TEST_F(ModulePlayerPitchTest, LevelChain)
{
    struct Case {
        const char* name;
        int32_t volumeColumn;
        float playerVolume;
        bool tremolo;
        int32_t ticks;
        int32_t wantDelta;
        uint32_t wantVolume;
    };
    // The wanted delta stays at 84 or -84 even where the volume is limited, because the limit
    // applies to the sum and not to the delta. Volume column 0x50 is full volume; 0x1A is 10 steps
    // of 4, so 40 - 84 falls below 0. Player volume 2 would give 65024 and stops at 32767.
    const Case cases[] = {
        {"plain", 0x50, 1.0f, false, 3, 0, 32512u * 256},
        {"tremolo above 255 limited", 0x50, 1.0f, true, 3, 84, 32512u * 256},
        {"tremolo below 0 limited", 0x1A, 1.0f, true, 7, -84, 0},
        {"volume 2 saturates", 0x50, 2.0f, false, 3, 0, 32767u * 256},
        {"volume 0.5", 0x50, 0.5f, false, 3, 0, 16256u * 256},
    };
    for (const Case& c : cases) {
        ModuleSpec spec;
        // The row must last past the seventh tick, or the next row would begin before the sine
        // turns negative.
        spec.speed = 8;
        const int32_t effect = c.tremolo ? kModuleEffectTremolo : 0;
        spec.cells = {{{0, 0, Cell(48, 1, c.volumeColumn, effect, c.tremolo ? 0x8F : 0)}}};
        Runner run(spec);
        run.player->SetVolume(c.playerVolume);
        for (int32_t i = 0; i < c.ticks; ++i)
            run.RenderTick();
        EXPECT_EQ(run.Channel().tremoloDelta, c.wantDelta) << c.name;
        EXPECT_EQ(run.Channel().voice.volume, c.wantVolume) << c.name;
    }
}

TEST_F(ModulePlayerPitchTest, LouderVolumeNeverQuieter)
{
    int64_t previous = 0;
    // A gain that wrapped round would show up here as a drop at one of the louder settings.
    for (float volume : {0.5f, 1.0f, 1.5f, 2.0f, 8.0f}) {
        ModuleSpec spec;
        spec.cells = {{{0, 0, Cell(48, 1, 0x50)}}};
        Runner run(spec);
        run.player->SetVolume(volume);
        run.player->SetAmplification(1.0f);
        const std::vector<int32_t> out = run.RenderTick();
        // The output is interleaved stereo, so index 600 is the left value of frame 300, beyond
        // the 216 frames of the tail. Each volume is compared at the same frame, so only the gain
        // differs.
        const int64_t level = std::abs(int64_t(out[600]));
        EXPECT_GE(level, previous) << volume;
        previous = level;
    }
    // Without this, silence at every volume would pass.
    EXPECT_GT(previous, 0);
}

// With glissando the heard pitch moves by semitones while the period slides.
TEST_F(ModulePlayerPitchTest, Glissando)
{
    ModuleSpec spec;
    spec.speed = 16;
    // Glissando is switched on a row ahead of the slide, so it already holds when the portamento
    // towards note 50 begins. The first two rows take the 32 ticks skipped below.
    spec.cells = {{{0, 0, Cell(48, 1)}, {1, 0, Cell(-1, 0, 0, kModuleEffectExtended, 0x31)},
                   {2, 0, Cell(50, 0, 0, kModuleEffectTonePortamento, 0x05)}}};
    Runner run(spec);
    for (int32_t i = 0; i < 32; ++i)
        run.RenderTick();
    bool sawBetween = false;
    for (int32_t i = 0; i < 12; ++i) {
        run.RenderTick();
        const ModuleChannel channel = run.Channel();
        const int32_t heard = (channel.period + 32) / 64 * 64;   // nearest note period, lower on a tie
        // The rounding above sends a tie upwards, so ties are corrected here: 4576 rounds to 4608
        // but is taken as 4544, while 4568 gives 4544 directly.
        const int32_t nearest = (channel.period % 64 == 32) ? channel.period - 32 : heard;
        sawBetween = sawBetween || channel.period % 64 != 0;
        const int64_t step = (int64_t(ModulePlayer::LinearFrequency(nearest)) << 16) / 44100;
        EXPECT_EQ(channel.voice.step * 65536 + channel.voice.stepFraction, step) << i << " period " << channel.period;
    }
    // Proves that the period itself passed between semitones; if it moved in whole ones, the
    // comparison above would show nothing.
    EXPECT_TRUE(sawBetween);
    EXPECT_EQ(run.Channel().period, 4480);       // two semitones above 4608, reached
}
