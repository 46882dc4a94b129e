// The Runtime's sound side: zone damping heard from the listener's zone, the
// water mix and its filter, the zone reverbs and their cross-fades, music by
// name, and the post-mix delegate's lifetime.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/HighLevelAudio.h"
#include "audio/tests/FacadeTestSupport.h"
#include "core/tests/TestFolder.h"
#include "core/io/MemoryStream.h"
#include "engine/runtime/tests/RuntimeTestSupport.h"

namespace {

// A portal leads one way only; an opening that is heard through from both sides takes two entries,
// as in the first row of the damping test.
struct ZonePortalSpec {
    int32_t from;
    int32_t to;
    // Damping in fifteenths: 3 adds 0.2, 9 adds 0.6 and 15 damps fully.
    uint8_t level;
    // An open portal costs nothing whatever its level, but only when this flag and the open count
    // are both set; either one alone leaves the level in force.
    uint8_t blockable = 0;
    uint8_t openCount = 0;
};

class RuntimeSoundTest : public RuntimeTest {
protected:
    // Leaves are slabs along x: leaf i holds i <= x < i + 1, in zone zoneOfLeaf[i]
    // (-1 none); x < 0 and x >= the leaf count are in no leaf. Zone portals are
    // listed per zone in the order given.
    void MakeZones(const std::vector<int32_t>& zoneOfLeaf, int32_t zoneCount, const std::vector<ZonePortalSpec>& portals)
    {
        MapFile& map = runtime->mapFile;
        const int32_t leafCount = int32_t(zoneOfLeaf.size());
        map.planes.Clear();
        map.bspNodes.Clear();
        // Plane i lies at x = i and its front side is x >= i. There is one plane more than there
        // are leaves, because the last slab needs an end as well.
        for (int32_t i = 0; i <= leafCount; ++i)
            map.planes.Add(Geom::Plane3(Geom::Vec3(1.0f, 0.0f, 0.0f), -float(i)));
        map.bspNodes.Add(MapBspNode{-1, 1, -1, -1, 0});   // x >= 0
        for (int32_t i = 0; i < leafCount; ++i) {
            // With the root at 0, slab i has its inner node at 1 + 2i and its leaf node right
            // behind it, so inner + 2 is the next slab's inner node. For three leaves, x = 1.5
            // goes through nodes 0, 1 and 3 to node 4, which is leaf 1. The last front is -1, so
            // larger x ends in no leaf.
            const int32_t inner = map.bspNodes.count;
            const int32_t front = i + 1 < leafCount ? inner + 2 : -1;
            map.bspNodes.Add(MapBspNode{-1, front, inner + 1, -1, i + 1});   // x < i + 1: leaf i
            map.bspNodes.Add(MapBspNode{inner, -1, -1, i, 0});
        }
        map.leafs.Resize(leafCount);
        for (int32_t i = 0; i < leafCount; ++i)
            map.leafs[i].zone = zoneOfLeaf[size_t(i)];
        map.zones.Resize(zoneCount);
        map.zonePortals.Clear();
        map.indices.Clear();
        for (int32_t z = 0; z < zoneCount; ++z) {
            // This is a position in map.indices, not in zonePortals; the entries there name the
            // portal records. It is taken before the zone's portals are added, so a zone without
            // portals gets a count of 0.
            map.zones[z].firstZonePortal = map.indices.count;
            map.zones[z].zonePortalCount = 0;
            // The whole list is walked once for each zone, which keeps a zone's index entries
            // together even when the specs are given in mixed order.
            for (const ZonePortalSpec& portal : portals) {
                if (portal.from != z)
                    continue;
                MapZonePortal record{};
                record.zone = z;
                record.otherZone = portal.to;
                record.damping = portal.level;
                record.spare[0] = portal.blockable;
                record.spare[1] = portal.openCount;
                map.indices.Add(uint32_t(map.zonePortals.Add(record)));
                ++map.zones[z].zonePortalCount;
            }
        }
    }
    void Listen(float x) { runtime->UpdateListener(Geom::Vec3(x, 0.0f, 0.0f), Geom::Mat3::Identity); }
    float ValueAt(float x) { return runtime->GetZoneValueAt(Geom::Vec3(x, 0.0f, 0.0f)); }
    std::vector<float> Damping() { return std::vector<float>(runtime->zoneDamping.begin(), runtime->zoneDamping.end()); }

