// Bone matrices, blending, skinning transforms and posed bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/model/tests/ModelTestSupport.h"

class SkeletonTransformTest : public ModelTestBase {};

namespace {

// Points are row vectors multiplied from the left, so the translation sits in row 3.
Geom::Mat4 SkeletonTestTranslation(float x, float y, float z)
{
    Geom::Mat4 m = Geom::Mat4::Identity;
    m.rows[3] = Geom::Vec4(x, y, z, 1.0f);
    return m;
}

// The tolerance holds for each axis by itself, not for the distance.
void ExpectSkeletonPoint(const Geom::Vec3& got, const Geom::Vec3& expected, float tolerance)
{
    EXPECT_NEAR(got.x, expected.x, tolerance);
    EXPECT_NEAR(got.y, expected.y, tolerance);
    EXPECT_NEAR(got.z, expected.z, tolerance);
}

}  // namespace

TEST_F(SkeletonTransformTest, TwoBoneChainSkinningByHand)
{
    ModelFile model;
    ModelBone root;
    root.inverseBind = SkeletonTestTranslation(-1.0f, 0.0f, 0.0f);
    ModelBone child;
    child.parent = 0;
    child.inverseBind = SkeletonTestTranslation(0.0f, -3.0f, 0.0f);
    model.bones.Add(root);
    model.bones.Add(child);
    // The sine and cosine of 45 degrees, half the angle of the child's turn.
    const float half = std::sqrt(0.5f);
    SkeletonTransform pose;
    pose.SetCount(2);
    pose.rotations[0] = Geom::Quat(0.0f, 0.0f, 0.0f, 1.0f);
    pose.translations[0] = Geom::Vec4(1.0f, 0.0f, 0.0f, 1.0f);
    pose.rotations[1] = Geom::Quat(0.0f, 0.0f, half, half);   // 90 degrees about z: x to y
    pose.translations[1] = Geom::Vec4(0.0f, 2.0f, 0.0f, 1.0f);
    // Works in place: the pose goes in with each bone relative to its parent and comes out with
    // skinning transforms, which take a bind-pose point to its posed place.
    model.EvaluateModel(pose);
    // S0 = T(-1) T(1) = identity; S1 = T(0,-3,0) R T(0,2,0) T(1,0,0): R with
    // row 3 (0,-3,0) R + (0,2,0) + (1,0,0) = (3,0,0) + (0,2,0) + (1,0,0).
    ExpectSkeletonPoint(Geom::Vec3(pose.translations[0].x, pose.translations[0].y, pose.translations[0].z),
                        Geom::Vec3(0.0f, 0.0f, 0.0f), 1e-5f);
    // A quaternion and its negative are the same rotation, so only the size is compared.
    EXPECT_NEAR(std::fabs(pose.rotations[0].w), 1.0f, 1e-5f);
    ExpectSkeletonPoint(Geom::Vec3(pose.translations[1].x, pose.translations[1].y, pose.translations[1].z),
                        Geom::Vec3(4.0f, 2.0f, 0.0f), 1e-5f);
    EXPECT_NEAR(std::fabs(pose.rotations[1].z), half, 1e-5f);
    // The w of a translation is the bone's uniform scale.
    EXPECT_NEAR(pose.translations[1].w, 1.0f, 1e-5f);
    Geom::Mat4 skin;
    pose.GetBoneMatrix(1, skin);
    // The inverse bind takes (1,3,0) to (1,0,0), the turn makes it (0,1,0), and adding (0,2,0) and
    // (1,0,0) brings it back to (1,3,0). The second point starts on the joint and so lands at
    // (1,2,0), whatever the turn.
    ExpectSkeletonPoint(skin.TransformPoint(Geom::Vec3(1.0f, 3.0f, 0.0f)), Geom::Vec3(1.0f, 3.0f, 0.0f), 1e-5f);
    ExpectSkeletonPoint(skin.TransformPoint(Geom::Vec3(0.0f, 3.0f, 0.0f)), Geom::Vec3(1.0f, 2.0f, 0.0f), 1e-5f);
}

