// Arbitrary bytes as a foliage sample pattern ("Foliage/samples.bin"), read
// from memory by FoliageGenerator::LoadSamples; a pattern that loads gets its
// tree and is queried with fixed triangles and with one made of its own first
// samples (hostile floats included), at a spacing of the pattern's own and a
// tiny one that meets the tile limit. Besides the sanitizers' checks it traps
// when a second run of the same input leaves memory allocated.
//
// Seeds: fuzz/seeds/FoliageSamplesFuzz/ holds the shipped pattern.
// fuzz-libraries: engine_runtime
#include <cstddef>
#include <cstdint>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "engine/runtime/FoliageGenerator.h"
#include "fuzz/FuzzSupport.h"

namespace {

void LoadFoliageSamplesFuzz(const uint8_t* data, int32_t size)
{
    FoliageGenerator generator;
    MemoryStream stream = MemoryStream::FromBuffer(data, size);
    if (!generator.LoadSamples(stream))
        return;
    generator.BuildSampleTree();
    Array<Geom::Vec2> points;
    const float distances[] = {generator.spacing, 1.0f, 1e-4f};
    for (float distance : distances) {
        generator.Query({-3, -2, 0}, {5, -1, 0}, {1, 6, 0}, points, distance);
        generator.Query({0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, points, distance);
        if (generator.samples.count >= 3) {
            const Geom::Vec2* s = generator.samples.items;
            generator.Query({s[0].x, s[0].y, 0}, {s[1].x, s[1].y, 0}, {s[2].x, s[2].y, 0}, points, distance);
        }
    }
    MemoryStream saved;
    generator.SaveSamples(saved);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Core::Init(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    FuzzTrapOnLeak([=] { LoadFoliageSamplesFuzz(data, int32_t(size)); });
    return 0;
}
