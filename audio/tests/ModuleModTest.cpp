/*
 * Builds MOD files in memory, loads each through the Load helper and compares the resulting
 * ModuleData with fixed expected values. The tests cover how cells and sample headers are
 * converted, how the signature decides the channel count, how the order table decides the pattern
 * count, and which shortened files are refused. A refused file shows as a false result from Load
 * together with the format kModuleFormatNone. The tables are built once before the first test;
 * beyond them each test builds its own file and module.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "audio/mixer/MixTables.h"
#include "audio/module/ModuleData.h"
#include "audio/tests/ModuleFixtures.h"
#include "core/io/MemoryStream.h"

using ModuleTest::Bytes;
using ModuleTest::ModCell;
using ModuleTest::ModFile;

struct ModuleModTest : testing::Test {
    static void SetUpTestSuite() { Audio::BuildTables(); }

    // Without loaded, a failed load counts as a test failure, though the module still comes back
    // because EXPECT_TRUE does not stop the test. With loaded, the result goes to the caller, so a
    // refusal can be the expected outcome.
    static Ref<ModuleData> Load(const Bytes& bytes, int32_t format = kModuleFormatMod, int32_t mode = kModuleModeOwn,
                                bool* loaded = nullptr)
    {
        MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        Ref<ModuleData> module(new ModuleData);
        const bool ok = module->Load(stream, format, mode);
        if (loaded)
            *loaded = ok;
        else
            EXPECT_TRUE(ok);
        return module;
    }
};

TEST_F(ModuleModTest, CellsAndPeriods)
{
    Ref<ModuleData> module = Load(ModuleTest::ModSongFile().Build());
    ASSERT_EQ(module->patterns.count, 2);
    const PatternCell* row = module->patterns[0].Row(0);
    struct Want {
        uint8_t note, instrument, effect, parameter;
    };
    // A note is the period's table index plus 9: index 62 gives 71, and period 4064 at index 0
    // gives 9. With four channels to a row, entries 4 and 5 are row 1, channels 0 and 1.
    const Want want[] = {
        {48, 1, kModuleEffectArpeggio, 0},
        {36, 3, kModuleEffectArpeggio, 0},       // portamento up without a parameter
        {9, 17, kModuleEffectTonePortamento, 0}, // period 0xFFF: nearest 4064; 5 without parameter
        {255, 0, kModuleEffectVibrato, 0},       // 6 without parameter
        {71, 2, kModuleEffectArpeggio, 0},       // 113 -> index 62; volume slide without parameter
        {104, 31, kModuleEffectPortamentoDown, 4},
    };
    for (int32_t c = 0; c < 6; ++c) {
        const PatternCell& cell = module->patterns[0].Row(c / 4)[c % 4];
        EXPECT_EQ(cell.note, want[c].note) << c;
        EXPECT_EQ(cell.instrument, want[c].instrument) << c;
        EXPECT_EQ(cell.volume, 0) << c;
        EXPECT_EQ(cell.effect, want[c].effect) << c;
        EXPECT_EQ(cell.parameter, want[c].parameter) << c;
    }
    EXPECT_EQ(row[0].note, 48);
    EXPECT_EQ(module->patterns[1].Row(0)[0].note, 9);
    EXPECT_EQ(module->patterns[1].Row(0)[0].effect, kModuleEffectPositionJump);
}

TEST_F(ModuleModTest, HeaderFieldsAndSamples)
{
    Ref<ModuleData> module = Load(ModuleTest::ModSongFile().Build());
    EXPECT_EQ(module->format, kModuleFormatMod);
    EXPECT_EQ(module->playbackMode, kModuleModeMod);
    EXPECT_EQ(module->amigaPeriods, 1);
    EXPECT_EQ(module->channelCount, 4);
    EXPECT_STREQ(module->title.CStr(), "mod fixture");
    EXPECT_STREQ(module->trackerName.CStr(), "Unknown (Amiga Module)");
    EXPECT_EQ(module->songLength, 2);
    EXPECT_EQ(module->restartOrder, 0);
    // The whole order table of 128 entries is kept, although the song length covers just the first
    // 2.
    EXPECT_EQ(module->orders.count, 128);
    EXPECT_EQ(module->emptyPattern, -1);
    // The Amiga layout of left, right, right, left, each 80 away from the centre value 128.
    const uint8_t panning[4] = {48, 208, 208, 48};
    for (int32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(module->channelPanning[c], panning[c]);
        EXPECT_EQ(module->channelInstruments[c], c);
    }
    // Each of the 31 header slots becomes an instrument, but an empty slot adds no sample. Slot 1
    // is empty, so instrument 2 points at sample 1.
    ASSERT_EQ(module->instruments.count, 31);
    ASSERT_EQ(module->samples.count, 2);
    EXPECT_STREQ(module->instruments[0].name.CStr(), "lead");
    EXPECT_TRUE(module->instruments[1].samples.IsEmpty());
    EXPECT_EQ(module->instruments[2].samples[0], 1);
    const ModuleSample& lead = module->samples[0];
    EXPECT_STREQ(lead.name.CStr(), "lead");
    // Finetune is a signed step from -8 to 7 times 16: -8 gives -128, and 7 gives the 112 of the
    // second sample.
    EXPECT_EQ(lead.finetune, -128);
    // Volumes from 0 to 64 are scaled to 0 to 255, so full volume reads as 255.
    EXPECT_EQ(lead.volume, 255);
    EXPECT_EQ(lead.panning, -1);
    EXPECT_EQ(lead.middleCRate, -1);
    EXPECT_EQ(lead.sound->loopMode, kAudioLoopForward);
    EXPECT_EQ(lead.sound->loopStart, 20);
    EXPECT_EQ(lead.sound->loopEnd, 100);
    EXPECT_EQ(lead.sound->length, 100);      // cut at the loop end
    const ModuleSample& short_loop = module->samples[1];
    EXPECT_EQ(short_loop.finetune, 112);
    EXPECT_EQ(short_loop.volume, 255);       // 70 capped at 64
    EXPECT_EQ(short_loop.sound->loopMode, kAudioLoopNone);
    EXPECT_EQ(short_loop.sound->length, 100);
    // Sample data follows the patterns in header order: byte i of a sample is i * 7 + 1.
    const int16_t* values = reinterpret_cast<const int16_t*>(short_loop.sound->data.items);
    // Frame 3 holds byte 3 * 7 + 1 = 22, widened to 16 bits as 22 * 256 = 5632. Reading the second
    // sample from a wrong offset would change this value.
    EXPECT_EQ(values[3], int16_t(int8_t(3 * 7 + 1) * 256));
    ASSERT_EQ(module->subsongs.count, 1);
}

TEST_F(ModuleModTest, SignaturesChannelsAndModes)
{
    struct Case {
        const char* signature;
        int32_t channels;
    };
    // Where the signature carries a count, its digits decide: FLT9 has 9 channels, 12CN has 12 and
    // 01CH has 1. The M.K. family stands for 4 channels, OKTA and OCTA for 8.
    const Case cases[] = {{"M.K.", 4}, {"M!K!", 4}, {"M&K!", 4}, {"OKTA", 8}, {"OCTA", 8}, {"FLT4", 4},
                          {"FLT9", 9}, {"TDZ3", 3}, {"8CHN", 8}, {"1CHN", 1}, {"01CH", 1}, {"12CN", 12},
                          {"32CH", 32}};
    for (const Case& c : cases) {
        ModFile file;
        file.signature = c.signature;
        file.channels = c.channels;
        file.patterns.resize(1);
        file.patterns[0] = {ModCell(428, 1, 0, 0)};
        Ref<ModuleData> module = Load(file.Build());
        EXPECT_EQ(module->channelCount, c.channels) << c.signature;
        EXPECT_EQ(module->patterns[0].channelCount, c.channels) << c.signature;
        // The same bytes under XM rules: the requested mode replaces the module's own, and the
        // panning entries sit at the centre instead of in the Amiga layout.
        Ref<ModuleData> xmMode = Load(file.Build(), kModuleFormatMod, kModuleModeXm);
        EXPECT_EQ(xmMode->playbackMode, kModuleModeXm);
        for (uint8_t pan : xmMode->channelPanning)
            EXPECT_EQ(pan, 128);
    }
}

TEST_F(ModuleModTest, FifteenSampleModules)
{
    ModFile file;
    file.signature = "";
    file.samples = {{"old", 20}};
    file.patterns.resize(2);
    file.orders = {1, 0};
    file.songLength = 2;
    // Instrument 15 is the highest number that a header of 15 samples has a slot for.
    file.patterns[1] = {ModCell(428, 15, 0xC, 32)};
    Bytes bytes = file.Build();
    while (bytes.size() < 1084)
        bytes.push_back(0);                      // long enough for the signature probe
    Ref<ModuleData> module = Load(bytes);
    EXPECT_EQ(module->playbackMode, kModuleModeSoundtracker);
    EXPECT_EQ(module->channelCount, 4);
    // Slots 16 to 31 exist as empty instruments, so the count matches that of a 31-sample file.
    EXPECT_EQ(module->instruments.count, 31);
    EXPECT_EQ(module->samples.count, 1);
    EXPECT_EQ(module->patterns.count, 2);
    EXPECT_EQ(module->patterns[1].Row(0)[0].instrument, 15);
    EXPECT_EQ(module->channelInstruments[3], 3);

    // Shorter than the 1084-byte probe: rejected before the 15-sample header is looked at.
    Bytes small = bytes;
    small.resize(1083);
    // Starts as true, so the check below passes only if Load reported the failure.
    bool loaded = true;
    Ref<ModuleData> rejected = Load(small, kModuleFormatMod, kModuleModeOwn, &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(rejected->format, kModuleFormatNone);
}

TEST_F(ModuleModTest, PatternCountFromAllOrders)
{
    ModFile file;
    file.songLength = 1;
    file.orders.assign(128, 0);
    file.orders[100] = 40;                       // beyond the song length, still counted
    file.patterns.resize(41);
    Ref<ModuleData> module = Load(file.Build());
    // The highest order value decides the count: 40 + 1 = 41.
    EXPECT_EQ(module->patterns.count, 41);
    file.patterns.resize(40);                    // one pattern's data missing
    bool loaded = true;
    // The order table still asks for 41 patterns while the data holds 40. Missing pattern data
    // fails the load, unlike missing sample data, which the next test expects to be accepted.
    Ref<ModuleData> cut = Load(file.Build(), kModuleFormatMod, kModuleModeOwn, &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(cut->format, kModuleFormatNone);
}

TEST_F(ModuleModTest, ShortSampleDataIsKeptWithZeros)
{
    ModFile file;
    // The length counts 16-bit words, so 50 means 100 bytes, and cutting 60 leaves bytes 0 to 39.
    file.samples = {{"cut", 50}};
    file.patterns.resize(1);
    file.cutSampleBytes = 60;
    Ref<ModuleData> module = Load(file.Build());
    const AudioSample& sound = *module->samples[0].sound;
    EXPECT_EQ(sound.length, 100);
    const int16_t* values = reinterpret_cast<const int16_t*>(sound.data.items);
    // Byte 39 is 39 * 7 + 1 = 274, which wraps to 18, so the last byte present can't be mistaken
    // for the zeros that start at frame 40.
    EXPECT_NE(values[39], 0);
    EXPECT_EQ(values[40], 0);
    EXPECT_EQ(values[80], 0);
}
