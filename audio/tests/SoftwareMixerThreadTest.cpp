// Game threads command sources while a mixing thread mixes: batches apply
// whole, the lock order holds, and nothing is left allocated or referenced.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "audio/mixer/MixTables.h"
#include "audio/mixer/MixerLocks.h"
#include "audio/mixer/SoftwareMixer.h"
#include "audio/tests/MixTestSupport.h"

namespace {

constexpr int32_t kGameThreads = 4;
constexpr int32_t kSourcesPerThread = 12;
constexpr auto kRunTime = std::chrono::seconds(10);
// A loaded or emulated machine may do little in kRunTime: the run goes on until
// both sides did this much, so the checks below never depend on speed.
constexpr int64_t kMinCommandsPerThread = 300;
constexpr int64_t kMinBlocks = 20;
constexpr int32_t kPairCount = 1000;

// Pair k (1 .. kPairCount): the volume and the pan that one locked batch sets together.
uint32_t PairVolume(int32_t k) { return uint32_t(double(float(k) / kPairCount) * 16777216.0 + 0.5); }
uint32_t PairPan(int32_t k) { return uint32_t(double(float(k) / kPairCount) * 16711680.0 + 0.5); }

// True for a read-back that shows pair k whole, or the untouched start.
bool ShowsWholePair(const MixSourceReadBack& state)
{
    // No pair has volume 0, since k starts at 1, so 0 can only be a source whose first batch is
    // still to come. A moved pan beside it is half a batch.
    if (state.volume == 0)
        return state.pan == MixSource::kCentrePan;
    // The half added before truncation recovers k: volume 16777 gives 0.99999, which would
    // otherwise drop to 0. The exact comparison below then rejects values that belong to no pair.
    const int32_t k = int32_t(double(state.volume) / 16777216.0 * kPairCount + 0.5);
    return k >= 1 && k <= kPairCount && PairVolume(k) == state.volume && PairPan(k) == state.pan;
}

// Each game thread writes its own element, and the test reads it after the join, so plain integers
// are enough.
struct GameThreadResult {
    int64_t commands = 0;
    int64_t halfPairs = 0;
};

// Keeps up to kSourcesPerThread sources that no other game thread touches and sends one random
// command per pass. Volume and pan are set nowhere but in the locked batch; a new case that set
// just one of them would break ShowsWholePair.
void RunGameThread(SoftwareMixer& mixer, const std::vector<Ref<AudioSample>>& samples, uint32_t seed,
                   const std::atomic<int64_t>& blocks, std::chrono::steady_clock::time_point deadline,
                   GameThreadResult& result)
{
    std::mt19937 random(seed);
    std::vector<MixSource*> sources;
    const std::vector<float> taps = {0.25f, 0.5f, 0.125f, 0.0625f};
    // Passing the deadline is not enough: the loop also waits for this thread's 300 commands and
    // the mixing thread's 20 blocks.
    while (std::chrono::steady_clock::now() < deadline || result.commands < kMinCommandsPerThread ||
           blocks.load() < kMinBlocks) {
        if (sources.size() < size_t(kSourcesPerThread) && random() % 4 == 0) {
            if (MixSource* source = mixer.CreateSource())
                sources.push_back(source);
            continue;
        }
        // Guards the modulo below against a size of 0.
        if (sources.empty())
            continue;
        const size_t which = random() % sources.size();
        MixSource* source = sources[which];
        // Checked before the next command, so a mismatch points to an earlier batch seen half
        // applied.
        result.halfPairs += !ShowsWholePair(source->ReadBack());
        ++result.commands;
        switch (random() % 10) {
        case 0:
        case 1: {
            const int32_t k = 1 + int32_t(random() % kPairCount);
            source->Lock();
            source->SetVolume(float(k) / kPairCount, true);
            source->SetPan(float(k) / kPairCount, true);
            source->Unlock();
            break;
        }
        case 2: source->SetPitch(0.5f + float(random() % 100) / 50.0f); break;
        case 3: source->SetSample(samples[random() % samples.size()].Get()); break;
        case 4: source->Play(random() % 2 == 0); break;
        case 5: source->Stop(); break;
        case 6: source->SetHrir(taps.data(), taps.data(), random() % 2 ? 4 : 0); break;
        case 7:
            // The freed pointer must leave the list, or a later pass would use it and the final
            // loop would free it twice.
            MixSource::Free(source);
            sources.erase(sources.begin() + int64_t(which));
            break;
        default: std::this_thread::yield(); break;
        }
    }
    for (MixSource* source : sources)
        MixSource::Free(source);
}

}  // namespace

TEST(SoftwareMixerThreads, GameThreadsCommandWhileMixing)
{
    Audio::BuildTables();
    std::vector<Ref<AudioSample>> samples = {
        MixTest::Sample16(std::vector<int16_t>(4000, 3000), 44100, 1, 100, 4000),
        MixTest::Sample16(std::vector<int16_t>(900, -2000), 22050),
        MixTest::Sample8(std::vector<int8_t>(3000, 40), 32000, 2, 500, 2500),
    };
    // Counted before the mixer exists, as the baseline for the last check.
    std::vector<int32_t> references;
    for (const Ref<AudioSample>& sample : samples)
        references.push_back(RefCounted::StrongCount(sample.Get()));
    const int32_t liveSources = MixSource::LiveCount();
    const int32_t lockOrderFaults = MixLockOrderFaults();

    // Declared after samples, so it is destroyed before them.
    SoftwareMixer mixer;
    mixer.SetMaxVoices(16);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread mixing([&] {
        std::vector<int32_t> out(2 * 512);
        while (!stop.load()) {
            mixer.Mix(out.data(), 512);
            // Counted after Mix returns, so only finished blocks satisfy the game threads.
            ++blocks;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + kRunTime;
    GameThreadResult results[kGameThreads];
    std::vector<std::thread> game;
    for (int32_t t = 0; t < kGameThreads; ++t)
        game.emplace_back(RunGameThread, std::ref(mixer), std::cref(samples), uint32_t(100 + t), std::cref(blocks),
                          deadline, std::ref(results[t]));
    for (std::thread& thread : game)
        thread.join();
    // Stopping comes after the game threads are joined: they wait for kMinBlocks, and would loop
    // forever if mixing ended earlier.
    stop.store(true);
    mixing.join();

    int64_t commands = 0;
    for (const GameThreadResult& result : results) {
        EXPECT_EQ(result.halfPairs, 0);
        commands += result.commands;
    }
    // Four threads of at least 300 commands give 1200 or more.
    EXPECT_GT(commands, 1000);
    EXPECT_GE(blocks.load(), kMinBlocks);
    EXPECT_EQ(MixLockOrderFaults(), lockOrderFaults);
    // Sources and live objects must be back at their baseline here, before the calls below apply
    // what is still queued.
    EXPECT_EQ(mixer.GetStats().sources, 0);
    EXPECT_EQ(MixSource::LiveCount(), liveSources);
    // The batch still queued for destroyed sources holds sample references until applied.
    mixer.Mix(nullptr, 0);
    // Zero frames need no buffer; these calls serve only to work off the queue.
    mixer.Mix(nullptr, 0);
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(RefCounted::StrongCount(samples[i].Get()), references[i]) << i;
}
