// HRTF sets: building from a folder of WAV files, the index and lookup, the
// file form and the reader's refusals, and the facade with HRTF on.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/hrtf/HrtfSet.h"
#include "audio/tests/FacadeTestSupport.h"
#include "core/containers/StackArray.h"
#include "core/io/MemoryStream.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"

using namespace FacadeTest;

namespace {

// Angles are signed whole degrees. The two ears may have responses of different lengths, so each
// keeps its own vector.
struct HrirSpec {
    int32_t elevation;
    int32_t azimuth;
    std::vector<int16_t> left;
    std::vector<int16_t> right;
};

// The file form of a set, entries in the given order.
Bytes HrtfFile(const std::vector<HrirSpec>& specs)
{
    // Layout, little-endian: the count N, N entries of eight 32-bit fields, the count M, then M
    // 16-bit samples shared by all entries. {0, 0, {1, 2}, {3}} gives left offset 0 and length 2,
    // right offset 2 and length 1, M = 3, and 4 + 32 + 4 + 6 = 46 bytes.
    Bytes file;
    std::vector<int16_t> samples;
    AudioTest::Put32(file, uint32_t(specs.size()));
    for (const HrirSpec& spec : specs) {
        // Offsets count samples, not bytes, and are taken before the insertion, so each points at
        // the first sample its own ear is about to add.
        const uint32_t left = uint32_t(samples.size());
        samples.insert(samples.end(), spec.left.begin(), spec.left.end());
        const uint32_t right = uint32_t(samples.size());
        samples.insert(samples.end(), spec.right.begin(), spec.right.end());
        // The order fixes where the damaged files below are patched: within an entry the left
        // offset is at byte 16 and the right offset at byte 20. Negative angles go out as two's
        // complement.
        for (uint32_t field : {uint32_t(spec.elevation), uint32_t(spec.azimuth), 0u, 0u, left, right,
                               uint32_t(spec.left.size()), uint32_t(spec.right.size())})
            AudioTest::Put32(file, field);
    }
    // M follows the entries, so a file without entries is 8 bytes long and has M at byte 4.
    AudioTest::Put32(file, uint32_t(samples.size()));
    for (int16_t sample : samples)
        AudioTest::Put16(file, uint16_t(sample));
    return file;
}

// Returns the reader's own verdict instead of asserting it, because the tests of refused files
// need the false.
bool ReadInto(HrtfSet& set, const Bytes& bytes)
{
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    return set.Read(stream);
}

// Serialises the set so that a test can compare its whole content in one step. The check is EXPECT
// because ASSERT returns without a value and cannot stand in a function that returns one.
Bytes Written(const HrtfSet& set)
{
    MemoryStream out;
    EXPECT_TRUE(set.Write(out));
    return Bytes(out.GetData(), out.GetData() + out.GetSize());
}

// Copies into a std::vector, which compares by content and which gtest prints when a check fails.
std::vector<float> AsVector(const Array<float>& values) { return std::vector<float>(values.begin(), values.end()); }

}  // namespace

class HrtfSetTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Audio::Init(); }
    static void TearDownTestSuite() { Audio::Shutdown(); }

    // A stereo WAV whose left frames are left and right frames right.
    void WriteHrir(const std::string& name, int32_t frames, int16_t left, int16_t right)
    {
        // Every frame holds the same pair of values, so after a lookup the value alone tells which
        // file and which ear a tap came from.
        std::vector<int16_t> samples;
        for (int32_t i = 0; i < frames; ++i) {
            samples.push_back(left);
            samples.push_back(right);
        }
        // Succeeds when the folder is already there, so repeated calls collect their files in one
        // folder.
        std::filesystem::create_directories(folder_.Root() / "hrir");
        WriteWav(folder_, "hrir/" + name, samples, 2);
    }
    // The folder exists only once WriteHrir has run; BuildFailures uses this for its first case.
    String Folder() const { return folder_.Path("hrir/"); }
    // The facade reads "HRIR/hrir_<rate>.dat" from the working folder.
    void EnableHrtfFrom(HighLevelAudio& audio, const Bytes& file)
    {
        std::filesystem::create_directories(folder_.Root() / "HRIR");
        WriteFile(folder_, "HRIR/hrir_44100.dat", file);
        // The current folder belongs to the whole process. It is changed just around the call that
        // loads the set and put back at once, so later relative paths are not affected.
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(folder_.Root());
        audio.SetHrtfEnabled(true);
        std::filesystem::current_path(previous);
    }

    TestFolder folder_;
    // One pair of outputs serves many lookups, with responses from 0 to 1024 taps, so Lookup has
    // to replace what an earlier call left and grow past 16.
    StackArray<float, 16> left_;
    StackArray<float, 16> right_;
};