TEST_F(SkeletonTransformTest, ClampedMatrixRaisesAZeroScale)
{
    SkeletonTransform pose;
    pose.SetCount(1);
    pose.rotations[0] = Geom::Quat(0.0f, 0.0f, 0.0f, 1.0f);
    // A scale of 0 makes the plain matrix collapse every point onto the translation. The clamped
    // one keeps a tiny scale on the axes and leaves the translation alone.
    pose.translations[0] = Geom::Vec4(1.0f, 2.0f, 3.0f, 0.0f);
    Geom::Mat4 plain, clamped;
    pose.GetBoneMatrix(0, plain);
    pose.GetBoneMatrixClamped(0, clamped);
    EXPECT_EQ(plain.rows[0].x, 0.0f);
    EXPECT_FLOAT_EQ(clamped.rows[0].x, 1e-6f);
    EXPECT_FLOAT_EQ(clamped.rows[2].z, 1e-6f);
    EXPECT_EQ(clamped.rows[3].y, 2.0f);
    EXPECT_EQ(clamped.rows[3].w, 1.0f);
}

TEST_F(SkeletonTransformTest, BlendTakesTheShorterArcAndOnlySharedEntries)
{
    const float angle = 20.0f * 3.14159265f / 180.0f;
    SkeletonTransform a;
    a.SetCount(3);
    for (int32_t i = 0; i < 3; ++i) {
        a.rotations[i] = Geom::Quat(0.0f, 0.0f, 0.0f, 1.0f);
        a.translations[i] = Geom::Vec4(float(i), 0.0f, 0.0f, 1.0f);
    }
    SkeletonTransform b;
    b.SetCount(1);
    // Its dot product with the identity is negative, so a blend that didn't flip the sign would go
    // the long way round.
    b.rotations[0] = Geom::Quat(0.0f, 0.0f, -std::sin(angle / 2), -std::cos(angle / 2));   // the same turn, negated
    b.translations[0] = Geom::Vec4(2.0f, 4.0f, 0.0f, 3.0f);
    a.Blend(b, 0.5f);
    const Geom::Quat& q = a.rotations[0];
    const float sign = q.w < 0.0f ? -1.0f : 1.0f;
    // Halfway through a turn of 20 degrees is 10, and a quaternion holds half of that: 5 degrees,
    // or angle / 4. The sign factor accepts either form of the result.
    EXPECT_NEAR(q.z * sign, std::sin(angle / 4), 1e-5f);
    EXPECT_NEAR(q.w * sign, std::cos(angle / 4), 1e-5f);
    // Position and scale blend linearly: (0,0,0) with scale 1 and (2,4,0) with scale 3 meet at
    // (1,2,0) with scale 2.
    EXPECT_FLOAT_EQ(a.translations[0].x, 1.0f);
    EXPECT_FLOAT_EQ(a.translations[0].y, 2.0f);
    EXPECT_FLOAT_EQ(a.translations[0].w, 2.0f);
    EXPECT_EQ(a.translations[2].x, 2.0f);       // beyond the other pose: untouched
    EXPECT_EQ(a.rotations[2].w, 1.0f);
}

TEST_F(SkeletonTransformTest, ComputeBoxPlacesBoneBoxes)
{
    ModelFile model;
    ModelBone bone;
    // The size is a half extent: this box runs from 0 to 2 in x and from -1 to 1 in y and z.
    bone.bounds.size = Geom::Vec3(1.0f, 1.0f, 1.0f);
    bone.bounds.center = Geom::Vec3(1.0f, 0.0f, 0.0f);
    model.bones.Add(bone);
    model.bones.Add(ModelBone{});               // no box: no part of the bounds
    model.header.rootTransform = SkeletonTestTranslation(0.0f, 0.0f, 10.0f);
    SkeletonTransform pose;
    pose.SetCount(2);
    pose.rotations[0] = Geom::Quat(0.0f, 0.0f, 0.0f, 1.0f);
    pose.translations[0] = Geom::Vec4(5.0f, 0.0f, 0.0f, 2.0f);
    pose.rotations[1] = Geom::Quat(0.0f, 0.0f, 0.0f, 1.0f);
    // Far away on purpose: if this bone counted, the maximum would jump to about 100.
    pose.translations[1] = Geom::Vec4(100.0f, 100.0f, 100.0f, 1.0f);
    // In x the box 0 to 2 is scaled to 0 to 4 and moved to 5 to 9. In z it is scaled to -2 to 2,
    // and the root transform, applied last, moves it to 8 to 12.
    pose.ComputeBox(model);
    ExpectSkeletonPoint(pose.bounds.minv, Geom::Vec3(5.0f, -2.0f, 8.0f), 1e-5f);
    ExpectSkeletonPoint(pose.bounds.maxv, Geom::Vec3(9.0f, 2.0f, 12.0f), 1e-5f);

    SkeletonTransform foreign;                  // made for a model of one bone
    foreign.SetCount(1);
    foreign.rotations[0] = Geom::Quat(0.0f, 0.0f, 0.0f, 1.0f);
    foreign.translations[0] = Geom::Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    // One entry against two bones: the counts don't match, so the bounds stay empty.
    foreign.ComputeBox(model);
    EXPECT_TRUE(foreign.bounds.IsEmpty());
    model.EvaluateModel(foreign);
    EXPECT_EQ(foreign.translations[0].x, 0.0f);
}

