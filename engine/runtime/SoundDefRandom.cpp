// The random choices of sound definitions: two process-wide generators, each
// seeded with 0 on first use so that a run always repeats its sequence. Actors
// play sounds from job workers too, so every draw holds its generator's lock.
#include <cmath>

#include "core/random/Random.h"
#include "core/threads/Mutex.h"
#include "engine/runtime/CentRatio.h"
#include "engine/runtime/SoundDefs.h"

namespace {

struct SeededGenerator {
    SeededGenerator() { random.Seed(0); }
    Random random;
    RandomIntRange range{random};                    // its buffered bits carry over between picks
    SpinLock lock;
};

// Function-local statics: their first use is thread-safe.
SeededGenerator& SampleGenerator()
{
    static SeededGenerator generator;
    return generator;
}

SeededGenerator& SpreadGenerator()
{
    static SeededGenerator generator;
    return generator;
}

}  // namespace

const SoundDef::Sample* SoundDef::PickSample()
{
    if (samples.IsEmpty())
        return nullptr;
    SeededGenerator& generator = SampleGenerator();
    SpinLockScope locked(&generator.lock);
    generator.range.Init(0, uint64_t(samples.count - 1));
    return &samples[int32_t(generator.range.Next())];
}

void SoundDef::Randomize(float& volumeInOut, float& pitchInOut)
{
    SeededGenerator& generator = SpreadGenerator();
    uint32_t draws[3];
    {
        SpinLockScope locked(&generator.lock);
        for (uint32_t& draw : draws)
            draw = uint32_t(generator.random.Next64());
    }
    ApplySpreads(draws, volumeInOut, pitchInOut);
}

void SoundDef::ApplySpreads(const uint32_t (&draws)[3], float& volumeInOut, float& pitchInOut) const
{
    const double u = double(draws[0]) / 4294967296.0;
    float factor = float(std::pow(double(kOneCentRatio), u * double(pitchSpread)));
    if (draws[1] & 1)
        factor = 1.0f / factor;
    pitchInOut *= factor;
    const double v = double(draws[2]) * (1.0 / 2147483648.0) - 1.0;
    volumeInOut *= float(1.0 + v * double(volumeSpread));
}