// A negative azimuth is looked up by its absolute value with the ears exchanged. For -90 the 90
// entry is taken, so left receives its right value 2000 and right its left value 1000.
TEST_F(HrtfSetTest, FolderOfTwoSidesMirrorsTheLeft)
{
    // The numbers count by position, not by the letters around them: the first is the elevation
    // and the second the azimuth, so this name means elevation 0, azimuth 90.
    WriteHrir("a0e090b.wav", 3, 1000, 2000);
    WriteHrir("a0e270b.wav", 3, 3000, 4000);
    HrtfSet set;
    ASSERT_TRUE(set.BuildFromFolder(Folder()));
    ASSERT_EQ(set.GetEntries().count, 2);
    EXPECT_EQ(set.GetEntries()[0].elevation, 0);
    EXPECT_EQ(set.GetEntries()[0].azimuth, 90);
    EXPECT_EQ(set.GetEntries()[1].azimuth, 270);
    set.Lookup(0, -90, left_, right_);
    EXPECT_EQ(AsVector(left_), std::vector<float>(3, 2000 / 32768.0f)) << "ears exchanged";
    EXPECT_EQ(AsVector(right_), std::vector<float>(3, 1000 / 32768.0f));
    // Either ear order is accepted here. What matters is that 3000 and 4000 never appear, even
    // when 270 itself is asked for.
    for (float azimuth : {-180.0f, -100.0f, 0.0f, 90.0f, 179.0f, 180.0f, 270.0f}) {
        set.Lookup(0, azimuth, left_, right_);
        ASSERT_EQ(left_.count, 3);
        EXPECT_TRUE(left_[0] == 1000 / 32768.0f || left_[0] == 2000 / 32768.0f) << azimuth << ": never the 270 entry";
    }
}

TEST_F(HrtfSetTest, ElevationTiesTakeTheLowerAndLengthsAreCut)
{
    // The lengths differ, so the tap count after a lookup shows which elevation was chosen.
    WriteHrir("e0a0.wav", 300, 100, 100);
    WriteHrir("e10a0.wav", 2000, 200, 200);
    HrtfSet set;
    ASSERT_TRUE(set.BuildFromFolder(Folder()));
    // 7 lies 3 from elevation 10 and 7 from elevation 0, so the 2000-frame file is taken, cut to
    // 1024.
    set.Lookup(7, 0, left_, right_);
    EXPECT_EQ(left_.count, 1024) << "elevation 10, cut to 1024 taps";
    set.Lookup(5, 0, left_, right_);
    EXPECT_EQ(left_.count, 300) << "a tie takes elevation 0";
    set.Lookup(-4.5f, 0, left_, right_);
    EXPECT_EQ(left_.count, 300);
    // FindNearest returns an index into the sorted elevations {0, 10}, not an elevation. Values
    // outside the range take the end: 99 gives index 1.
    EXPECT_EQ(HrtfSet::FindNearest(set.GetElevations(), 5), 0);
    EXPECT_EQ(HrtfSet::FindNearest(set.GetElevations(), 6), 1);
    EXPECT_EQ(HrtfSet::FindNearest(set.GetElevations(), 99), 1);
}

