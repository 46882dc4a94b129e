// The sound and reverb definition files: every message of the grammar, the
// values and defaults they store, redefinitions across files, folder loading
// and the random sample and spread choices.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/tests/FacadeTestSupport.h"
#include "core/io/MemoryStream.h"
#include "core/random/Random.h"
#include "core/tests/FreshProcess.h"
#include "core/tests/TestFolder.h"
#include "engine/runtime/CentRatio.h"
#include "engine/runtime/tests/RuntimeTestSupport.h"

namespace {

// Feeds definition text to SoundDefs through in-memory streams and compares the return values, the
// stored sounds and reverbs and the logged lines with fixed expectations. The fixture's tests
// share the defs object, so the order of loads within a test matters: a later file replaces
// definitions, and a path already read is skipped. Folder loading and precaching work on real
// files in a temporary folder. The plain tests at the end build a SoundDef by hand and check its
// random choices, either against a reference generator or with fixed draw words.
class SoundDefsTest : public RuntimeTest {
protected:
    // The path need not exist on disk, because the text comes from the stream. It still matters:
    // messages quote it, sample names are resolved against its folder, and a second load under the
    // same path returns true without parsing.
    bool Load(const char* path, const char* text)
    {
        MemoryStream stream = MemoryStream::FromCString(text);
        return defs.LoadFile(String(path), &stream);
    }
    std::vector<std::string> Logged() { return JournalOf({"log: "}); }

