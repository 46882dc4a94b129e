/*
 * Builds XM files in memory, loads them into ModuleData and compares the outcome with fixed
 * values. Most tests start from one ready-made song and either check it as it stands or alter a
 * field or a byte before loading. The tests of fields, cells, envelopes and samples settle what a
 * good file turns into. The rest give the loader false sizes, counts and signatures, and check
 * that it refuses them or keeps within its bounds.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "audio/mixer/MixTables.h"
#include "audio/module/ModuleData.h"
#include "audio/tests/ModuleFixtures.h"
#include "core/io/MemoryStream.h"

using ModuleTest::Bytes;
using ModuleTest::CountingStream;
using ModuleTest::XmFile;
using ModuleTest::XmInstrument;

struct ModuleXmTest : testing::Test {
    static void SetUpTestSuite() { Audio::BuildTables(); }

    // Returns the module whether or not it loaded. A caller that expects failure passes loaded;
    // otherwise a failure is reported here.
    static Ref<ModuleData> Load(const Bytes& bytes, bool* loaded = nullptr)
    {
        MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        Ref<ModuleData> module(new ModuleData);
        const bool ok = module->Load(stream, kModuleFormatXm, kModuleModeOwn);
        if (loaded)
            *loaded = ok;
        else
            EXPECT_TRUE(ok);
        return module;
    }
};

TEST_F(ModuleXmTest, SongFields)
{
    Ref<ModuleData> module = Load(ModuleTest::XmSongFile().Build());
    EXPECT_EQ(module->format, kModuleFormatXm);
    EXPECT_EQ(module->playbackMode, kModuleModeXm);
    EXPECT_EQ(module->amigaPeriods, 0);
    EXPECT_STREQ(module->title.CStr(), "xm fixture");
    EXPECT_STREQ(module->trackerName.CStr(), "FastTracker v2.00");
    EXPECT_EQ(module->songLength, 3);
    EXPECT_EQ(module->restartOrder, 0);          // 5 is not below the song length
    // The whole 256-entry order table is kept, though only the first 3 entries belong to the song.
    EXPECT_EQ(module->orders.count, 256);
    EXPECT_EQ(module->channelCount, 4);
    for (int32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(module->channelPanning[c], 128);
        EXPECT_EQ(module->channelInstruments[c], 255);
    }
    ASSERT_EQ(module->patterns.count, 3);        // the empty 64-row pattern is used, none appended
    EXPECT_EQ(module->emptyPattern, 2);
    // A pattern with no rows keeps its slot, but it is not taken as the empty pattern, which needs
    // 64 rows.
    EXPECT_EQ(module->patterns[1].rowCount, 0);
    EXPECT_EQ(module->patterns[0].rowCount, 64);

    XmFile amiga = ModuleTest::XmSongFile();
    // The flag bit in the file stands for linear periods, so a cleared flag word turns
    // amigaPeriods on.
    amiga.flags = 0;
    // 2 is the highest restart order that a song of length 3 accepts.
    amiga.restart = 2;
    // This drops the empty pattern, so the loader has to add its own, which lands at index 2
    // again.
    amiga.patterns.pop_back();
    Ref<ModuleData> other = Load(amiga.Build());
    EXPECT_EQ(other->amigaPeriods, 1);
    EXPECT_EQ(other->restartOrder, 2);
    ASSERT_EQ(other->patterns.count, 3);         // an empty 64-row pattern appended
    EXPECT_EQ(other->emptyPattern, 2);
    EXPECT_TRUE(other->patterns[2].IsEmpty());
    EXPECT_EQ(other->patterns[2].rowCount, 64);
}

TEST_F(ModuleXmTest, PackedCells)
{
    Ref<ModuleData> module = Load(ModuleTest::XmSongFile().Build());
    // Cells are stored row by row with 4 channels each, so items 0 to 3 are row 0 and items 4 to 7
    // are row 1.
    const PatternCell* cells = module->patterns[0].cells.items;
    struct Want {
        uint8_t note, instrument, volume, effect, parameter;
    };
    // Volume bytes keep the XM column coding, where 0x10 sets volume 0 and 0x40 sets volume 48.
    // The third cell's 0x10 is therefore a real volume, unlike the 0 of a cell that sets none.
    const Want want[] = {
        {48, 1, 0x40, 0x0F, 6}, {255, 0, 0, 0, 0}, {254, 2, 0x10, 0x0C, 0x20}, {95, 1, 0, 0, 0},
        {255, 0, 0, 0x0B, 0},   {255, 0, 0, 0, 0}, {255, 0, 0, 0, 0},          {255, 0, 0, 0, 0},
    };
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(cells[i].note, want[i].note) << i;
        EXPECT_EQ(cells[i].instrument, want[i].instrument) << i;
        EXPECT_EQ(cells[i].volume, want[i].volume) << i;
        EXPECT_EQ(cells[i].effect, want[i].effect) << i;
        EXPECT_EQ(cells[i].parameter, want[i].parameter) << i;
    }
    EXPECT_TRUE(cells[1].IsEmpty());
}

TEST_F(ModuleXmTest, InstrumentsAndEnvelopes)
{
    Ref<ModuleData> module = Load(ModuleTest::XmSongFile().Build());
    ASSERT_EQ(module->instruments.count, 2);
    const ModuleInstrument& lead = module->instruments[0];
    EXPECT_STREQ(lead.name.CStr(), "lead");
    ASSERT_EQ(lead.samples.count, 2);
    // Module sample 0 is a placeholder without sound, so the first instrument's samples begin at
    // 1.
    EXPECT_EQ(lead.samples[0], 1);
    EXPECT_EQ(lead.samples[1], 2);
    EXPECT_EQ(lead.keyMap[95], 1);
    // XM maps 96 keys, 0 to 95; the entry past them stays 0.
    EXPECT_EQ(lead.keyMap[96], 0);
    EXPECT_EQ(lead.vibratoWaveform, 3);
    EXPECT_EQ(lead.vibratoSweep, 9);
    EXPECT_EQ(lead.vibratoDepth, 15);
    EXPECT_EQ(lead.vibratoRate, 64);
    EXPECT_EQ(lead.fadeout, 4095);
    const Envelope& volume = lead.volumeEnvelope;
    ASSERT_EQ(volume.points.count, 4);
    // An XM volume point runs from 0 to 64, and the loader scales it so that 64 becomes 256. The
    // points come out by rising tick.
    const EnvelopePoint sorted[] = {{0, 256}, {10, 192}, {20, 128}, {30, 0}};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(volume.points[i].tick, sorted[i].tick);
        EXPECT_EQ(volume.points[i].value, sorted[i].value);
    }
    // All three bits are set: 1 for on, 2 for sustain and 4 for loop.
    EXPECT_EQ(volume.flags, 7);
    EXPECT_EQ(volume.sustain, 1);
    EXPECT_EQ(volume.loopStart, 1);
    EXPECT_EQ(volume.loopEnd, 3);
    // Tick 15 is halfway between tick 10 at 192 and tick 20 at 128, so the straight line gives 192
    // - 64 * 5 / 10 = 160.
    EXPECT_EQ(volume.Evaluate(15), 160);
    // Equal ticks keep their file order (a stable sort).
    const Envelope& panning = lead.panningEnvelope;
    ASSERT_EQ(panning.points.count, 3);
    EXPECT_EQ(panning.points[0].value, 80);
    EXPECT_EQ(panning.points[1].value, 40);
    EXPECT_EQ(panning.points[2].value, 120);
    EXPECT_EQ(panning.loopEnd, 2);

    const ModuleInstrument& silent = module->instruments[1];
    ASSERT_EQ(silent.samples.count, 1);
    // An instrument without samples is pointed at the placeholder, so a lookup through its list
    // still finds an entry.
    EXPECT_EQ(silent.samples[0], 0);
    ASSERT_EQ(module->samples.count, 3);
    EXPECT_FALSE(module->samples[0].sound);
}

TEST_F(ModuleXmTest, EnvelopeCountsAndIndicesAreCapped)
{
    XmFile file = ModuleTest::XmSongFile();
    XmInstrument& lead = file.instruments[0];
    lead.volume.points.clear();
    // Ticks 0, 2 and so on up to 24 make 13 points, one more than the 12 an XM envelope has room
    // for.
    for (uint16_t i = 0; i < 13; ++i)
        lead.volume.points.push_back({uint16_t(i * 2), 10});
    lead.volume.count = 13;
    lead.volume.sustain = 2;
    lead.volume.loopStart = 0;
    lead.volume.loopEnd = 30;
    // Every flag bit is set, so the result shows which one is taken away: 7 falls to 3 as the loop
    // bit goes, and the loop end is pulled back to the last index, 11.
    lead.volume.type = 7;
    lead.panning.points = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}};
    lead.panning.count = 6;
    lead.panning.sustain = 20;
    lead.panning.type = 3;
    Ref<ModuleData> module = Load(file.Build());
    const Envelope& volume = module->instruments[0].volumeEnvelope;
    EXPECT_EQ(volume.points.count, 12);
    EXPECT_EQ(volume.flags, 3);                  // loop end 30 stored as 12: past the points
    EXPECT_EQ(volume.loopEnd, 11);
    const Envelope& panning = module->instruments[0].panningEnvelope;
    // With 6 points the valid indices are 0 to 5; 20 is cut to 6, one past them, and the flags
    // drop from 3 to 1.
    EXPECT_EQ(panning.sustain, 6);
    EXPECT_EQ(panning.flags, 1);                 // a sustain index naming no point loses its flag
}

TEST_F(ModuleXmTest, SamplesDecoded)
{
    Ref<ModuleData> module = Load(ModuleTest::XmSongFile().Build());
    const ModuleSample& narrow = module->samples[1];
    EXPECT_STREQ(narrow.name.CStr(), "narrow");
    EXPECT_EQ(narrow.volume, 127);
    EXPECT_EQ(narrow.finetune, -16);
    EXPECT_EQ(narrow.panning, 200);
    EXPECT_EQ(narrow.relativeNote, -12);
    // An XM sample states its pitch through finetune and relative note, both signed, so there is
    // no middle C rate and the field holds -1.
    EXPECT_EQ(narrow.middleCRate, -1);
    ASSERT_TRUE(narrow.sound);
    EXPECT_EQ(narrow.sound->loopMode, kAudioLoopForward);
    EXPECT_EQ(narrow.sound->loopStart, 8);
    EXPECT_EQ(narrow.sound->loopEnd, 24);
    EXPECT_EQ(narrow.sound->length, 24);
    const int16_t* values = reinterpret_cast<const int16_t*>(narrow.sound->data.items);
    // XM stores samples as differences that add up with wrap-around. The step from 127 to -128 is
    // a difference of 1 that overflows 8 bits, so the running sum has to wrap at 8 bits before it
    // is scaled by 256.
    const int16_t wantNarrow[] = {0, 10, 20, 127, -128, -1, 5, 100};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(values[i], wantNarrow[i] * 256) << i;

    const ModuleSample& wide = module->samples[2];
    ASSERT_TRUE(wide.sound);
    const AudioSample& sound = *wide.sound;
    const int16_t* wideValues = reinterpret_cast<const int16_t*>(sound.data.items);
    // The same wrap at 16 bits: 32767 plus 1 gives -32768.
    const int16_t wantWide[] = {0, 1000, 32767, -32768, -5};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(wideValues[i], wantWide[i]) << i;
    // Frames 4..13 loop ping-pong, unrolled into a forward loop that plays them back again.
    EXPECT_EQ(sound.loopMode, kAudioLoopForward);
    EXPECT_EQ(sound.loopStart, 4);
    // The 10 loop frames become 20, so the end is 4 + 2 * 10 = 24. Position 14 + k repeats frame
    // 13 - k: the last frame is heard twice at the turn, and position 23 is frame 4 again, with
    // its value of -5.
    EXPECT_EQ(sound.loopEnd, 24);
    EXPECT_EQ(sound.length, 24);
    EXPECT_EQ(wideValues[13], 800);
    EXPECT_EQ(wideValues[14], 800);
    EXPECT_EQ(wideValues[23], -5);
}

TEST_F(ModuleXmTest, RejectedHeaders)
{
    const Bytes good = ModuleTest::XmSongFile().Build();
    struct Case {
        size_t at;
        uint8_t value;
    };
    // Offsets 0 and 16 lie in the signature text, 37 is the marker byte 0x1A after the module
    // name, and 68 is the channel count, which must be 1 to 32.
    const Case cases[] = {{0, 'e'}, {16, '_'}, {37, 0x1B}, {68, 0}, {68, 33}};
    for (const Case& c : cases) {
        Bytes bad = good;
        bad[c.at] = c.value;
        bool loaded = true;
        EXPECT_EQ(Load(bad, &loaded)->format, kModuleFormatNone) << c.at;
        EXPECT_FALSE(loaded);
    }
    // The upper limit itself is accepted, even though the pattern data was packed for 4 channels.
    Bytes widest = good;
    widest[68] = 32;
    EXPECT_EQ(Load(widest)->channelCount, 32);
}

TEST_F(ModuleXmTest, HugeSampleFailsTheLoad)
{
    XmFile file = ModuleTest::XmSongFile();
    // Only the stated length is false. XM samples follow one another without pointers, so nothing
    // behind this one can be located, and the whole load is refused.
    file.instruments[0].samples[0].statedLength = 0x7FFFFFFF;
    bool loaded = true;
    Ref<ModuleData> module = Load(file.Build(), &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(module->format, kModuleFormatNone);
}

TEST_F(ModuleXmTest, PatternCellsAreBounded)
{
    // 65535 patterns of 256 rows and 4 channels claim 67 million cells in 590 kB.
    XmFile file;
    file.instruments.clear();
    Bytes bytes = file.Build();
    // The 60 bytes before the song header and the header's own 276 make 336, so the copy ends just
    // before any pattern data.
    const Bytes header(bytes.begin(), bytes.begin() + 336);
    bytes = header;
    // Bytes 70 and 71 are the pattern count, low byte first.
    bytes[70] = 0xFF;
    bytes[71] = 0xFF;
    for (int32_t p = 0; p < 65535; ++p) {
        // A header length of 9, packing type 0, then 0 and 1 for 256 rows, and a packed size of 0.
        // Nine bytes thus claim 256 * 4 = 1024 cells.
        const uint8_t pattern[9] = {9, 0, 0, 0, 0, 0, 1, 0, 0};
        bytes.insert(bytes.end(), pattern, pattern + 9);
    }
    bool loaded = true;
    Ref<ModuleData> module = Load(bytes, &loaded);
    EXPECT_FALSE(loaded);
    // A refusal is not enough by itself: the patterns left in the module must stay within the
    // limit too, so cells have to be counted before they are allocated.
    int64_t cells = 0;
    for (const Pattern& pattern : module->patterns)
        cells += pattern.cells.count;
    EXPECT_LE(cells, kModuleMaxCells);
}

TEST_F(ModuleXmTest, SmallHeaderSizesReadNoByteTwice)
{
    XmFile file = ModuleTest::XmSongFile();
    // A stated size of 0 is smaller than the fields the loader reads. Seeking to the header's
    // start plus its size would go back over bytes already read, and the read count below would
    // show it.
    file.instruments[0].headerSize = 0;
    file.instruments[1].headerSize = 0;
    Bytes bytes = file.Build();
    // With the usual size of 276, or 0x114, clearing the low byte leaves 256, still short of the
    // full header.
    bytes[60] = 0;                               // the song header's size too
    CountingStream stream(bytes);
    Ref<ModuleData> module(new ModuleData);
    EXPECT_TRUE(module->Load(stream, kModuleFormatXm, kModuleModeOwn));
    EXPECT_EQ(stream.MostReadsOfOneByte(), 1);
    EXPECT_EQ(module->instruments.count, 2);
}