TEST_F(HrtfSetTest, BuildFailures)
{
    HrtfSet set;
    // Nothing has been written yet, so the folder itself is absent too.
    EXPECT_FALSE(set.BuildFromFolder(Folder())) << "no files";
    WriteHrir("e0a0.wav", 4, 1, 1);
    std::filesystem::create_directories(folder_.Root() / "bad");
    // The name is well formed and only the content is broken, so this failure comes from loading
    // the file and not from reading its name.
    WriteFile(folder_, "bad/e5a5.wav", {'R', 'I', 'F', 'F', 1, 2, 3});
    LogLineRecorder recorder;
    LogCallback callback = LogCallback::FromMethod(&recorder, &LogLineRecorder::Record);
    ASSERT_TRUE(Log::Get()->AddCallback(callback));
    EXPECT_FALSE(set.BuildFromFolder(folder_.Path("bad/")));
    const std::string expected = "cannot load " + std::string(folder_.Path("bad/e5a5.wav").CStr());
    EXPECT_EQ(recorder.Count(expected.c_str()), 1);
    // A valid WAV this time, beside the good e0a0.wav, so only the name can make the build fail.
    // That failure logs nothing, unlike the one above.
    WriteHrir("zz.wav", 4, 1, 1);
    recorder.lines.clear();
    EXPECT_FALSE(set.BuildFromFolder(Folder())) << "a name without numbers";
    EXPECT_TRUE(recorder.lines.empty());
    // The callback points at the local recorder, so it has to go before the recorder does.
    Log::Get()->RemoveCallback(callback);
}

// A build that fails after an earlier set answers lookups from what it
// built so far, never from the earlier set's offsets.
TEST_F(HrtfSetTest, FailedBuildLooksUpOnlyWhatItBuilt)
{
    // The earlier set has 6 taps and large values, so anything left over from it would show up in
    // the lookups below.
    WriteHrir("e0a0.wav", 6, 1000, 2000);
    const std::filesystem::path partial = folder_.Root() / "partial";
    std::filesystem::create_directories(partial);
    // Two stereo frames, left 7 and right 8. This file is taken in before zz.wav ends the build,
    // which leaves one entry.
    WriteWav(folder_, "partial/e0a0.wav", {7, 8, 7, 8}, 2);
    WriteFile(folder_, "partial/zz.wav", {'R', 'I', 'F', 'F', 1, 2, 3});
    std::filesystem::create_directories(folder_.Root() / "none");
    struct FailedBuild {
        const char* folder;
        int32_t entries;
        std::vector<float> left;                 // at elevation 0, azimuth 0
        std::vector<float> right;
    } cases[] = {
        {"partial/", 1, {7 / 32768.0f, 7 / 32768.0f}, {8 / 32768.0f, 8 / 32768.0f}},
        {"none/", 0, {}, {}},
    };
    // Each case starts from a fresh, successfully built set, so the failed build always has
    // earlier content to replace.
    for (const FailedBuild& c : cases) {
        HrtfSet set;
        ASSERT_TRUE(set.BuildFromFolder(Folder()));
        EXPECT_FALSE(set.BuildFromFolder(folder_.Path(c.folder))) << c.folder;
        EXPECT_EQ(set.GetEntries().count, c.entries) << c.folder;
        // The elevation index must match the entries as well: one entry means one elevation, none
        // means none.
        EXPECT_EQ(set.GetElevations().count, c.entries) << c.folder;
        // For "none/" the arrays still hold the two taps of the case before, so the lookup must
        // also clear them.
        set.Lookup(0, 0, left_, right_);
        EXPECT_EQ(AsVector(left_), c.left) << c.folder;
        EXPECT_EQ(AsVector(right_), c.right) << c.folder;
    }
}

TEST_F(HrtfSetTest, WriteThenReadGivesTheSameBytes)
{
    // The entries are unsorted and one direction occurs twice. Getting the same bytes back
    // requires the set to keep the file's order and build its sorted index beside it.
    const Bytes file = HrtfFile({{0, 30, {1, 2, 3}, {4, 5, 6}}, {-40, 0, {7}, {8, 9}}, {0, 30, {10}, {11}}});
    HrtfSet set;
    ASSERT_TRUE(ReadInto(set, file));
    EXPECT_EQ(Written(set), file);
    // Groups are by ascending elevation: group 0 is -40 and group 1 is 0, which holds both entries
    // at azimuth 30.
    ASSERT_EQ(set.GetGroups().count, 2);
    EXPECT_EQ(set.GetGroups()[1].azimuths.count, 2) << "duplicates kept";
    set.Lookup(0, 30, left_, right_);
    EXPECT_EQ(left_.count, 3) << "the first entry of a direction";
    set.Lookup(-40, 0, left_, right_);
    EXPECT_EQ(left_.count, 1);
    EXPECT_EQ(right_.count, 2) << "ears may differ in length";
}