// A generated skinned model: bones in a tree, each vertex weighted to up to
// four bones, random rotations per keyframe. Every CPU-skinned vertex of every
// keyframe lies inside the bounds ComputeBox gives.
class SkeletonGeneratedTest : public ModelTestBase {
protected:
    // Bone indices are stored in a byte, so boneCount may be at most 256, and it must be at least
    // 1. The random draws follow one another, so adding or moving one changes everything generated
    // after it.
    static void Generate(ModelFile& model, int32_t boneCount, uint32_t seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        model.header.animScale = Geom::Vec4(0.001f, 0.001f, 0.001f, 0.0001f);
        model.header.animOffset = Geom::Vec4(-2.0f, -2.0f, -2.0f, 0.8f);
        std::vector<Geom::Vec3> bindPosition(size_t(boneCount), Geom::Vec3(0.0f, 0.0f, 0.0f));
        for (int32_t b = 0; b < boneCount; ++b) {
            ModelBone bone;
            // A parent is drawn from the lower indices, so it comes before its children and its
            // bind position is already final when they add to it. Bone 0 is the root, which also
            // avoids a remainder by zero.
            bone.parent = int16_t(b == 0 ? -1 : int32_t(rng() % uint32_t(b)));
            bone.restTranslation = Geom::Vec3(unit(rng), unit(rng), unit(rng));
            bindPosition[size_t(b)] = bone.restTranslation;
            if (bone.parent >= 0)
                bindPosition[size_t(b)] = bindPosition[size_t(b)] + bindPosition[size_t(bone.parent)];
            const Geom::Vec3& p = bindPosition[size_t(b)];
            // The bind pose has no rotation or scale, so its inverse is just the negated position.
            bone.inverseBind = SkeletonTestTranslation(-p.x, -p.y, -p.z);
            model.bones.Add(bone);
        }
        std::vector<Geom::Box3> boxes(static_cast<size_t>(boneCount), Geom::Box3());
        for (int32_t v = 0; v < 600; ++v) {
            ModelVertex vertex;
            const Geom::Vec3 anchor = bindPosition[rng() % uint32_t(boneCount)];
            const Geom::Vec3 p = anchor + Geom::Vec3(unit(rng), unit(rng), unit(rng)) * 0.3f;
            vertex.position[0] = p.x;
            vertex.position[1] = p.y;
            vertex.position[2] = p.z;
            const int32_t influences = 1 + int32_t(rng() % 4);
            int32_t left = 255;
            for (int32_t k = 0; k < influences; ++k) {
                // The last influence takes whatever is left, so the weights add up to 255. With
                // three influences, 100 and 40 leave 115. A weight may come out as 0, and the same
                // bone may be drawn twice.
                const int32_t weight = k + 1 == influences ? left : int32_t(rng() % uint32_t(left + 1));
                left -= weight;
                vertex.extra.skin.weights[k] = uint8_t(weight);
                vertex.extra.skin.bones[k] = uint8_t(rng() % uint32_t(boneCount));
                // A zero weight doesn't move the vertex, so it mustn't widen the bone's box
                // either. The box holds bind-pose positions, which the skinning transform then
                // moves as it does the vertices.
                if (weight > 0)
                    boxes[vertex.extra.skin.bones[k]].AddPoint(p);
            }
            model.vertices.Add(vertex);
        }
        for (int32_t b = 0; b < boneCount; ++b) {
            ModelBone& bone = model.bones[b];
            // A bone that moves no vertex keeps its default bounds and so adds nothing to the
            // posed box.
            if (boxes[size_t(b)].IsEmpty())
                continue;
            bone.bounds.center = boxes[size_t(b)].Center();
            // Halved because the bounds store half extents. The small margin gives a bone with a
            // single vertex a box of some size.
            bone.bounds.size = boxes[size_t(b)].Size() * 0.5f + Geom::Vec3(1e-4f, 1e-4f, 1e-4f);
        }
        ModelAnimation animation;
        animation.nameIndex = uint32_t(model.names.Add(Name("dance")));
        animation.keyframeCount = 4;
        animation.length = 3.0f;
        for (int32_t k = 0; k < 4; ++k) {
            ModelKeyframe key;
            key.time = float(k);
            // Taken before the samples are added, so keyframe k starts at k * boneCount.
            key.firstSample = uint32_t(model.samples.count);
            key.sampleCount = uint32_t(boneCount);
            for (int32_t b = 0; b < boneCount; ++b) {
                Geom::Quat q(unit(rng), unit(rng), unit(rng), unit(rng));
                q.Normalize();
                ModelAnimSample sample;
                // The mask frees the low bits of the packed rotation for the bone index.
                sample.packed = (q.Pack() & ~kModelSampleBoneMask) | uint64_t(b);
                for (uint16_t& value : sample.quantised)
                    value = uint16_t(rng() % 4000);
                model.samples.Add(sample);
            }
            model.keyframes.Add(key);
        }
        model.animations.Add(animation);
        // Comes after the names, bones and animation are in, as the tests look the animation up by
        // name.
        model.BuildNameMaps();
    }

