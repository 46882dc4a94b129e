// Sampling animations into poses, the wrap and clamp of times, and the
// thinning of keyframes.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/model/tests/ModelTestSupport.h"

// Checks how ModelFile turns keyframed samples into a pose, using small models built in memory.
// AddAnimation appends keyframes and samples to the model's shared arrays, MakeModel assembles
// five animations with it, and the tests evaluate them by name at chosen times. Translations are
// stored as integers that the header's animScale and animOffset decode, so the expected numbers
// follow from the key times and x values. BuildNameMaps has to run after the animations are added
// and before one is looked up by name. The last two tests cover the thinning of keys and the
// decoding of a single sample.
class ModelAnimationTest : public ModelTestBase {
protected:
    // Translations quantise in steps of 0.01 from 0; rotations identity.
    static ModelAnimSample Sample(uint32_t bone, float tx)
    {
        ModelAnimSample sample;
        // The bone index shares the packed word with the rotation, so its bits are cleared before
        // bone goes in.
        sample.packed = (Geom::Quat(0.0f, 0.0f, 0.0f, 1.0f).Pack() & ~kModelSampleBoneMask) | bone;
        // Stored unsigned, so x = 3 becomes 300. A negative x would wrap around, which is why the
        // keys stay at 0 or above.
        sample.quantised[0] = uint16_t(std::lround(tx * 100.0f));
        sample.quantised[3] = 100;              // scale 1
        return sample;
    }

    // One animation over bone 0 (and bone 1 in key b's samples when given).
    static void AddAnimation(ModelFile& model, const char* name, bool looping, float length, float startOffset,
                             std::initializer_list<std::pair<float, float>> keys)
    {
        ModelAnimation animation;
        animation.nameIndex = uint32_t(model.names.Add(Name(name)));
        animation.flags = looping ? kModelAnimationLooping : 0;
        // Taken before the loop adds the keys; read afterwards it would point past them.
        // firstSample below relies on the same order.
        animation.firstKeyframe = uint32_t(model.keyframes.count);
        animation.keyframeCount = uint32_t(keys.size());
        animation.length = length;
        animation.startOffset = startOffset;
        for (const auto& [time, tx] : keys) {
            ModelKeyframe key;
            key.time = time;
            key.firstSample = uint32_t(model.samples.count);
            key.sampleCount = 1;
            key.bounds = Geom::Box3(Geom::Vec3(tx, 0.0f, 0.0f), Geom::Vec3(tx, 1.0f, 1.0f));
            model.samples.Add(Sample(0, tx));
            model.keyframes.Add(key);
        }
        model.animations.Add(animation);
    }

    static void MakeModel(ModelFile& model)
    {
        model.header.animScale = Geom::Vec4(0.01f, 0.01f, 0.01f, 0.01f);
        model.header.animOffset = Geom::Vec4(0.0f, 0.0f, 0.0f, 0.0f);
        ModelBone bone;
        bone.restTranslation = Geom::Vec3(0.0f, 5.0f, 0.0f);
        model.bones.Add(bone);
        model.names.Add(Name("bone"));
        // The last key is at 1 but the length is 2, so the second half of the loop blends from key
        // 1 back to key 0.
        AddAnimation(model, "loop", true, 2.0f, 0.0f, {{0.0f, 0.0f}, {1.0f, 1.0f}});
        AddAnimation(model, "offset", true, 2.0f, 0.25f, {{0.0f, 0.0f}, {1.0f, 1.0f}});
        // The first key is at 0.5, which leaves room for a time before any key.
        AddAnimation(model, "clip", false, 1.5f, 0.0f, {{0.5f, 1.0f}, {1.5f, 3.0f}});
        AddAnimation(model, "idle", true, 0.0f, 0.0f, {{0.0f, 4.0f}});
        // Without keys, firstKeyframe is merely the end of the array, so Evaluate has to refuse
        // before it reads a key.
        AddAnimation(model, "empty", true, 1.0f, 0.0f, {});
        model.BuildNameMaps();
    }
};