TEST_F(HrtfSetTest, EmptyFileGivesEmptyResponses)
{
    HrtfSet set;
    ASSERT_TRUE(ReadInto(set, HrtfFile({})));
    EXPECT_TRUE(set.IsEmpty());
    // A tap is left in the output first, so a lookup that returned early without clearing it would
    // fail the count below.
    left_.Add(1.0f);
    set.Lookup(0, 0, left_, right_);
    EXPECT_EQ(left_.count, 0);
    EXPECT_EQ(right_.count, 0);
}

TEST_F(HrtfSetTest, FalseCountsAndBadEntriesChangeNothing)
{
    const Bytes good = HrtfFile({{0, 45, {1000, 2000}, {3000}}});
    // At 32 bytes an entry, 0x08000000 entries take 0x100000000 bytes, which is 0 in 32-bit
    // arithmetic. A size check done in 32 bits would let this count through.
    Bytes hugeCount = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0};            // N = 0x08000000 in 12 bytes
    Bytes offsetPastM = HrtfFile({{0, 0, {1, 2}, {3}}});
    offsetPastM[4 + 16] = 3;                                             // left offset 3 of 3 samples, length 2
    // Both offsets and lengths fit M = 2001, so the length of 2000 taps alone is the reason to
    // refuse. A folder build cuts such a response; the reader does not.
    Bytes tooLong = HrtfFile({{0, 0, std::vector<int16_t>(2000, 1), {1}}});
    // With length 1 the response would end at -1 + 1 = 0, within M, so checking only the end would
    // miss the negative start.
    Bytes negative = HrtfFile({{0, 0, {1}, {2}}});
    for (size_t i = 0; i < 4; ++i)
        negative[4 + 20 + i] = 0xFF;                                     // right offset -1
    Bytes hugeSamples = HrtfFile({});
    // M becomes 255 while no sample bytes follow.
    hugeSamples[4] = 0xFF;                                               // M far beyond the stream
    // Only the last byte is missing, so the final sample is half there: 45 of 46 bytes.
    const Bytes cut(good.begin(), good.end() - 1);
    const Bytes* bads[] = {&hugeCount, &offsetPastM, &tooLong, &negative, &hugeSamples, &cut};
    for (size_t i = 0; i < std::size(bads); ++i) {
        HrtfSet set;
        // A refused read must leave the previous set whole. The bytes written out show the entries
        // and samples, the lookup shows that the index still fits them.
        ASSERT_TRUE(ReadInto(set, good));
        EXPECT_FALSE(ReadInto(set, *bads[i])) << i;
        EXPECT_EQ(Written(set), good);
        set.Lookup(0, 45, left_, right_);
        EXPECT_EQ(AsVector(left_), (std::vector<float>{1000 / 32768.0f, 2000 / 32768.0f}));
    }
}