    SoundDefs defs;
};

TEST_F(SoundDefsTest, EveryMessageNamesItsLineAndFile)
{
    struct Row {
        const char* text;
        const char* message;
    };
    // Comb numbers are rounded before the range check: 5.5 becomes 6 and is refused just like a
    // plain 6. The value 1e30 does not fit an int32_t and must still end in the same message. Text
    // that runs out inside a block is reported as an empty keyword, or as a missing number when a
    // value was due.
    const Row rows[] = {
        {"42", "Expected identifier at line 1 in file Sounds/t.sdef"},
        {"music x { }", "Unexpected keyword `music' at line 1 in file Sounds/t.sdef"},
        {"sound {", "Expected sound name at line 1 in file Sounds/t.sdef"},
        {"reverb\n;", "Expected reverb name at line 2 in file Sounds/t.sdef"},
        {"sound a\n[", "Expected `{' at line 2 in file Sounds/t.sdef"},
        {"sound a {\n sample }", "Expected sample filename at line 2 in file Sounds/t.sdef"},
        {"sound a {\n sample loop }", "Expected sample filename at line 2 in file Sounds/t.sdef"},
        {"sound a { pitch x }", "Expected number at line 1 in file Sounds/t.sdef"},
        {"sound a { pitch - }", "Expected number at line 1 in file Sounds/t.sdef"},
        {"sound a { loudness 1 }", "Unexpected keyword `loudness' at line 1 in file Sounds/t.sdef"},
        {"sound a {\n pitch 2", "Unexpected keyword `' at line 2 in file Sounds/t.sdef"},
        {"reverb r { convolve hall }", "Expected string at line 1 in file Sounds/t.sdef"},
        {"reverb r { comb 6 left { } }", "Comb index out of range at line 1 in file Sounds/t.sdef"},
        {"reverb r { comb -1 both { } }", "Comb index out of range at line 1 in file Sounds/t.sdef"},
        {"reverb r { comb 5.5 both { } }", "Comb index out of range at line 1 in file Sounds/t.sdef"},
        {"reverb r { comb 1e30 both { } }", "Comb index out of range at line 1 in file Sounds/t.sdef"},
        {"reverb r { allpass 2 left { } }", "Allpass index out of range at line 1 in file Sounds/t.sdef"},
        {"reverb r { comb 1 { } }", "Expected identifier at line 1 in file Sounds/t.sdef"},
        {"reverb r {\n comb 1 left delay 2 }", "Expected `{' at line 2 in file Sounds/t.sdef"},
        {"reverb r { comb 1 left { width 1 } }", "Unexpected keyword `width' at line 1 in file Sounds/t.sdef"},
        {"reverb r { allpass 0 left { feedback 1 } }", "Unexpected keyword `feedback' at line 1 in file Sounds/t.sdef"},
        {"reverb r { comb 0 left { delay", "Expected number at line 1 in file Sounds/t.sdef"},
        {"reverb r { echo 1 }", "Unexpected keyword `echo' at line 1 in file Sounds/t.sdef"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // The rows share one path, so each gets its own SoundDefs; nothing an earlier row defined
        // or marked as read can affect the next.
        SoundDefs fresh;
        ClearJournal();
        MemoryStream stream = MemoryStream::FromCString(row.text);
        EXPECT_FALSE(fresh.LoadFile(String("Sounds/t.sdef"), &stream));
        // Comparing the whole list also proves that parsing stops at the first error, since a
        // follow-up message would make it longer.
        EXPECT_EQ(Logged(), std::vector<std::string>{std::string("log: ") + row.message});
    }
}

TEST_F(SoundDefsTest, StoresEveryValueAndTheDefaults)
{
    // Several settings may share a line, because line breaks only count for messages. The numbers
    // cover a plain value, a leading plus and a leading minus.
    ASSERT_TRUE(Load("Sounds/sub/t.sdef", R"(
        sound "step" {
            sample "a.wav"
            sample loop "../b.wav"
            pitch 1.5 volume 0.5 radius_min 2 max_radius 50 falloff_curve 2 doppler 0.5
            pitch_random 100 volume_random +0.25 is_2d 1
        }
        sound plain { }
        reverb hall {
            gain 0.5 convolve_gain 0.25 feedback 0.75 delay 2 delay_offset 0.01 delay_offset_right -0.02
            convolve "hall.wav"
            comb 2.5 both { delay 0.03 gain 0.4 feedback 0.6 cutoff 1000 resonance 0.5 }
            comb 0 both { delay 5 gain 3 }
            comb 0 left { gain 2 }
            allpass 1 other { delay 0.005 gain 0.7 }
        }
        reverb neutral { }
    )"));
    Ref<SoundDef> step = defs.Find("step");
    ASSERT_TRUE(step);
    ASSERT_EQ(step->samples.count, 2);
    // Sample names are taken relative to the definition file's folder and then normalised:
    // Sounds/sub joined with ../b.wav gives Sounds/b.wav.
    EXPECT_STREQ(step->samples[0].file.CStr(), "Sounds/sub/a.wav");
    // A sample without the loop word stores -1 and one with it stores 0, so zero must not be read
    // as "no loop".
    EXPECT_EQ(step->samples[0].loop, -1);
    EXPECT_STREQ(step->samples[1].file.CStr(), "Sounds/b.wav");
    EXPECT_EQ(step->samples[1].loop, 0);
    EXPECT_EQ(step->pitch, 1.5f);
    EXPECT_EQ(step->volume, 0.5f);
    EXPECT_EQ(step->nearRadius, 2.0f);
    EXPECT_EQ(step->farRadius, 50.0f);
    EXPECT_EQ(step->falloff, 2.0f);
    EXPECT_EQ(step->doppler, 0.5f);
    EXPECT_EQ(step->pitchSpread, 100.0f);
    EXPECT_EQ(step->volumeSpread, 0.25f);
    EXPECT_TRUE(step->is2D);

    // An empty block is a valid definition, and whatever it holds afterwards is the default for
    // each setting.
    Ref<SoundDef> plain = defs.Find("plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->pitch, 1.0f);
    EXPECT_EQ(plain->volume, 1.0f);
    EXPECT_EQ(plain->nearRadius, 0.0f);
    EXPECT_EQ(plain->farRadius, 100.0f);
    EXPECT_EQ(plain->falloff, 3.0f);
    EXPECT_EQ(plain->doppler, 1.0f);
    EXPECT_EQ(plain->pitchSpread, 0.0f);
    EXPECT_EQ(plain->volumeSpread, 0.0f);
    EXPECT_FALSE(plain->is2D);
    EXPECT_TRUE(plain->samples.IsEmpty());

    Ref<ReverbDef> hall = defs.FindReverb("hall");
    ASSERT_TRUE(hall);
    EXPECT_EQ(hall->gain, 0.5f);
    EXPECT_EQ(hall->convolveGain, 0.25f);
    EXPECT_EQ(hall->feedback, 0.75f);
    EXPECT_EQ(hall->delay, 2.0f);
    // The float comparisons are exact on purpose: the parser has to land on the same float as the
    // compiler's literal, even for values such as 0.01 that binary cannot represent.
    EXPECT_EQ(hall->delayOffset, 0.01f);
    EXPECT_EQ(hall->delayOffsetRight, -0.02f);
    // Unlike a sample name, the convolve name is stored as written, without the Sounds/sub folder
    // in front.
    EXPECT_STREQ(hall->convolveFile.CStr(), "hall.wav");
    for (int32_t side = 0; side < 2; ++side) {       // 2.5 addresses comb 3, both sides alike
        const ReverbCombDef& comb = hall->combs[3][side];
        EXPECT_EQ(comb.delay, 0.03f);
        EXPECT_EQ(comb.gain, 0.4f);
        EXPECT_EQ(comb.feedback, 0.6f);
        EXPECT_EQ(comb.cutoff, 1000.0f);
        EXPECT_EQ(comb.resonance, 0.5f);
        // Comb 2 still has its zero gain, which rules out 2.5 being truncated to 2.
        EXPECT_EQ(hall->combs[2][side].gain, 0.0f);
        // The allpass block was addressed with the word other, yet both sides hold its values, so
        // that word works like both.
        EXPECT_EQ(hall->allpasses[1][side].delay, 0.005f);
        EXPECT_EQ(hall->allpasses[1][side].gain, 0.7f);
    }
    // "left" cleared only the left side before its block.
    EXPECT_EQ(hall->combs[0][0].delay, 0.0f);
    EXPECT_EQ(hall->combs[0][0].gain, 2.0f);
    // Index 1 is the right side. It keeps delay 5 and gain 3 from the earlier both block, while
    // the left side lost its delay of 5 when the later block set only a gain.
    EXPECT_EQ(hall->combs[0][1].delay, 5.0f);
    EXPECT_EQ(hall->combs[0][1].gain, 3.0f);

    Ref<ReverbDef> neutral = defs.FindReverb("neutral");
    ASSERT_TRUE(neutral);
    // Gains, feedback and delay default to 1 and the two offsets to 0, unlike the fields of a
    // comb, which start at zero.
    EXPECT_EQ(neutral->gain, 1.0f);
    EXPECT_EQ(neutral->convolveGain, 1.0f);
    EXPECT_EQ(neutral->feedback, 1.0f);
    EXPECT_EQ(neutral->delay, 1.0f);
    EXPECT_EQ(neutral->delayOffset, 0.0f);
    EXPECT_EQ(neutral->delayOffsetRight, 0.0f);
    EXPECT_TRUE(neutral->convolveFile.IsEmpty());
    EXPECT_FALSE(defs.Find("hall"));                 // sounds and reverbs are apart
    EXPECT_FALSE(defs.FindReverb("step"));
}

TEST_F(SoundDefsTest, AnErrorEndsTheFileKeepingWhatWasDefined)
{
    // The stray 7 stands where a keyword is due. Sounds a and b were complete by then and stay; c
    // comes after it and is never reached.
    EXPECT_FALSE(Load("Sounds/t.sdef", "sound a { } reverb b { gain 2 } 7 sound c { }"));
    EXPECT_TRUE(defs.Find("a"));
    ASSERT_TRUE(defs.FindReverb("b"));
    EXPECT_EQ(defs.FindReverb("b")->gain, 2.0f);
    EXPECT_FALSE(defs.Find("c"));
    // The definition is entered before its block: a broken block leaves it with what was read.
    EXPECT_FALSE(Load("Sounds/u.sdef", "sound d { pitch 2 volume }"));
    // The block fails at volume, which has no number, after pitch had already been stored. A
    // caller that ignores the false result can therefore find a half-filled definition.
    ASSERT_TRUE(defs.Find("d"));
    EXPECT_EQ(defs.Find("d")->pitch, 2.0f);
}

TEST_F(SoundDefsTest, TheLaterFileWinsWithOneWarningAndAPathIsReadOnce)
{
    ClearJournal();
    EXPECT_TRUE(Load("Sounds/one.sdef", "sound a { pitch 2 } reverb r { gain 2 }"));
    // Holding a Ref across the second load shows that a redefinition puts a new object in the
    // table instead of overwriting the old one in place.
    Ref<SoundDef> first = defs.Find("a");
    EXPECT_TRUE(Load("Sounds/two.sdef", "sound a { pitch 3 } reverb r { gain 3 }"));
    EXPECT_TRUE(Load("Sounds/two.sdef", "this is not read again"));
    const std::vector<std::string> expected = {"log: warning: redefinition of sound def `a'",
                                               "log: warning: redefinition of reverb def `r'"};
    // One warning per replaced name, and none for the third load: its text would have failed on
    // the first word had it been parsed.
    EXPECT_EQ(Logged(), expected);
    EXPECT_EQ(defs.Find("a")->pitch, 3.0f);
    EXPECT_EQ(defs.FindReverb("r")->gain, 3.0f);
    EXPECT_EQ(first->pitch, 2.0f);                   // a holder keeps the replaced one
    // The replacement takes over the existing entry, so the count does not grow.
    EXPECT_EQ(defs.SoundCount(), 1);
}

TEST_F(SoundDefsTest, LoadAllParsesEveryFileAndCountsOneThatCannotOpen)
{
    TestFolder folder;
    folder.Write("Sounds/a.sdef", "sound one { } reverb hall { }");
    folder.Write("Sounds/b.sdef", "sound two { } sound three { }");
    // The link points to a file that does not exist, so the folder listing contains c.sdef but
    // opening it fails.
    std::filesystem::create_symlink(folder / "Sounds/missing", folder / "Sounds/c.sdef");
    ClearJournal();
    // One unreadable file makes the result false without stopping the others; all three sounds and
    // the reverb are still there.
    EXPECT_FALSE(defs.LoadAll(folder.Path("Sounds")));
    EXPECT_EQ(defs.SoundCount(), 3);
    EXPECT_EQ(defs.ReverbCount(), 1);
    const std::vector<std::string> counts = {"log: 3 sound defs found", "log: 1 reverb defs found"};
    EXPECT_EQ(JournalOf({"log: 3 sound", "log: 1 reverb"}), counts);
    // The parsed files are not read again; the one that failed is still listed as tried.
    ClearJournal();
    // Reading a.sdef again would define one and hall a second time and log redefinition warnings,
    // so the absence of warnings proves the files were skipped.
    EXPECT_TRUE(defs.LoadAll(folder.Path("Sounds")));
    EXPECT_TRUE(JournalOf({"log: warning"}).empty());
}

TEST_F(SoundDefsTest, PrecacheLoadsEverySampleOnlyWithAudio)
{
    TestFolder folder;
    FacadeTest::WriteWav(folder, "hit.wav", FacadeTest::Constant(32, 1000));
    FacadeTest::WriteWav(folder, "hum.wav", FacadeTest::Constant(32, 1000));
    MemoryStream stream = MemoryStream::FromCString(
        R"(sound hit { sample "hit.wav" sample loop "hum.wav" } sound broken { sample "hit.wav" sample "none.wav" })");
    // Only the folder part of this path is used to find the samples; t.sdef itself is never
    // written, as its text comes from the stream.
    ASSERT_TRUE(defs.LoadFile(folder.Path("t.sdef"), &stream));
    const String hit("hit"), broken("broken"), none("none");
    EXPECT_FALSE(defs.Precache(hit.CStr(), hit.Length(), hit.Hash()));   // no audio
    HighLevelAudio audio(2);
    defs.SetAudio(&audio);
    EXPECT_TRUE(defs.Precache(hit.CStr(), hit.Length(), hit.Hash()));
    // One of its two samples exists, and a single missing one is enough to make the result false.
    EXPECT_FALSE(defs.Precache(broken.CStr(), broken.Length(), broken.Hash()));
    EXPECT_FALSE(defs.Precache(none.CStr(), none.Length(), none.Hash()));
    // With the file gone, the load below can only succeed from what Precache kept, which also
    // shows that the loop sample was cached as a looping sound.
    std::filesystem::remove(folder / "hum.wav");
    EXPECT_NE(audio.LoadLoopingSound(folder.Path("hum.wav")), nullptr);   // cached
    // The audio object is local and dies before the fixture's defs, so the pointer is taken back
    // while it is still valid.
    defs.SetAudio(nullptr);
}

// The parent only starts the child and expects exit code 0; the comparison itself runs in the
// child.
TEST(SoundDefRandomTest, PickSampleFollowsOneRangeOverTheZeroSeededGenerator)
{
    // A fresh process, so that no earlier pick moved the generator.
    if (!FreshProcess::InChild()) {
        EXPECT_EQ(FreshProcess::RunCurrentTestAlone(), 0);
        return;
    }
    SoundDef def;
    def.samples.Resize(5);
    Random reference;
    reference.Seed(0);
    // Both bounds are inclusive, so 0 to 4 covers the five samples. Each pick must consume exactly
    // one step of the range, otherwise the two sequences drift apart and mismatches pile up.
    RandomIntRange range(reference, 0, 4);
    int mismatches = 0;
    for (int i = 0; i < 1000; ++i)
        mismatches += def.PickSample() != &def.samples[int32_t(range.Next())];
    EXPECT_EQ(mismatches, 0);
}

TEST(SoundDefRandomTest, OneSampleAlwaysAndNoneNever)
{
    SoundDef def;
    EXPECT_EQ(def.PickSample(), nullptr);
    def.samples.Resize(1);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(def.PickSample(), &def.samples[0]);
}

TEST(SoundDefRandomTest, SpreadsScalePitchInCentsAndVolumeByAFraction)
{
    // The exponent is one twelve-hundredth of an octave as a float widened to double, slightly
    // above the exact 1/1200, and the constant must match that value bit for bit.
    EXPECT_EQ(kOneCentRatio, float(std::pow(2.0, 0.0008333333535119891)));
    SoundDef def;
    def.pitchSpread = 1200.0f;
    const double factor = std::pow(double(kOneCentRatio), 600.0);   // u = 0.5: half the spread
    struct Row {
        uint32_t invert;
        double pitch;
    };
    // Only the lowest bit of the second word decides the direction: 1 gives the reciprocal, while
    // 2 is even and leaves the factor as it is.
    for (const Row& row : {Row{0, factor}, Row{1, 1.0 / factor}, Row{2, factor}}) {
        float volume = 1.0f, pitch = 1.0f;
        // The first word is read as a fraction of 2^32, so 0x80000000 is 0.5 and selects 600 of
        // the 1200 cents. The third word drives the volume and has no effect here because the
        // volume spread is zero.
        def.ApplySpreads({0x80000000u, row.invert, 0x80000000u}, volume, pitch);
        EXPECT_NEAR(pitch, row.pitch, 1e-6);
        // The float cent ratio raised 600 times: within 2e-5 of the square root of 2.
        EXPECT_NEAR(pitch, row.invert & 1 ? std::sqrt(0.5) : std::sqrt(2.0), 2e-5);
        EXPECT_EQ(volume, 1.0f);                     // no volume spread
    }
    def.pitchSpread = 0.0f;
    def.volumeSpread = 0.5f;
    float volume = 2.0f, pitch = 0.75f;
    // The largest pitch draw changes nothing while the pitch spread is 0. The volume word 0 maps
    // to -1, which gives 2 * (1 - 0.5) = 1.
    def.ApplySpreads({0xFFFFFFFFu, 1, 0}, volume, pitch);
    EXPECT_EQ(pitch, 0.75f);
    EXPECT_EQ(volume, 1.0f);                         // v = -1
    // The start values lie outside the possible range on the wrong sides, so the first draw
    // replaces both.
    float lowest = 10.0f, highest = 0.0f;
    for (int i = 0; i < 10000; ++i) {
        float drawnVolume = 2.0f, drawnPitch = 0.75f;
        def.Randomize(drawnVolume, drawnPitch);
        EXPECT_EQ(drawnPitch, 0.75f);
        lowest = std::min(lowest, drawnVolume);
        highest = std::max(highest, drawnVolume);
    }
    // A volume of 2 with a spread of 0.5 can reach from 2 * 0.5 = 1 to 2 * 1.5 = 3, both ends
    // allowed.
    EXPECT_GE(lowest, 1.0f);
    EXPECT_LE(highest, 3.0f);
    EXPECT_LT(lowest, 1.05f);                        // the draws spread over the range
    EXPECT_GT(highest, 2.95f);
}

}  // namespace