    Engine::ZoneInfo* MakeZoneInfo(const char* reverbName, bool water = false)
    {
        // Only the first zone makes a map, so zones made later share its heap with the earlier
        // ones.
        if (!runtime->mapFile.mapHeap)
            MakeMapInPlace();
        auto* zone = AddToMap<ExitProbeZone>();
        zone->reverbEffectName = String(reverbName);
        zone->isWater = water;
        return zone;
    }
    // One block of frames of the given level through the post-mix step.
    std::vector<int32_t> Mix(int32_t frames, int32_t level = 1000)
    {
        // Two values for each frame, left and right interleaved.
        std::vector<int32_t> block(size_t(2 * frames), level);
        runtime->MixAuxEffects(block.data(), frames, 44100);
        return block;
    }
    void MixSeconds(float seconds)
    {
        // Mixes in blocks of 10 ms, so fades advance in small steps: 0.5 s is 50 blocks and 1.2 s
        // is 120. A part of a block at the end is mixed as a whole one.
        for (int32_t done = 0; done < int32_t(seconds * 44100.0f); done += 441)
            Mix(441);
    }
    void DefineReverbs()
    {
        MemoryStream stream = MemoryStream::FromCString(R"(
            reverb A { comb 0 both { delay 0.01 gain 0.5 feedback 0.5 } }
            reverb B { comb 1 both { delay 0.02 gain 0.5 feedback 0.5 } }
        )");
        ASSERT_TRUE(runtime->soundDefs.LoadFile(String("Sounds/zones.sdef"), &stream));
    }
    // Only looks the effect up and never makes it, so null means that no zone has needed it yet.
    ReverbEffect* Reverb(const char* name)
    {
        Ref<ReverbEffect>* made = runtime->reverbs.FindValue(String(name));
        return made ? made->Get() : nullptr;
    }
    std::vector<ReverbEffect*> Fading()
    {
        return std::vector<ReverbEffect*>(runtime->fadingReverbs.begin(), runtime->fadingReverbs.end());
    }
};

TEST_F(RuntimeSoundTest, DampingSumsPortalLevelsAlongTheCheapestWay)
{
    struct Row {
        const char* what;
        std::vector<ZonePortalSpec> portals;
        std::vector<float> expected;
    };
    // Expected values are the level sums divided by 15, at most 1, for zones 0 to 3. In the second
    // row the direct way costs 14/15, about 0.93, while the detour costs (3 + 6)/15 = 0.6 and
    // wins. Levels 12 and 12 sum to 1.6 and stay at 1. A zone that no portal reaches also gets 1.
    const Row rows[] = {
        {"levels 3 and 6 in series", {{0, 1, 3}, {1, 0, 3}, {1, 2, 6}, {2, 1, 6}}, {0.0f, 0.2f, 0.6f, 1.0f}},
        {"the cheaper of two ways", {{0, 2, 14}, {0, 1, 3}, {1, 2, 6}}, {0.0f, 0.2f, 0.6f, 1.0f}},
        {"a closed door of level 15", {{0, 1, 15, 1, 0}, {1, 2, 0}}, {0.0f, 1.0f, 1.0f, 1.0f}},
        {"an opened door of level 15", {{0, 1, 15, 1, 1}, {1, 2, 0}}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {"an open count without the blockable flag", {{0, 1, 15, 0, 1}}, {0.0f, 1.0f, 1.0f, 1.0f}},
        {"levels past 1 stay at 1", {{0, 1, 12}, {1, 2, 12}}, {0.0f, 0.8f, 1.0f, 1.0f}},
        {"portals to no zone are skipped", {{0, -1, 1}, {0, 7, 1}, {0, 1, 0}}, {0.0f, 0.0f, 1.0f, 1.0f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The fifth leaf belongs to no zone, which x = 4.5 probes below. Portal target 7 in the
        // last row lies beyond the four zones made here.
        MakeZones({0, 1, 2, 3, -1}, 4, row.portals);   // zone 3 has no portal: unreachable
        Listen(0.5f);
        const std::vector<float> damping = Damping();
        ASSERT_EQ(damping.size(), row.expected.size());
        for (size_t z = 0; z < damping.size(); ++z)
            EXPECT_NEAR(damping[z], row.expected[z], 1e-6) << z;
        EXPECT_NEAR(ValueAt(2.5f), row.expected[2], 1e-6);
        EXPECT_EQ(ValueAt(4.5f), 0.0f);              // a leaf in no zone
        EXPECT_EQ(ValueAt(-3.0f), 0.0f);             // in no leaf
    }
}

TEST_F(RuntimeSoundTest, AListenerOutsideOrInTheMenuHearsEveryZoneUndamped)
{
    EXPECT_EQ(ValueAt(0.5f), 0.0f);                  // nothing evaluated yet
    MakeZones({0, 1, 2}, 3, {{0, 1, 9}});
    Listen(-5.0f);
    // Outside the map there is no zone to start from, and the result is 0 everywhere, not the 1 of
    // an unreachable zone.
    EXPECT_EQ(Damping(), std::vector<float>(3, 0.0f));
    for (float x : {-1.0f, 0.5f, 1.5f, 2.5f})
        EXPECT_EQ(ValueAt(x), 0.0f);
    Listen(0.5f);
    EXPECT_NEAR(ValueAt(1.5f), 0.6f, 1e-6);
    InputProbeGame* game = MakeGame();
    game->paused = 1;
    Listen(0.5f);                                    // counts as far outside the map
    EXPECT_EQ(Damping(), std::vector<float>(3, 0.0f));
    game->paused = 0;
    Listen(0.5f);
    // No portal leads to zone 2, so its full damping shows that the zones are evaluated again
    // after the pause.
    EXPECT_EQ(ValueAt(2.5f), 1.0f);
}

TEST_F(RuntimeSoundTest, TheWaterMixFadesInTwiceAsFastAsOut)
{
    runtime->waterMixTarget = 1.0f;
    // The step toward the target is 4 times the seconds on the way in, here 0.2 of what is left:
    // 0, then 0.2, 0.2 + 0.8 * 0.2 = 0.36, and 0.36 + 0.64 * 0.2 = 0.488.
    const float in[] = {0.2f, 0.36f, 0.488f};
    for (float expected : in) {
        runtime->SmoothWaterMix(0.05f);
        EXPECT_NEAR(runtime->waterMix.load(), expected, 1e-6);
    }
    runtime->waterMixTarget = 0.0f;
    float mix = runtime->waterMix.load();
    for (int i = 0; i < 3; ++i) {
        runtime->SmoothWaterMix(0.05f);
        // On the way out the factor is 2 a second, so 0.05 s takes off a tenth: 0.488 becomes
        // 0.4392.
        mix *= 0.9f;
        EXPECT_NEAR(runtime->waterMix.load(), mix, 1e-6);
    }
    // Unclamped, the factor would be 2 and would carry the mix past 0 to a negative value.
    runtime->SmoothWaterMix(1.0f);                   // k clamped to 1
    EXPECT_EQ(runtime->waterMix.load(), 0.0f);
    runtime->waterMix = 1e-6f;
    runtime->SmoothWaterMix(0.0f);                   // within 1e-6: snapped
    EXPECT_EQ(runtime->waterMix.load(), 0.0f);
}

TEST_F(RuntimeSoundTest, TheWaterFilterRunsOnlyWhileMixed)
{
    HighLevelAudio audio(4);
    InitRuntime(&audio);
    std::vector<int32_t> block(882);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = int32_t((i * 7919) % 20001) - 10000;
    const std::vector<int32_t> dry = block;
    const TwoPoleFilter before = runtime->waterFilters[0];
    runtime->MixAuxEffects(block.data(), 441, 44100);
    EXPECT_EQ(block, dry);                           // bit-identical at mix 0
    // The filter's history is untouched as well, so at mix 0 the filter is skipped, not merely
    // mixed in at nothing.
    EXPECT_EQ(runtime->waterFilters[0].y1, before.y1);
    EXPECT_EQ(runtime->waterFilters[3].x1, 0.0f);

    // At mix 0.5: dry + (filtered - dry) / 2, the filter stages replayed here.
    TwoPoleFilter stages[4];
    // Copied before the next call, because that call advances the filter history and the replay
    // has to start from the same state.
    for (int32_t i = 0; i < 4; ++i)
        stages[i] = runtime->waterFilters[i];
    runtime->waterMix = 0.5f;
    runtime->MixAuxEffects(block.data(), 441, 44100);
    int32_t changed = 0;
    for (size_t i = 0; i < dry.size(); ++i) {
        // Stages 0 and 1 filter the left channel, 2 and 3 the right; odd samples are right ones.
        // The output of the first stage of a pair feeds the second.
        TwoPoleFilter* pair = &stages[2 * (i & 1)];
        float x = float(dry[i]) / 32768.0f;
        for (int32_t s = 0; s < 2; ++s) {
            TwoPoleFilter& f = pair[s];
            const float y = f.b0 * x + f.b1 * f.x1 + f.a1 * f.y1 + f.a2 * f.y2 + 1e-37f;
            f.x1 = x;
            // y2 has to take the old y1 before y1 is overwritten, or both would hold the newest
            // output.
            f.y2 = f.y1;
            f.y1 = y;
            x = y;
        }
        const float drySample = float(dry[i]) / 32768.0f;
        const float expected = drySample + (x - drySample) * 0.5f;
        EXPECT_NEAR(block[i], std::round(expected * 32768.0f), 1.0) << i;
        changed += block[i] != dry[i];
    }
    // The tolerance of 1 above would also accept a filter that hardly changes anything, so a good
    // part of the 882 samples must really differ.
    EXPECT_GT(changed, 400);
    Runtime::Destroy();                              // before the facade goes
}

TEST_F(RuntimeSoundTest, ZoneReverbsCrossFadeAndComeBackFromTheirGain)
{
    HighLevelAudio audio(4);
    InitRuntime(&audio);
    DefineReverbs();
    Engine::ZoneInfo* zoneA = MakeZoneInfo("A");
    Engine::ZoneInfo* zoneB = MakeZoneInfo("B");
    ReverbEffect* neutral = Reverb("");
    ASSERT_NE(neutral, nullptr);
    EXPECT_EQ(runtime->zoneReverb.load(), neutral);

    runtime->SetListenerZone(zoneA);
    ReverbEffect* a = Reverb("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->gain, 0.0);                         // made silent
    // A full fade takes about 1.1 s, so 1.2 s completes it in both directions.
    MixSeconds(1.2f);
    EXPECT_EQ(runtime->activeReverb, a);
    EXPECT_EQ(a->gain, 1.0);
    EXPECT_TRUE(Fading().empty());                   // the neutral one faded out and left

    runtime->SetListenerZone(zoneB);
    ReverbEffect* b = Reverb("B");
    ASSERT_NE(b, nullptr);
    MixSeconds(0.5f);
    EXPECT_EQ(runtime->activeReverb, b);
    EXPECT_EQ(Fading(), std::vector<ReverbEffect*>{a});
    const double aGain = a->gain;
    // After 0.5 s of the 1.1 s fade, A has fallen to about 0.545 and B has risen to about 0.455.
    EXPECT_NEAR(aGain, 1.0 - 0.5 / 1.1, 0.02);
    EXPECT_NEAR(b->gain, 0.5 / 1.1, 0.02);

    runtime->SetListenerZone(zoneA);                 // back before A is silent
    Mix(441);
    EXPECT_EQ(runtime->activeReverb, a);
    EXPECT_EQ(Fading(), std::vector<ReverbEffect*>{b});
    // One block adds about 0.01 to the gain. Had A restarted from silence it would stand near 0.01
    // now, far below the 0.545 it had.
    EXPECT_GT(a->gain, aGain);                       // from its current gain, up
    MixSeconds(1.2f);
    EXPECT_EQ(a->gain, 1.0);
    EXPECT_TRUE(Fading().empty());                   // B went silent and left the list...
    EXPECT_TRUE(b->IsSilent());
    for (const ReverbEffect::CombStage& comb : b->combs)   // ...restarting from zeros
        for (float value : comb.outputRing)
            ASSERT_EQ(value, 0.0f);
    Runtime::Destroy();                              // before the facade goes
}

TEST_F(RuntimeSoundTest, AZoneReverbWithoutDefinitionIsTheNeutralOneLookedUpOnce)
{
    HighLevelAudio audio(4);
    InitRuntime(&audio);
    Engine::ZoneInfo* unknown = MakeZoneInfo("nowhere", true);
    runtime->SetListenerZone(unknown);
    EXPECT_EQ(runtime->zoneReverb.load(), Reverb(""));
    EXPECT_STREQ(runtime->zoneReverbName.CStr(), "nowhere");
    // The water mix follows the zone's own flag, even though its reverb name is unknown.
    EXPECT_EQ(runtime->waterMixTarget, 1.0f);
    // Only the neutral effect exists: the unknown name gets no entry of its own, while
    // zoneReverbName still keeps the name that was asked for.
    EXPECT_EQ(runtime->reverbs.Count(), 1);
    DefineReverbs();                                  // defined now, but the name is remembered
    runtime->SetListenerZone(unknown);
    EXPECT_EQ(runtime->reverbs.Count(), 1);
    runtime->SetListenerZone(nullptr);
    EXPECT_EQ(runtime->waterMixTarget, 0.0f);
    EXPECT_STREQ(runtime->zoneReverbName.CStr(), "");
    Runtime::Destroy();                              // before the facade goes
}

TEST_F(RuntimeSoundTest, MusicStartsOncePerNameUntilStopped)
{
    // The music file is found under the current folder, as a game's data is.
    TestFolder folder;
    FacadeTest::WriteWav(folder, "theme.wav", FacadeTest::Constant(44100, 1000), 2);
    std::filesystem::create_directory(folder / "Music");
    std::filesystem::rename(folder / "theme.wav", folder / "Music/theme.wav");
    const std::filesystem::path before = std::filesystem::current_path();
    // The current folder belongs to the whole process, so the old one is kept above and put back
    // at the end for the tests that follow.
    std::filesystem::current_path(folder / "");
    HighLevelAudio audio(4);
    InitRuntime(&audio);
    runtime->PlayMusic(String("theme.wav"), 0.5f);
    const int32_t first = audio.GetMusicHandle();
    EXPECT_GE(first, 0);
    EXPECT_STREQ(runtime->musicName.CStr(), "theme.wav");
    runtime->PlayMusic(String("theme.wav"), 0.5f);   // playing: not restarted
    // A restart would be free to hand out another handle; the same one shows that the call did
    // nothing.
    EXPECT_EQ(audio.GetMusicHandle(), first);
    runtime->StopMusic(0.0f);
    // Clearing the name is what lets the same music start again below.
    EXPECT_STREQ(runtime->musicName.CStr(), "");
    EXPECT_EQ(audio.GetMusicHandle(), -1);
    runtime->PlayMusic(String("theme.wav"), 0.5f);   // started again
    EXPECT_GE(audio.GetMusicHandle(), 0);
    runtime->PlayMusic(String("missing"), 0.5f);     // a failed start is remembered, not retried
    EXPECT_STREQ(runtime->musicName.CStr(), "missing");
    Runtime::Destroy();                              // before the facade goes
    std::filesystem::current_path(before);
}

TEST_F(RuntimeSoundTest, WithoutAudioOnlyTheDampingIsKept)
{
    MakeZones({0, 1}, 2, {{0, 1, 3}});
    runtime->PlayMusic(String("theme"), 0.5f);
    // Without audio the name is not remembered, unlike a failed start with audio, which keeps it.
    EXPECT_STREQ(runtime->musicName.CStr(), "");
    Listen(0.5f);
    EXPECT_NEAR(ValueAt(1.5f), 0.2f, 1e-6);
    EXPECT_EQ(runtime->zoneReverb.load(), nullptr);
}

TEST_F(RuntimeSoundTest, DestructionClearsThePostMixDelegateFirst)
{
    HighLevelAudio audio(4);
    InitRuntime(&audio);
    std::vector<int32_t> block(64, 100);
    audio.CallPostMixDelegate(block.data(), 32, 44100);
    Runtime::Destroy();
    runtime = nullptr;
    // The audio object outlives the Runtime here, so a delegate still set would call into a
    // destroyed object.
    audio.CallPostMixDelegate(block.data(), 32, 44100);   // no Runtime reached
    // Both calls must leave the block as it was: the first runs with no water mix and the neutral
    // reverb, the second with no delegate.
    EXPECT_EQ(block, std::vector<int32_t>(64, 100));
}

}  // namespace