// HRTF through the facade: "HRIR/hrir_44100.dat" found relative to the
// current folder, single-tap responses in front (left 0.5, right 0.25) and
// to the left, and sources placed around the listener.
TEST_F(HrtfSetTest, FacadeFiltersThreeDVoicesWithTheNearestPair)
{
    HighLevelAudio audio(1);
    // The three directions have 1, 3 and 4 taps on the left, so GetHrirLength tells which entry a
    // voice was given.
    EnableHrtfFrom(audio, HrtfFile({{0, 0, {16384}, {8192}}, {0, 90, {0, 0, 16384}, {0, 0, 8192}},
                                    {0, 180, {1, 2, 3, 4}, {1}}}));
    ASSERT_TRUE(audio.IsHrtfEnabled());

    const String tone = WriteWav(folder_, "tone.wav", Sine(44100, 500, 8000));
    MixSource* source = audio.CreateSource();
    ASSERT_NE(source, nullptr);
    source->SetSample(audio.LoadSound(tone));
    source->Play(true);
    struct Placement {
        Geom::Vec3 position;
        int32_t taps;
    };
    const Placement placements[] = {
        {{0, 0, 0}, 1},        // at the listener: azimuth 0, elevation 0
        {{5, 0, 0}, 1},        // ahead
        {{0, 5, 0}, 3},        // left: azimuth -90, the 90 entry mirrored
        {{0, -5, 0}, 3},       // right
        {{-5, 0, 0}, 4},       // behind: |azimuth| 180
    };
    for (const Placement& p : placements) {
        audio.SetSource3D(source, p.position, {0, 0, 0}, 100, 200, 1, 1, 1, 0);
        // The length is read after a short mix, once the voice has been through the mixer with its
        // new position.
        Mix(audio, 64);
        EXPECT_EQ(source->GetHrirLength(), p.taps) << p.position.x << " " << p.position.y;
    }
    // Ahead, each ear is the voice rendered hard left at full gain times
    // that ear's single tap (0.5 and 0.25), one frame late (the filter
    // weighs the inputs before the newest): the model is a plain voice at
    // pan 0 on a facade without HRTF, scaled and delayed.
    source->Stop();
    // A new voice starts the tone at its first sample, as the model below does, and has no filter
    // history from the placements above.
    MixSource* ahead = audio.CreateSource();
    ahead->SetSample(audio.LoadSound(tone));
    ahead->Play(true);
    audio.SetSource3D(ahead, {5, 0, 0}, {0, 0, 0}, 100, 200, 1, 1, 1, 0);
    HighLevelAudio plain(1);
    MixSource* model = plain.CreateSource();
    model->SetSample(plain.LoadSound(tone));
    model->SetPan(0);
    model->SetVolume(1);
    model->Play(true);
    // The first 2205 frames of both are thrown away. Both facades must mix the same number of
    // frames, or the two voices fall out of step.
    Mix(audio, 2205);
    Mix(plain, 2205);
    const std::vector<int16_t> filtered = Mix(audio, 2205);
    const std::vector<int16_t> voice = Mix(plain, 2205);
    // Starts at 1 because output frame i is compared with voice frame i - 1. Both ears are
    // compared with the model's left channel: 4000 at frame 9 gives 2000 left and 1000 right at
    // frame 10.
    for (size_t i = 1; i < 2205; ++i) {
        ASSERT_NEAR(filtered[2 * i], 0.5 * voice[2 * (i - 1)], 1.0) << i;
        ASSERT_NEAR(filtered[2 * i + 1], 0.25 * voice[2 * (i - 1)], 1.0) << i;
    }
    // Two silent mixes would pass the loop above, so the model must be audible.
    EXPECT_GT(Rms(voice, 2, 0), 1000.0);
    // Each voice is detached from its own facade before it is freed, so no mixer still refers to
    // it.
    for (auto [facade, used] : {std::pair{&audio, ahead}, std::pair{&plain, model}}) {
        facade->DetachSource(used);
        MixSource::Free(used);
    }

    audio.SetHrtfEnabled(false);
    Mix(audio, 64);
    EXPECT_EQ(source->GetHrirLength(), 0) << "switching off drops the responses";
    audio.DetachSource(source);
    MixSource::Free(source);
}

// A set read from an empty file has no responses: HRTF stays on, and its 3D
// voices mix exactly as on a facade without HRTF (plain panned voices).
TEST_F(HrtfSetTest, EmptySetMixesThreeDVoicesAsPlainPannedVoices)
{
    HighLevelAudio audio(1);
    EnableHrtfFrom(audio, HrtfFile({}));
    ASSERT_TRUE(audio.IsHrtfEnabled());
    HighLevelAudio plain(1);

    const String tone = WriteWav(folder_, "tone.wav", Sine(44100, 500, 8000));
    std::vector<int16_t> mixes[2];
    int32_t facade = 0;
    // Both facades go through identical steps, so any difference in the mixes can come only from
    // the empty set.
    for (HighLevelAudio* each : {&audio, &plain}) {
        MixSource* source = each->CreateSource();
        ASSERT_NE(source, nullptr);
        source->SetSample(each->LoadSound(tone));
        source->Play(true);
        each->SetSource3D(source, {3, 4, 0}, {0, 0, 0}, 100, 200, 1, 1, 1, 0);
        Mix(*each, 2205);
        mixes[facade++] = Mix(*each, 2205);
        EXPECT_EQ(source->GetHrirLength(), 0);
        each->DetachSource(source);
        MixSource::Free(source);
    }
    // Keeps the equality below from being met by two silent mixes.
    EXPECT_GT(Rms(mixes[1], 2, 1), 1000.0) << "the voice is heard, panned left";
    EXPECT_EQ(mixes[0], mixes[1]);
}

