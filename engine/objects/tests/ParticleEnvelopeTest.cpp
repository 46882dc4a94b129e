// Envelope evaluation: the default without keys, held ends, linear between
// the keys around t, and a step where two keys share a time.
#include <gtest/gtest.h>

#include <vector>

#include "engine/objects/ParticleEnvelope.h"

namespace {

TEST(ParticleEnvelopeTest, ScalarKeysClampedAndLinear)
{
    const std::vector<ParticleScalarKey> keys = {{0.2f, 1.0f}, {0.6f, 3.0f}, {0.6f, 10.0f}, {1.0f, 20.0f}};
    struct Row {
        float t, expected;
    };
    const Row rows[] = {
        {0.0f, 1.0f},   {0.2f, 1.0f},                      // held before and at the first key
        {0.4f, 1.0f + (3.0f - 1.0f) * ((0.4f - 0.2f) / (0.6f - 0.2f))},
        {0.6f, 10.0f},                                     // keys of one time: the later one from there on
        {0.8f, 10.0f + (20.0f - 10.0f) * ((0.8f - 0.6f) / (1.0f - 0.6f))},
        {1.0f, 20.0f},  {1.5f, 20.0f},                     // held after the last
    };
    for (const Row& row : rows)
        EXPECT_EQ(ParticleEnvelope::Evaluate(keys, row.t, -1.0f), row.expected) << "t = " << row.t;
    EXPECT_EQ(ParticleEnvelope::Evaluate(std::span<const ParticleScalarKey>(), 0.5f, 0.25f), 0.25f);
}

TEST(ParticleEnvelopeTest, ColorKeysPerChannel)
{
    const std::vector<ParticleColorKey> keys = {{0.0f, Geom::Vec3(1.0f, 0.5f, 0.0f)},
                                                {0.5f, Geom::Vec3(0.0f, 0.5f, 1.0f)}};
    EXPECT_TRUE(ParticleEnvelope::Evaluate(keys, 0.25f, Geom::Vec3(9, 9, 9)) == Geom::Vec3(0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(ParticleEnvelope::Evaluate(keys, 0.75f, Geom::Vec3(9, 9, 9)) == Geom::Vec3(0.0f, 0.5f, 1.0f));
    EXPECT_TRUE(ParticleEnvelope::Evaluate(std::span<const ParticleColorKey>(), 0.5f, Geom::Vec3(1, 1, 1)) ==
                Geom::Vec3(1.0f, 1.0f, 1.0f));
}

}  // namespace
