/*
 * Checks the S3M loader by building small files in memory and comparing the ModuleData it produces
 * with fixed values. Load wraps the bytes in a stream, runs ModuleData::Load on it and returns the
 * module even after a failure, so that tests can look at the state left behind. Some tests load a
 * ready-made song; others change a field or a few bytes first, or fill an S3mFile of their own.
 * The cases cover song fields, cell and effect conversion, sample data, and damaged or oversized
 * input.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "audio/mixer/MixTables.h"
#include "audio/module/ModuleData.h"
#include "audio/tests/ModuleFixtures.h"
#include "core/io/MemoryStream.h"

using ModuleTest::Bytes;
using ModuleTest::S3mEntry;
using ModuleTest::S3mFile;

struct ModuleS3mTest : testing::Test {
    // Runs once before the first test of the fixture, so each load here finds the tables built.
    static void SetUpTestSuite() { Audio::BuildTables(); }

    // Passing loaded hands the result to the caller; without it a failed load is itself a test
    // failure, so tests that expect failure must pass it. skip is the stream position at which the
    // module starts.
    static Ref<ModuleData> Load(const Bytes& bytes, bool* loaded = nullptr, int32_t skip = 0)
    {
        MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        stream.Seek(skip, Stream::FromStart);
        Ref<ModuleData> module(new ModuleData);
        const bool ok = module->Load(stream, kModuleFormatS3m, kModuleModeOwn);
        if (loaded)
            *loaded = ok;
        else
            EXPECT_TRUE(ok);
        return module;
    }
};

TEST_F(ModuleS3mTest, SongFieldsChannelsAndPanning)
{
    Ref<ModuleData> module = Load(ModuleTest::S3mSongFile().Build());
    EXPECT_EQ(module->format, kModuleFormatS3m);
    EXPECT_EQ(module->playbackMode, kModuleModeS3m);
    EXPECT_EQ(module->amigaPeriods, 1);
    EXPECT_STREQ(module->title.CStr(), "s3m fixture");
    EXPECT_TRUE(module->trackerName.IsEmpty());
    EXPECT_EQ(module->initialSpeed, 6);
    EXPECT_EQ(module->initialTempo, 125);
    EXPECT_EQ(module->initialGlobalVolume, 255);
    EXPECT_EQ(module->songLength, 4);
    ASSERT_EQ(module->orders.count, 4);
    // The marker 254 stays in the order list and counts towards the song length of 4.
    EXPECT_EQ(module->orders[1], 254);
    // Settings 0..3 give 4 channels; notes only in 0 and 1 (channel 5 is past them) leave 2.
    EXPECT_EQ(module->channelCount, 2);
    ASSERT_EQ(module->channelPanning.count, 2);
    EXPECT_EQ(module->channelPanning[0], 48);
    EXPECT_EQ(module->channelPanning[1], 51);
    EXPECT_EQ(module->channelInstruments.count, 2);
    EXPECT_EQ(module->channelInstruments[1], 1);
    // The appended empty pattern.
    ASSERT_EQ(module->patterns.count, 3);
    // The fixture's own two patterns take numbers 0 and 1, so the added one is 2.
    EXPECT_EQ(module->emptyPattern, 2);
    for (const Pattern& pattern : module->patterns) {
        EXPECT_EQ(pattern.rowCount, 64);
        EXPECT_EQ(pattern.channelCount, 2);
    }
    EXPECT_TRUE(module->patterns[2].IsEmpty());
    ASSERT_EQ(module->subsongs.count, 1);
}

TEST_F(ModuleS3mTest, CellConversion)
{
    Ref<ModuleData> module = Load(ModuleTest::S3mSongFile().Build());
    struct Want {
        int32_t pattern, row, channel;
        uint8_t note, instrument, volume, effect, parameter;
    };
    // File notes hold the octave in the high four bits and the semitone in the low four: 0x40
    // gives 4 * 12 + 0 = 48, and 0x9F gives 9 * 12 + 15 = 123, held to 95. Volumes are stored plus
    // 16, as in the XM volume column, so that 0 can mean none; the highest, 64, becomes 80, which
    // is 0x50.
    const Want want[] = {
        {0, 0, 0, 48, 1, 0x50, kModuleEffectS3mSetSpeed, 4},        // A
        {0, 0, 1, 95, 2, 0x50, kModuleEffectS3mFineVibrato, 0x80},  // 0x9F capped; volume 65; U
        {0, 1, 0, 254, 0, 0, kModuleEffectS3mArpeggio, 3},          // note cut; volume 255 -> 0; J
        {0, 2, 1, 38, 1, 26, kModuleEffectS3mFineVibrato, 0x12},   // volume 10 -> 26
        {0, 3, 0, 255, 0, 0, 0, 0},                                 // M: none
        {1, 0, 1, 60, 2, 0, 0, 0},                                  // effect byte 255: none
        {1, 63, 0, 13, 1, 0, 0, 0},
    };
    for (const Want& w : want) {
        const PatternCell& cell = module->patterns[w.pattern].Row(w.row)[w.channel];
        SCOPED_TRACE(testing::Message() << w.pattern << ":" << w.row << ":" << w.channel);
        EXPECT_EQ(cell.note, w.note);
        EXPECT_EQ(cell.instrument, w.instrument);
        EXPECT_EQ(cell.volume, w.volume);
        EXPECT_EQ(cell.effect, w.effect);
        EXPECT_EQ(cell.parameter, w.parameter);
    }
}

TEST_F(ModuleS3mTest, EffectLetters)
{
    // Indexed by letter number, 1 for A to 26 for Z; a 0 means that the letter loads as no effect.
    // For example, letter 3 (C) gives 13.
    const uint8_t codes[27] = {0, 28, 11, 13, 10, 2, 1, 3, 4, 29, 127, 6, 5, 0, 0, 9, 0, 27, 7, 14, 15, 31, 16, 0, 8, 0, 0};
    S3mFile file;
    file.patterns.resize(1);
    // Each letter gets its own row, so row and letter number are the same. Row 27 carries the
    // effect byte 255, which must also load as no effect.
    for (int32_t letter = 0; letter <= 27; ++letter)
        file.patterns[0].push_back({letter, 0, 0x40, 1, -1, letter == 27 ? 255 : letter, 0x42});
    Ref<ModuleData> module = Load(file.Build());
    for (int32_t letter = 0; letter <= 27; ++letter) {
        const PatternCell& cell = module->patterns[0].Row(letter)[0];
        const uint8_t code = letter < 27 ? codes[letter] : 0;
        EXPECT_EQ(cell.effect, code) << letter;
        // A letter without a code loses its parameter too, so no stray 0x42 remains in the cell.
        EXPECT_EQ(cell.parameter, code != 0 ? 0x42 : 0) << letter;
    }
}

TEST_F(ModuleS3mTest, SamplesInFileOrder)
{
    Ref<ModuleData> module = Load(ModuleTest::S3mSongFile().Build());
    ASSERT_EQ(module->instruments.count, 2);
    ASSERT_EQ(module->samples.count, 2);
    EXPECT_STREQ(module->instruments[0].name.CStr(), "bass");
    EXPECT_STREQ(module->samples[0].name.CStr(), "BASS.RAW");
    EXPECT_EQ(module->instruments[1].samples[0], 1);
    const ModuleSample& bass = module->samples[0];
    EXPECT_EQ(bass.volume, 191);
    EXPECT_EQ(bass.middleCRate, 16726);
    EXPECT_EQ(bass.panning, -1);
    ASSERT_TRUE(bass.sound);
    EXPECT_EQ(bass.sound->loopMode, kAudioLoopForward);
    EXPECT_EQ(bass.sound->loopStart, 100);
    EXPECT_EQ(bass.sound->loopEnd, 250);
    // The sound ends where its loop ends, since frames after a forward loop's end would not be
    // heard.
    EXPECT_EQ(bass.sound->length, 250);
    // Unsigned: 0x80 + 3 is 3 above the middle.
    EXPECT_EQ(reinterpret_cast<const int16_t*>(bass.sound->data.items)[3], 3 * 256);
    const ModuleSample& wide = module->samples[1];
    EXPECT_EQ(wide.volume, 255);
    ASSERT_TRUE(wide.sound);
    EXPECT_EQ(wide.sound->length, 200);
    EXPECT_EQ(wide.sound->loopMode, kAudioLoopNone);
    // 16-bit data is taken at full scale, without the factor of 256 that the 8-bit sample gets.
    EXPECT_EQ(reinterpret_cast<const int16_t*>(wide.sound->data.items)[5], 5);
}

TEST_F(ModuleS3mTest, PositionsCountFromTheModuleStart)
{
    // Pointers in the file count units of 16 bytes from its own start. A loader that sought from
    // the start of the stream would land 7 bytes early, in patterns and samples alike.
    Bytes bytes(7, 0xEE);
    const Bytes file = ModuleTest::S3mSongFile().Build();
    bytes.insert(bytes.end(), file.begin(), file.end());
    Ref<ModuleData> module = Load(bytes, nullptr, 7);
    EXPECT_EQ(module->patterns[0].Row(0)[0].note, 48);
    ASSERT_TRUE(module->samples[1].sound);
    EXPECT_EQ(module->samples[1].sound->length, 200);
}

TEST_F(ModuleS3mTest, FastVolumeSlides)
{
    struct Case {
        uint16_t version, flags;
        uint8_t fast;
    };
    // Versions 0x1201 and 0x1300 turn fast slides on by themselves, while 0x1320 needs flag 0x40.
    // The failure message prints the version in decimal, so 0x1320 shows as 4896.
    const Case cases[] = {{0x1300, 0, 1}, {0x1201, 0, 1}, {0x1320, 0, 0}, {0x1320, 0x40, 1}};
    for (const Case& c : cases) {
        S3mFile file;
        file.version = c.version;
        file.flags = c.flags;
        file.patterns.resize(1);
        EXPECT_EQ(Load(file.Build())->fastVolumeSlides, c.fast) << c.version;
    }
}

TEST_F(ModuleS3mTest, TruncatedPatternKeepsItsRows)
{
    S3mFile file;
    file.patterns.resize(1);
    std::vector<S3mEntry> entries;
    // Twelve rows use semitones 0 to 11 of octave 4, so row 3 has the note byte 0x43 and loads as
    // 51.
    for (int32_t row = 0; row < 12; ++row)
        entries.push_back({row, 0, 0x40 + row % 12, 1});
    // Each entry packs to 4 bytes: flags, note, instrument and the zero that ends the row.
    Bytes packed = S3mFile::Pack(entries);
    // Rows 0..9 whole, row 10's entry cut after its flag byte and note.
    packed.resize(10 * 4 + 2);
    file.rawPatterns = {packed};
    Ref<ModuleData> module = Load(file.Build());
    const Pattern& pattern = module->patterns[0];
    for (int32_t row = 0; row < 10; ++row)
        EXPECT_EQ(pattern.Row(row)[0].note, 48 + row) << row;
    // Row 10 still had its flag byte and note, yet the half-read cell must stay empty.
    for (int32_t row = 10; row < 64; ++row)
        EXPECT_TRUE(pattern.Row(row)[0].IsEmpty()) << row;
}

TEST_F(ModuleS3mTest, HugeSampleLengthLeavesTheSampleEmpty)
{
    S3mFile file = ModuleTest::S3mSongFile();
    // Only the stated length is changed. The load as a whole still succeeds, because the other
    // sample is found through its own pointer; the bad one ends up with no sound and volume 0.
    file.instruments[0].length = 0x7FFFFFFF;
    Ref<ModuleData> module = Load(file.Build());
    EXPECT_FALSE(module->samples[0].sound);
    EXPECT_EQ(module->samples[0].volume, 0);
    ASSERT_TRUE(module->samples[1].sound);
}

TEST_F(ModuleS3mTest, PatternCellsAreBounded)
{
    // 4 channels x 64 rows: 16000 patterns (and the empty one) fit the
    // 4,194,304 cells, 16500 do not.
    S3mFile file;
    // One pattern has 4 * 64 = 256 cells, so the limit allows 4,194,304 / 256 = 16384 patterns,
    // the empty one included.
    file.rawPatterns.assign(16000, Bytes{0});
    Ref<ModuleData> fits = Load(file.Build());
    EXPECT_EQ(fits->patterns.count, 16001);
    file.rawPatterns.assign(16500, Bytes{0});
    // Starts as true so that a result that was never written would fail the check.
    bool loaded = true;
    Ref<ModuleData> over = Load(file.Build(), &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(over->format, kModuleFormatNone);
}

TEST_F(ModuleS3mTest, RejectedHeaders)
{
    const Bytes good = ModuleTest::S3mSongFile().Build();
    struct Case {
        size_t at;
        uint8_t value;
    };
    // Offset 0x1D is the file type byte and 0x2C to 0x2F hold the signature SCRM, whose case
    // matters: a small m at the end is refused.
    const Case cases[] = {{0x1D, 17}, {0x2C, 'X'}, {0x2F, 'm'}};
    for (const Case& c : cases) {
        Bytes bad = good;
        bad[c.at] = c.value;
        bool loaded = true;
        EXPECT_EQ(Load(bad, &loaded)->format, kModuleFormatNone);
        EXPECT_FALSE(loaded);
    }
    // The fixed header takes 96 bytes, so this one is a single byte short.
    Bytes cut(good.begin(), good.begin() + 95);
    bool loaded = true;
    Load(cut, &loaded);
    EXPECT_FALSE(loaded);
}

TEST_F(ModuleS3mTest, PatternPointerZeroIsAnEmptyPattern)
{
    // A parapointer of 0 names the file's own header, not pattern data.
    const S3mFile file = ModuleTest::S3mSongFile();
    Bytes bytes = file.Build();
    // After the 96-byte header come the orders, one byte each, then two bytes per instrument
    // pointer, then the pattern pointers. With 4 orders and 2 instruments the first pattern
    // pointer is at 96 + 4 + 4 = 104.
    const size_t patternPointers = 96 + file.orders.size() + 2 * file.instruments.size();
    bytes[patternPointers] = 0;
    bytes[patternPointers + 1] = 0;
    Ref<ModuleData> module = Load(bytes);
    // The empty pattern keeps slot 0, so the numbers of later patterns do not shift.
    ASSERT_EQ(module->patterns.count, 3);
    EXPECT_TRUE(module->patterns[0].IsEmpty());
    EXPECT_EQ(module->patterns[1].Row(0)[1].note, 60);
}