// Moving voices through the facade with 128-tap responses whose delays and
// lengths differ by ear and direction, the look-ahead crossing every block:
// the mixed bits are pinned, so a faster filter must give exactly this output.
// Everything is built from integers and the directions lie far from rounding
// edges, so no maths library decides a bit.
TEST_F(HrtfSetTest, MovingVoicesMixToPinnedBits)
{
    // A private generator gives the same sequence everywhere, as unsigned arithmetic wraps by
    // definition. It yields -16384 to 16383; the first value from this seed is 21468 - 16384 =
    // 5084.
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int32_t((seed >> 16) & 0x7FFF) - 16384;
    };
    // Zeros up to delay, then noise fading linearly towards end, then zeros. The vector keeps 128
    // taps whatever the bounds, which is why every voice reports 128 at the end.
    const auto response = [&](int32_t delay, int32_t end) {
        std::vector<int16_t> taps(128, 0);
        for (int32_t i = delay; i < end; ++i)
            taps[size_t(i)] = int16_t(next() * (end - i) / (end - delay));
        return taps;
    };
    std::vector<HrirSpec> specs;
    for (int32_t elevation = -40; elevation <= 80; elevation += 20)
        for (int32_t azimuth = 0; azimuth <= 180; azimuth += 15) {
            // The left delay grows from 0 at azimuth 0 to 36 at 180 while the right one shrinks
            // from 36 to 0. At 90 both are 18.
            const int32_t delay = azimuth / 15 * 3;
            // A braced list is evaluated left to right, so the left response draws its random
            // values first. Arguments of a function call have no such order, and the pinned hash
            // depends on it.
            specs.push_back({elevation, azimuth, response(delay, 128 - (elevation + 40) / 5),
                             response(36 - delay, 128)});
        }
    HighLevelAudio audio(1);
    audio.SetSampleRate(44100);
    EnableHrtfFrom(audio, HrtfFile(specs));
    ASSERT_TRUE(audio.IsHrtfEnabled());

    constexpr int32_t kVoices = 8;
    std::vector<MixSource*> sources;
    for (int32_t s = 0; s < kVoices; ++s) {
        // Each voice has its own noise and level, from 2/10 of the generator's range for voice 0
        // to 9/10 for voice 7, so mixing up voices changes the output.
        std::vector<int16_t> noise(20000);
        for (int16_t& value : noise)
            value = int16_t(next() * (s + 2) / 10);
        MixSource* source = audio.CreateSource();
        source->SetSample(audio.LoadSound(WriteWav(folder_, "noise" + std::to_string(s) + ".wav", noise)));
        source->Play(true);
        sources.push_back(source);
    }
    const Geom::Vec3 directions[] = {{5, 1, 0},  {3, 4, 1},     {-2, 5, -1},     {-6, -1, 2},
                                     {1, -7, 0.5f}, {4, -3, -2}, {-3, -3, 3},     {2, 2, -4},
                                     {7, 0.5f, 1.5f}, {-1, 6, 0}, {0.5f, -4, -1}, {-5, 2, -0.5f}};
    // 32-bit FNV-1a over the bytes of every mixed sample.
    uint32_t hash = 2166136261u;
    double power = 0;
    for (int32_t block = 0; block < 40; ++block) {
        // Every block moves each voice to the next direction. As 5 and 12 share no factor, the
        // eight voices are in eight different directions at any time: block 0 uses 0, 5, 10, 3, 8,
        // 1, 6 and 11.
        for (int32_t s = 0; s < kVoices; ++s)
            audio.SetSource3D(sources[size_t(s)], directions[(s * 5 + block) % 12] * float(1 + s % 3), {0, 0, 0},
                              100, 200, 1, 0.25f + 0.1f * float(s), 1, 0);
        for (int16_t value : Mix(audio, 441)) {
            power += double(value) * value;
            // The low byte goes in first by shifting, so the hash does not depend on the machine's
            // byte order.
            for (int32_t byte = 0; byte < 2; ++byte)
                hash = (hash ^ uint8_t(uint16_t(value) >> (8 * byte))) * 16777619u;
        }
    }
    for (MixSource* source : sources) {
        EXPECT_EQ(source->GetHrirLength(), 128);
        audio.DetachSource(source);
        MixSource::Free(source);
    }
    EXPECT_GT(power, 1e9) << "the voices are heard";
    // The value rests on every draw from the generator and their order, so a change to the
    // directions, voices or responses above moves it even when the filter is unchanged.
    EXPECT_EQ(hash, 1576998401u);
}