TEST_F(ModelAnimationTest, TimesWrapClampAndInterpolate)
{
    ModelFile model;
    MakeModel(model);
    struct Case {
        const char* animation;
        float time;
        float usedTime;                          // written back
        float tx;
    };
    // For "offset", 5 wraps to 1 and the offset makes it 1.25, a quarter of the way from key 1
    // back to key 0, hence x = 0.75. For "clip" at 0 the fraction is (0 - 0.5) / (1.5 - 0.5) =
    // -0.5, and 1 - 0.5 * (3 - 1) = 0: times before the first key extrapolate, while times past
    // the last key hold it.
    const Case cases[] = {
        {"loop", 5.0f, 1.0f, 1.0f},              // fmod
        {"loop", -0.5f, 1.5f, 0.5f},             // negative wraps up, then across the wrap to key 0
        {"loop", 1.5f, 1.5f, 0.5f},              // between the last key and the length
        {"loop", 0.25f, 0.25f, 0.25f},
        {"offset", 5.0f, 1.25f, 0.75f},          // wrapped, then the start offset added
        {"clip", 3.0f, 3.0f, 3.0f},              // past the last key: that key, fraction 0
        {"clip", 0.0f, 0.0f, 0.0f},              // before the first key: fraction -0.5
        {"clip", 1.0f, 1.0f, 2.0f},
        {"idle", 3.7f, 0.0f, 4.0f},              // length 0: no fmod by 0
    };
    for (const Case& c : cases) {
        SkeletonTransform pose;
        // A copy, because Evaluate writes the time it used back into its argument.
        float time = c.time;
        ASSERT_TRUE(model.Evaluate(pose, time, Name(c.animation))) << c.animation << " " << c.time;
        EXPECT_FLOAT_EQ(time, c.usedTime) << c.animation << " " << c.time;
        ASSERT_EQ(pose.Count(), 1);
        EXPECT_NEAR(pose.translations[0].x, c.tx, 1e-5f) << c.animation << " " << c.time;
        EXPECT_FALSE(std::isnan(pose.translations[0].x));
        // w carries the scale; both keys store 100, so it must stay 1 at any fraction, the
        // negative one included.
        EXPECT_NEAR(pose.translations[0].w, 1.0f, 1e-6f);
        EXPECT_FALSE(pose.bounds.IsEmpty());
    }
}

TEST_F(ModelAnimationTest, UnknownOrEmptyAnimationLeavesTheArrays)
{
    ModelFile model;
    MakeModel(model);
    for (const char* name : {"missing", "empty"}) {
        SkeletonTransform pose;
        // Three entries for a model of one bone, so that a resize by the failing call would show.
        pose.SetCount(3);
        pose.translations[2] = Geom::Vec4(7.0f, 8.0f, 9.0f, 1.0f);
        pose.bounds = Geom::Box3(Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(1.0f, 1.0f, 1.0f));
        float time = 0.5f;
        EXPECT_FALSE(model.Evaluate(pose, time, Name(name))) << name;
        // The bounds are the one thing a failed call changes: they are emptied, while arrays and
        // time stay.
        EXPECT_TRUE(pose.bounds.IsEmpty()) << name;
        EXPECT_EQ(pose.Count(), 3) << name;
        EXPECT_EQ(pose.translations[2].y, 8.0f) << name;
        EXPECT_EQ(time, 0.5f) << name;
    }
}

TEST_F(ModelAnimationTest, EvaluateAtKeepsTheCallersTime)
{
    ModelFile model;
    MakeModel(model);
    SkeletonTransform pose;
    const float time = 5.0f;
    // The time is const here; the result must match that of Evaluate for the same animation and
    // time.
    ASSERT_TRUE(model.EvaluateAt(pose, time, Name("offset")));
    EXPECT_NEAR(pose.translations[0].x, 0.75f, 1e-5f);
}

TEST_F(ModelAnimationTest, BoneWithoutSampleBlendsFromRest)
{
    ModelFile model;
    model.header.animScale = Geom::Vec4(0.01f, 0.01f, 0.01f, 0.01f);
    ModelBone first;
    first.restTranslation = Geom::Vec3(0.0f, 5.0f, 0.0f);
    ModelBone second;
    second.parent = 0;
    second.restTranslation = Geom::Vec3(2.0f, 0.0f, 0.0f);
    model.bones.Add(first);
    model.bones.Add(second);
    AddAnimation(model, "loop", true, 2.0f, 0.0f, {{0.0f, 0.0f}, {1.0f, 1.0f}});
    // Key 1 also moves bone 1 to x = 4; key 0 leaves it at rest.
    model.samples.Add(Sample(1, 4.0f));
    // The samples of a key lie side by side from firstSample. Appending one works because key 1 is
    // the last key: its samples are now 1 and 2.
    model.keyframes[1].sampleCount = 2;
    model.BuildNameMaps();
    SkeletonTransform pose;
    ASSERT_TRUE(model.EvaluateAt(pose, 0.5f, Name("loop")));
    ASSERT_EQ(pose.Count(), 2);
    // Bone 0 stands at x = 0.5 by then, and that is not in the 3, so pose translations are
    // relative to the parent.
    EXPECT_NEAR(pose.translations[1].x, 3.0f, 1e-5f);   // rest 2 halfway to 4
    EXPECT_NEAR(pose.translations[1].w, 1.0f, 1e-5f);
    EXPECT_NEAR(pose.translations[0].y, 0.0f, 1e-5f);   // sampled: the sample's y, not the rest's 5
}

