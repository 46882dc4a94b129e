/*
 * Checks the module data model without going through real files: envelope evaluation and repair,
 * the search for the next position in a pattern, sub-song discovery, copying and clearing, and the
 * refusal of unknown formats. SongOf builds small one-channel songs whose order lists and jump
 * effects decide which orders a scan reaches, and StartsOf reduces the sub-songs found to their
 * start orders for comparison. The scan tests pass a BitSet sized to the order list, which
 * ScanSong marks; they clear it before scanning again, since old marks would hide what the new
 * scan reached.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/module/ModuleData.h"
#include "audio/tests/ModuleFixtures.h"
#include "core/containers/BitSet.h"
#include "core/io/MemoryStream.h"

namespace {

// Points are stored as given. A test that needs scaled values or repaired indices must call
// Normalize itself.
Envelope EnvelopeOf(std::vector<EnvelopePoint> points, uint8_t flags = kEnvelopeEnabled)
{
    Envelope envelope;
    for (const EnvelopePoint& point : points)
        envelope.points.Add(point);
    envelope.flags = flags;
    return envelope;
}

// Patterns of 64 rows and one channel; content puts a note on row 0, and a
// jump or break adds its effect on row 63 (or the row given).
struct ScanPattern {
    bool content = true;
    // Any value from 0 up is written to the cell, so -1 is what leaves the pattern without an
    // effect.
    int32_t effect = -1;
    uint8_t parameter = 0;
    int32_t effectRow = 63;
};

// The caller takes over the new module and should put it in a Ref at once. Orders are stored
// unchecked, so they may name markers or patterns that do not exist.
ModuleData* SongOf(const std::vector<uint16_t>& orders, const std::vector<ScanPattern>& patterns, int32_t format)
{
    ModuleData* module = new ModuleData;
    module->format = format;
    module->channelCount = 1;
    for (uint16_t order : orders)
        module->orders.Add(order);
    module->songLength = int32_t(orders.size());
    for (const ScanPattern& p : patterns) {
        module->patterns.Add(Pattern());
        module->patterns.Last().Create(64, 1);
        if (p.content)
            module->patterns.Last().Row(0)[0].note = 48;
        if (p.effect >= 0) {
            module->patterns.Last().Row(p.effectRow)[0].effect = uint8_t(p.effect);
            module->patterns.Last().Row(p.effectRow)[0].parameter = p.parameter;
        }
    }
    return module;
}

// Also checks that the sub-songs are numbered 0, 1, 2 and so on in list order, which the returned
// starts alone would not show.
std::vector<int32_t> StartsOf(const ModuleData& module)
{
    std::vector<int32_t> starts;
    for (const ModuleSubsong& subsong : module.subsongs) {
        EXPECT_EQ(subsong.number, int32_t(starts.size()));
        starts.push_back(subsong.startOrder);
    }
    return starts;
}

}  // namespace

TEST(ModuleEnvelopeTest, EvaluatesLinesAndEnds)
{
    Envelope ramp = EnvelopeOf({{0, 0}, {10, 64}});
    ramp.Normalize();
    // Normalize scales values by 4, so 64 becomes 256 and the halfway tick 5 gives 128. Past the
    // last point the last value holds.
    EXPECT_EQ(ramp.points[1].value, 256);
    EXPECT_EQ(ramp.Evaluate(0), 0);
    EXPECT_EQ(ramp.Evaluate(5), 128);
    EXPECT_EQ(ramp.Evaluate(10), 256);
    EXPECT_EQ(ramp.Evaluate(11), 256);
    EXPECT_EQ(ramp.Evaluate(1000), 256);
    // Truncation in the order of the formula: (3 << 16) / 7 = 28086, times -3 / 65536 = -1 (not -2).
    Envelope fall = EnvelopeOf({{0, 10}, {7, 7}});
    EXPECT_EQ(fall.Evaluate(3), 10 + int32_t(int64_t((3 << 16) / 7) * -3 / 65536));
    EXPECT_EQ(fall.Evaluate(3), 9);

    // Before the first point, at ticks 0 to 3, the result is the value of the last point, 60, and
    // not the first point's 20. Tick 10 is halfway from 40 to 60.
    Envelope late = EnvelopeOf({{4, 20}, {8, 40}, {12, 60}});
    for (int32_t tick = 0; tick < 4; ++tick)
        EXPECT_EQ(late.Evaluate(tick), 60) << tick;
    EXPECT_EQ(late.Evaluate(4), 20);
    EXPECT_EQ(late.Evaluate(8), 40);
    EXPECT_EQ(late.Evaluate(10), 50);
    EXPECT_EQ(Envelope().Evaluate(3), 0);
}

TEST(ModuleEnvelopeTest, NormalizeFixesIndicesFlagsAndValues)
{
    // Each case runs on the same six points, so the valid indices are 0 to 5. Starting from flags
    // 7, a dropped loop clears 4 and leaves 3, and a dropped sustain clears 2 and leaves 5.
    struct Case {
        uint16_t sustain, loopStart, loopEnd;
        uint8_t flags;
        uint8_t wantFlags;
        uint16_t wantStart, wantEnd;
    };
    const Case cases[] = {
        {0, 5, 3, 7, 3, 0, 5},                   // end below start: loop dropped, spans the envelope
        {0, 1, 6, 7, 3, 0, 5},                   // end past the points
        {1, 1, 4, 7, 7, 1, 4},                   // kept
        {6, 1, 4, 7, 5, 1, 4},                   // sustain index equal to the count names no point
        {2, 0, 0, 1, 1, 0, 5},                   // no loop flag: whole envelope
    };
    for (const Case& c : cases) {
        // The values cover both ends of the range: they are limited to 0..64 and then multiplied
        // by 4, so -3 gives 0, 63 gives 252 and 200 gives 256.
        Envelope e = EnvelopeOf({{0, -3}, {1, 0}, {2, 10}, {3, 63}, {4, 64}, {5, 200}}, c.flags);
        e.sustain = c.sustain;
        e.loopStart = c.loopStart;
        e.loopEnd = c.loopEnd;
        e.Normalize();
        EXPECT_EQ(e.flags, c.wantFlags) << c.loopStart << " " << c.loopEnd;
        EXPECT_EQ(e.loopStart, c.wantStart);
        EXPECT_EQ(e.loopEnd, c.wantEnd);
        const int16_t values[] = {0, 0, 40, 252, 256, 256};
        for (int32_t i = 0; i < 6; ++i)
            EXPECT_EQ(e.points[i].value, values[i]) << i;
    }
    // Without points no index can be valid, so the enabled flag goes as well and both loop ends
    // return to 0.
    Envelope none;
    none.flags = 7;
    none.loopStart = 3;
    none.loopEnd = 4;
    none.Normalize();
    EXPECT_EQ(none.flags, 0);
    EXPECT_EQ(none.loopStart, 0);
    EXPECT_EQ(none.loopEnd, 0);
}

TEST(ModulePatternTest, FindNextPositionFollowsBreaksAndJumps)
{
    // row is both input and output: the row to start from, then the row to go on at. The return
    // value is the order jumped to, or -1 when no jump applies. Both are -1 when the pattern
    // simply plays to its end.
    Ref<ModuleData> module(SongOf({0}, {{}}, kModuleFormatXm));
    Pattern& pattern = module->patterns[0];
    int32_t row = 0;
    EXPECT_EQ(pattern.FindNextPosition(0, row), -1);
    EXPECT_EQ(row, -1);

    pattern.Row(10)[0].effect = kModuleEffectPatternBreak;
    pattern.Row(10)[0].parameter = 0x25;         // BCD: row 25
    row = 0;
    EXPECT_EQ(pattern.FindNextPosition(0, row), -1);
    EXPECT_EQ(row, 25);
    row = 11;                                    // starting past the break
    EXPECT_EQ(pattern.FindNextPosition(0, row), -1);
    EXPECT_EQ(row, -1);

    // A jump to this same order at a new row scans again from that row.
    pattern.Row(10)[0].effect = kModuleEffectPositionJump;
    pattern.Row(10)[0].parameter = 3;
    pattern.Row(5)[0].effect = kModuleEffectPatternBreak;
    pattern.Row(5)[0].parameter = 0x12;
    // From row 0 the break on row 5 comes first and hides the jump on row 10. From row 6 the break
    // is already behind, so the jump to order 3 is found, at row 0.
    row = 0;
    EXPECT_EQ(pattern.FindNextPosition(7, row), -1);
    EXPECT_EQ(row, 12);
    row = 6;
    EXPECT_EQ(pattern.FindNextPosition(7, row), 3);
    EXPECT_EQ(row, 0);
    row = 6;
    // A jump back into this order at row 0 scans again from there and meets the break.
    EXPECT_EQ(pattern.FindNextPosition(3, row), -1);
    EXPECT_EQ(row, 12);
}

TEST(ModulePatternTest, FindNextPositionEndsOnARepeatedStartRow)
{
    // Row 0 jumps to row 20 of this order (jump, then break in the same row), row 20 back to row 0.
    Pattern two;
    two.Create(64, 2);
    // The cells of a row act together: the jump names order 2, which is the order being scanned,
    // and the break in the second channel supplies row 20 (0x20 read as BCD).
    two.Row(0)[0] = {48, 0, 0, kModuleEffectPositionJump, 2};
    two.Row(0)[1] = {255, 0, 0, kModuleEffectPatternBreak, 0x20};
    two.Row(20)[0] = {48, 0, 0, kModuleEffectPositionJump, 2};
    int32_t row = 0;
    // Row 0 leads to row 20 and back to row 0. Without the check for a start row already used,
    // this search would never end.
    EXPECT_EQ(two.FindNextPosition(2, row), -1);
    EXPECT_EQ(row, -1);
}

TEST(ModuleSongTest, SubsongsFromUnreachedOrders)
{
    // Pattern 1 ends with a jump to order 0: orders 2 and 3 are never reached from 0.
    Ref<ModuleData> module(SongOf({0, 1, 2, 3}, {{}, {true, kModuleEffectPositionJump, 0}, {}, {}}, kModuleFormatMod));
    module->FindSubsongs();
    EXPECT_EQ(StartsOf(*module), (std::vector<int32_t>{0, 2}));
    BitSet visited;
    visited.Resize(4);
    EXPECT_TRUE(module->ScanSong(visited, 0, false, false));
    // The jump to order 0 closes the loop after orders 0 and 1. Orders 2 and 3 stay unmarked,
    // which is why a second sub-song starts at 2.
    EXPECT_TRUE(visited.Test(0) && visited.Test(1) && !visited.Test(2) && !visited.Test(3));
    visited.ClearAll();
    EXPECT_TRUE(module->ScanSong(visited, 2, false, false));
    EXPECT_TRUE(!visited.Test(0) && !visited.Test(1) && visited.Test(2) && visited.Test(3));
    visited.ClearAll();
    // The last argument demands a speed command on the first row; the same start passes above
    // without it.
    EXPECT_FALSE(module->ScanSong(visited, 0, false, true)) << "no speed command on the first row";
}

TEST(ModuleSongTest, MarkersCountForS3m)
{
    // Orders 0, 254, 1, 255, 2: pattern 0 jumps nowhere.
    const std::vector<uint16_t> orders = {0, 254, 1, 255, 2};
    const std::vector<ScanPattern> patterns = {{}, {}, {}};
    Ref<ModuleData> s3m(SongOf(orders, patterns, kModuleFormatS3m));
    BitSet visited;
    visited.Resize(5);
    EXPECT_TRUE(s3m->ScanSong(visited, 0, true, false));
    // Marker 254 is stepped over and marker 255 ends the scan. Both are marked as visited, so they
    // start no sub-song, while order 4 behind the end marker does.
    EXPECT_TRUE(visited.Test(1) && visited.Test(2) && visited.Test(3) && !visited.Test(4));
    s3m->FindSubsongs();
    EXPECT_EQ(StartsOf(*s3m), (std::vector<int32_t>{0, 4}));
    // Other formats play the markers as (missing, so empty) patterns.
    Ref<ModuleData> xm(SongOf(orders, patterns, kModuleFormatXm));
    xm->FindSubsongs();
    // With no end marker in this format, one scan from order 0 runs through all five orders.
    EXPECT_EQ(StartsOf(*xm), (std::vector<int32_t>{0}));
}

TEST(ModuleSongTest, ScanFailsWhenTheFirstPatternIsEmpty)
{
    Ref<ModuleData> module(SongOf({0, 1, 254, 254, 0, 1}, {{false}, {}}, kModuleFormatS3m));
    BitSet visited;
    visited.Resize(6);
    // Pattern 0 has no note, and the scan starts on it.
    EXPECT_FALSE(module->ScanSong(visited, 0, true, false));
    // Now the scan starts on pattern 1, which has a note. The empty pattern further on, at order
    // 4, does no harm, so only the start counts.
    module->orders[0] = 1;
    visited.ClearAll();
    EXPECT_TRUE(module->ScanSong(visited, 0, true, false));
    // Sub-song 0 always exists; orders reached only by failing scans start none.
    Ref<ModuleData> empty(SongOf({0, 254, 254, 0}, {{false}}, kModuleFormatS3m));
    empty->FindSubsongs();
    EXPECT_EQ(StartsOf(*empty), (std::vector<int32_t>{0}));
}

TEST(ModuleSongTest, SubsongSearchIsBounded)
{
    // Orders 1..199 each jump to order 200, whose plain tail runs to order
    // 65534: every sub-song scan walks the whole tail again. The search stops
    // when its budget is spent and keeps the sub-songs found so far.
    std::vector<uint16_t> orders(65535, 2);
    // Pattern 0 jumps to its own order, so sub-song 0 covers order 0 alone and leaves the others
    // to be searched.
    orders[0] = 0;
    for (size_t i = 1; i < 200; ++i)
        orders[i] = 1;
    Ref<ModuleData> module(
        SongOf(orders, {{true, kModuleEffectPositionJump, 0}, {true, kModuleEffectPositionJump, 200}, {}}, kModuleFormatMod));
    module->FindSubsongs();
    // Without a budget there would be 200 sub-songs, order 0 and each of 1 to 199, at a cost of
    // 199 walks over 65335 orders. A count below 200 shows that the search stopped early; at least
    // 3 shows that it kept its results.
    ASSERT_GE(module->subsongs.count, 3);
    EXPECT_LT(module->subsongs.count, 200);
    EXPECT_EQ(module->subsongs[1].startOrder, 1);
    EXPECT_EQ(module->subsongs[2].startOrder, 2);
}

TEST(ModuleDataCopyTest, SharesSamplesAndNothingElse)
{
    Ref<ModuleData> module(SongOf({0}, {{}}, kModuleFormatXm));
    module->title = "copied";
    ModuleInstrument instrument;
    instrument.samples.Add(0);
    instrument.volumeEnvelope.points.Add({0, 64});
    module->instruments.Add(std::move(instrument));
    ModuleSample sample;
    sample.sound = Ref<AudioSample>(new AudioSample);
    module->samples.Add(std::move(sample));
    AudioSample* sound = module->samples[0].sound.Get();
    // The move into the list left one owner, so a count of 2 after CopyFrom can come only from the
    // copy.
    EXPECT_EQ(RefCounted::StrongCount(sound), 1);

    Ref<ModuleData> copy(new ModuleData);
    ASSERT_TRUE(copy->CopyFrom(*module));
    EXPECT_EQ(RefCounted::StrongCount(sound), 2);
    EXPECT_EQ(copy->samples[0].sound.Get(), sound);
    EXPECT_STREQ(copy->title.CStr(), "copied");
    // Different storage is not enough on its own; the writes below show that a change in the copy
    // does not reach the source.
    EXPECT_NE(copy->patterns[0].cells.items, module->patterns[0].cells.items);
    EXPECT_NE(copy->instruments[0].volumeEnvelope.points.items, module->instruments[0].volumeEnvelope.points.items);
    copy->patterns[0].Row(0)[0].note = 12;
    copy->instruments[0].samples[0] = 7;
    EXPECT_EQ(module->patterns[0].Row(0)[0].note, 48);
    EXPECT_EQ(module->instruments[0].samples[0], 0);
    copy->Clear();
    EXPECT_EQ(RefCounted::StrongCount(sound), 1);
}

TEST(ModuleDataCopyTest, ClearSetsTheDefaults)
{
    Ref<ModuleData> module(SongOf({0, 1}, {{}, {}}, kModuleFormatS3m));
    // Give these fields values other than the cleared ones, so that a field missed by Clear shows
    // up.
    module->initialSpeed = 3;
    module->initialTempo = 90;
    module->initialGlobalVolume = 7;
    module->playbackMode = kModuleModeS3m;
    module->emptyPattern = 1;
    module->fastVolumeSlides = 1;
    module->restartOrder = 1;
    module->trackerName = "x";
    module->Clear();
    EXPECT_EQ(module->format, kModuleFormatNone);
    EXPECT_EQ(module->playbackMode, kModuleModeCleared);
    EXPECT_EQ(module->initialSpeed, 6);
    EXPECT_EQ(module->initialTempo, 125);
    EXPECT_EQ(module->initialGlobalVolume, 255);
    EXPECT_EQ(module->emptyPattern, -1);
    EXPECT_EQ(module->channelCount, 0);
    EXPECT_EQ(module->songLength, 0);
    EXPECT_EQ(module->restartOrder, 0);
    EXPECT_EQ(module->fastVolumeSlides, 0);
    EXPECT_TRUE(module->title.IsEmpty() && module->trackerName.IsEmpty());
    EXPECT_TRUE(module->orders.IsEmpty() && module->patterns.IsEmpty());
}

TEST(ModuleDataLoadTest, UnknownAndReservedFormatsFail)
{
    const ModuleTest::Bytes bytes(2000, 0);
    for (int32_t format : {kModuleFormatReserved, kModuleFormatNone, 6, -1}) {
        MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        Ref<ModuleData> module(new ModuleData);
        // Start from a format that looks loaded, to show that a failed Load resets it instead of
        // leaving the old one.
        module->format = kModuleFormatXm;
        EXPECT_FALSE(module->Load(stream, format, kModuleModeOwn)) << format;
        EXPECT_EQ(module->format, kModuleFormatNone) << format;
    }
}