    // A skinned vertex is a weighted average of where its bones put it. Each of those places lies
    // in that bone's moved box, so the average lies in the box around them all.
    static void ExpectSkinnedInsideBox(const ModelFile& model)
    {
        for (int32_t k = 0; k < 4; ++k) {
            SkeletonTransform pose;
            // The times are 0.25, 1.25, 2.25 and 3.25; the last is past the animation's length of
            // 3. A failed ASSERT leaves only this function, and the calling test goes on.
            ASSERT_TRUE(model.EvaluateAt(pose, float(k) + 0.25f, Name("dance")));
            // Must run before ComputeBox and GetBoneMatrix, which here need skinning transforms
            // rather than transforms relative to the parent.
            model.EvaluateModel(pose);
            pose.ComputeBox(model);
            ASSERT_FALSE(pose.bounds.IsEmpty());
            for (const ModelVertex& vertex : model.vertices) {
                const Geom::Vec3 p(vertex.position[0], vertex.position[1], vertex.position[2]);
                Geom::Vec3 posed(0.0f, 0.0f, 0.0f);
                for (int32_t i = 0; i < 4; ++i) {
                    if (vertex.extra.skin.weights[i] == 0)
                        continue;
                    Geom::Mat4 skin;
                    pose.GetBoneMatrix(vertex.extra.skin.bones[i], skin);
                    posed = posed + skin.TransformPoint(p) * (float(vertex.extra.skin.weights[i]) / 255.0f);
                }
                // ComputeBox includes the root transform, so the skinned point needs it too before
                // the two can be compared.
                EXPECT_TRUE(pose.bounds.ContainsPoint(model.header.rootTransform.TransformPoint(posed), 1e-3f))
                    << "keyframe " << k;
            }
        }
    }
};

TEST_F(SkeletonGeneratedTest, SkinnedVerticesStayInsideTheBox)
{
    ModelFile model;
    // A large skeleton whose indices still fit in a byte.
    Generate(model, 200, 11);
    ExpectSkinnedInsideBox(model);
}

TEST_F(SkeletonGeneratedTest, HundredBonesPassTheInlineEntries)
{
    ModelFile model;
    Generate(model, 100, 5);
    ExpectSkinnedInsideBox(model);
    SkeletonTransform pose;
    ASSERT_TRUE(model.EvaluateAt(pose, 0.5f, Name("dance")));
    EXPECT_EQ(pose.Count(), 100);
    // A hundred entries are more than the pose keeps inline, so the rotations must have moved to
    // separate storage.
    EXPECT_FALSE(pose.rotations.IsInline());
}