TEST_F(ModelAnimationTest, ReduceKeyframesOfALinearMotion)
{
    ModelFile model;
    model.header.animScale = Geom::Vec4(0.01f, 0.01f, 0.01f, 0.01f);
    model.bones.Add(ModelBone{});
    AddAnimation(model, "walk", false, 2.0f, 0.0f, {{0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 2.0f}});
    AddAnimation(model, "bend", false, 2.0f, 0.0f, {{0.0f, 0.0f}, {1.0f, 3.0f}, {2.0f, 0.0f}});
    // The middle key of "walk" lies on the line from 0 to 2 and goes. In "bend" the line would
    // give 0 where the key has 3, so it stays. The result is the number of keys removed.
    EXPECT_EQ(model.ReduceKeyframes(1e-3f, 0.9999f, 1e-3f), 1);
    ASSERT_EQ(model.animations.count, 2);
    EXPECT_EQ(model.animations[0].keyframeCount, 2u);
    // Moved down from 3, since one key before it is gone; the sample indexes have to be adjusted
    // in the same way.
    EXPECT_EQ(model.animations[1].firstKeyframe, 2u);
    EXPECT_EQ(model.animations[1].keyframeCount, 3u);
    EXPECT_EQ(model.keyframes.count, 5);
    EXPECT_EQ(model.samples.count, 5);
    EXPECT_EQ(model.keyframes[1].time, 2.0f);
    EXPECT_EQ(model.samples[int32_t(model.keyframes[1].firstSample)].quantised[0], 200);
    EXPECT_EQ(model.samples[int32_t(model.keyframes[3].firstSample)].quantised[0], 300);
}

TEST_F(ModelAnimationTest, SampleDecodesEveryOmittedComponent)
{
    ModelFile model;
    model.header.animScale = Geom::Vec4(0.5f, 0.25f, 2.0f, 0.125f);
    model.header.animOffset = Geom::Vec4(-1.0f, 1.0f, 3.0f, 0.5f);
    // Quaternion k has its largest component, by magnitude, at index k, once with a negative sign,
    // so each of the four can be the one left out.
    const Geom::Quat quats[4] = {{0.8f, 0.36f, -0.48f, 0.0f},
                                 {0.1f, -0.9f, 0.3f, 0.3f},
                                 {-0.2f, 0.2f, 0.9f, -0.32f},
                                 {0.3f, -0.1f, 0.2f, 0.9f}};
    for (int32_t k = 0; k < 4; ++k) {
        Geom::Quat q = quats[k];
        // The omitted component is recovered from unit length, so the input must be normalised.
        q.Normalize();
        ModelAnimSample sample;
        sample.packed = (q.Pack() & ~kModelSampleBoneMask) | 7;
        // The top two bits name the omitted component.
        ASSERT_EQ(int32_t(sample.packed >> 62), k);
        sample.quantised[0] = 10;
        sample.quantised[1] = 20;
        sample.quantised[2] = 30;
        sample.quantised[3] = 40;
        Geom::Quat rotation;
        Geom::Vec4 translation;
        model.DecodeSample(sample, rotation, translation);
        // q and -q are the same rotation and the decoder may return either, so signs are aligned
        // on component k.
        const float sign = (rotation[k] * q[k] < 0.0f) ? -1.0f : 1.0f;
        for (int32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(rotation[c] * sign, q[c], 2e-5f) << k << " " << c;
        EXPECT_EQ(sample.Bone(), 7u);
        // Decoded as quantised * scale + offset: 10 * 0.5 - 1 = 4, and 40 * 0.125 + 0.5 = 5.5 for
        // w.
        EXPECT_FLOAT_EQ(translation.x, 4.0f);
        EXPECT_FLOAT_EQ(translation.y, 6.0f);
        EXPECT_FLOAT_EQ(translation.z, 63.0f);
        EXPECT_FLOAT_EQ(translation.w, 5.5f);
    }
}
