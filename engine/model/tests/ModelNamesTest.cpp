// Name look-ups and the normal packing.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/model/tests/ModelTestSupport.h"

// Checks how a model finds bones and animations by name, what a failed look-up returns, and how
// floats are packed into signed 16-bit values.
class ModelNamesTest : public ModelTestBase {};

TEST_F(ModelNamesTest, SharedBoneNameScanAndMapDisagree)
{
    ModelFile model;
    model.names.Add(Name("a"));
    model.bones.Resize(2);
    model.bones[1].parent = 0;
    model.BuildNameMaps();
    EXPECT_EQ(model.FindBone(Name("a")), 0);
    // Both bones share the name "a": the scan stops at the first, while the map keeps the last one
    // added.
    EXPECT_EQ(*model.boneMap.FindValue(Name("a")), 1);
    EXPECT_EQ(model.FindBone(Name("b")), -1);
}

TEST_F(ModelNamesTest, AnimationLookups)
{
    ModelFile model;
    ModelTest::FillModel(model);
    model.BuildNameMaps();
    ASSERT_NE(model.FindAnimation(Name("walk")), nullptr);
    EXPECT_EQ(model.GetAnimationLength(Name("walk")), 1.5f);
    EXPECT_EQ(model.FindAnimation(Name("run")), nullptr);
    EXPECT_EQ(model.GetAnimationLength(Name("run")), 0.0f);
}

TEST_F(ModelNamesTest, PackSnorm16x4)
{
    // Values are scaled by 32768 and clamped: 1.0 would give 32768 and becomes 32767, 0.5 gives
    // 16384, and the last input scales to -0.5 and rounds to -1.
    const float in[4] = {1.0f, -1.0f, 0.5f, -0.5f / 32768.0f};
    int16_t packed[4];
    PackSnorm16x4(in, packed);
    EXPECT_EQ(packed[0], 32767);
    EXPECT_EQ(packed[1], -32768);
    EXPECT_EQ(packed[2], 16384);
    EXPECT_EQ(packed[3], -1);
    float back[4];
    UnpackSnorm16x4(packed, back);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_NEAR(back[i], in[i], 1.0f / 32768.0f) << i;
}
