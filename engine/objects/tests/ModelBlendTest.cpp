// The model actor's animation blending, bone queries and overrides, and
// its instance hash.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "core/containers/Hash.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/tests/ModelActorWorld.h"

namespace {

using Engine::Model;
using ModelActorFixtures::MakeSkinnedModel;

// The skinning transforms of one animation at one time, or of the first
// blended by t towards the second.
SkeletonTransform ExpectedPose(const ModelFile& model, const char* anim, float time, const char* other = nullptr,
                               float otherTime = 0.0f, float t = 0.0f)
{
    // Blending comes before EvaluateModel because it mixes the transforms each animation gives its
    // bones. EvaluateModel then turns that one mixed pose into the skinning transforms the actor
    // holds.
    SkeletonTransform pose;
    model.EvaluateAt(pose, time, Name(anim));
    if (other) {
        SkeletonTransform second;
        model.EvaluateAt(second, otherTime, Name(other));
        pose.Blend(second, t);
    }
    model.EvaluateModel(pose);
    return pose;
}

// Compares exactly, so the expected pose must come from the same arithmetic as the actual one. The
// count is asserted first to keep the indexing in range; a failed assert leaves only this helper,
// and the calling test goes on.
void ExpectSamePose(const SkeletonTransform& actual, const SkeletonTransform& expected)
{
    ASSERT_EQ(actual.Count(), expected.Count());
    for (int32_t i = 0; i < actual.Count(); ++i) {
        EXPECT_EQ(actual.rotations[i], expected.rotations[i]) << "bone " << i;
        EXPECT_EQ(actual.translations[i], expected.translations[i]) << "bone " << i;
    }
}

void ExpectVecNear(const Geom::Vec3& actual, const Geom::Vec3& expected)
{
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "component " << i;
}

// Gives every test a loaded skinned actor with no blend entries yet. The definition must exist
// before Tick, which looks up the model by name, and a step of 0 loads it without moving any
// clock.
class ModelBlendTest : public ModelActorTestBase {
protected:
    void SetUp() override
    {
        ModelActorTestBase::SetUp();
        world->Define("walker", MakeSkinnedModel());
        actor = Make<Model>("Engine::Model");
        // Off the origin, so that a bone position left in model space cannot pass for a world
        // space one.
        actor->origin = Geom::Vec3(5.0f, 0.0f, 0.0f);
        actor->modelName = String("walker");
        actor->Tick(0.0f);
        actor->UpdateRenderTransform();
    }
    const Model::AnimBlendInfo& Entry(int32_t i) const { return actor->blendInfo[i]; }
    const ModelFile& File() const { return *actor->model.Get(); }

    Model* actor = nullptr;
};

TEST_F(ModelBlendTest, TheFirstTweenIsFullyWeightedAtOnce)
{
    actor->TweenTo(Name("wave"), 3.0f, false);
    ASSERT_EQ(actor->blendInfo.count, 1);
    EXPECT_EQ(Entry(0).animWeight, 1.0f);
    EXPECT_EQ(Entry(0).targetWeight, 1.0f);
    EXPECT_EQ(Entry(0).targetFadeSpeed, 3.0f);
    // -1 marks an entry without a clock of its own: it follows the actor's animAlpha.
    EXPECT_EQ(Entry(0).localAnimAlpha, -1.0f);
}

TEST_F(ModelBlendTest, ASecondNewAnimationTakesHalfTheBlendAtOnceAndTheFirstFadesOut)
{
    // Puts the shared clock at 0.5 s, which "wave" will follow, while the one-shot "jump" starts
    // at 0 on its own clock.
    actor->animAlpha = 0.5f;
    actor->TweenTo(Name("wave"), 4.0f, false);
    actor->TweenTo(Name("jump"), 4.0f, false);
    ASSERT_EQ(actor->blendInfo.count, 2);
    EXPECT_EQ(Entry(1).animWeight, 1.0f);
    EXPECT_EQ(Entry(0).targetWeight, 0.0f);

    actor->TickAsync(0.0f);                               // equal weights: halfway
    ExpectSamePose(actor->pose, ExpectedPose(File(), "wave", 0.5f, "jump", 0.0f, 0.5f));
    // At 0.5 s "wave" has its root at x 0.5 and "jump" keeps it at x 0; weights of 1 and 1 give t
    // = 0.5, hence 0.25.
    EXPECT_NEAR(actor->pose.translations[0].x, 0.25f, 1e-5f);   // the root halfway along its slide

    actor->TickAsync(0.1f);
    EXPECT_FLOAT_EQ(Entry(0).animWeight, 0.6f);          // 1 + clamp(4 x 0.1) x (0 - 1)
    EXPECT_EQ(Entry(1).animWeight, 1.0f);
    // Each step covers 0.4 of the gap that is left, not of the whole fade: 0.6 + 0.4 x (0 - 0.6) =
    // 0.36.
    actor->TickAsync(0.1f);
    EXPECT_FLOAT_EQ(Entry(0).animWeight, 0.36f);

    // "wave" still has its entry, so the tween turns that one around instead of adding a third,
    // and "jump" becomes the one that fades out. The next step gives 0.36 + 0.4 x (1 - 0.36) =
    // 0.616.
    actor->TweenTo(Name("wave"), 4.0f, false);           // back: from where it stands
    EXPECT_FLOAT_EQ(Entry(0).animWeight, 0.36f);
    EXPECT_EQ(Entry(0).targetWeight, 1.0f);
    EXPECT_EQ(Entry(1).targetWeight, 0.0f);
    actor->TickAsync(0.1f);
    EXPECT_FLOAT_EQ(Entry(0).animWeight, 0.36f + 0.4f * 0.64f);
    EXPECT_EQ(actor->blendInfo.count, 2);                // entries are never removed
}

TEST_F(ModelBlendTest, AOneShotAnimationRestartsFromZeroEvenWithoutRestart)
{
    actor->TweenTo(Name("jump"), 8.0f, false);
    EXPECT_EQ(Entry(0).localAnimAlpha, 0.0f);
    actor->TickAsync(0.1f);
    // An entry's own clock runs at twice the step: 2 x 0.1 = 0.2.
    EXPECT_FLOAT_EQ(Entry(0).localAnimAlpha, 0.2f);
    actor->TweenTo(Name("jump"), 8.0f, false);
    EXPECT_EQ(Entry(0).localAnimAlpha, 0.0f);
}

TEST_F(ModelBlendTest, ALoopingAnimationFollowsTheSharedClockOrItsOwnTwiceAsFast)
{
    actor->TweenTo(Name("wave"), 8.0f, true);            // restart: its own clock from 0
    EXPECT_EQ(Entry(0).localAnimAlpha, 0.0f);
    actor->TickAsync(0.25f);
    EXPECT_EQ(Entry(0).localAnimAlpha, 0.5f);            // 2 x s per tick, as the shared clock gets s
    EXPECT_EQ(actor->animAlpha, 0.25f);
    EXPECT_EQ(actor->GetAnimPosNormalized(Name("wave")), 0.5f);
    // Asking for a restart only starts a clock for an entry that has none; it does not rewind one
    // already running.
    actor->TweenTo(Name("wave"), 8.0f, true);            // a running clock keeps its value
    EXPECT_EQ(Entry(0).localAnimAlpha, 0.5f);

    // Without restart the looping entry gives up its own clock and goes back to the shared one,
    // which kept advancing meanwhile and stands at 0.25.
    actor->TweenTo(Name("wave"), 8.0f, false);
    EXPECT_EQ(Entry(0).localAnimAlpha, -1.0f);
    actor->TickAsync(0.5f);
    EXPECT_EQ(actor->GetAnimPosNormalized(Name("wave")), actor->animAlpha);
    EXPECT_EQ(actor->animAlpha, 0.75f);                  // seconds, not divided by the length
    // The pose is taken before the clock advances: this tick shows "wave" at 0.25, the value the
    // last tick left, although animAlpha already reads 0.75.
    ExpectSamePose(actor->pose, ExpectedPose(File(), "wave", 0.25f));
}

TEST_F(ModelBlendTest, APositionIsMinusOneForAnAnimationFadingOutOrNeverPlayed)
{
    actor->TweenTo(Name("wave"), 8.0f, false);
    actor->TweenTo(Name("jump"), 8.0f, false);
    // The second tween set the target weight of "wave" to 0, which is enough for -1 even though no
    // tick has lowered its weight yet.
    EXPECT_EQ(actor->GetAnimPosNormalized(Name("wave")), -1.0f);
    EXPECT_EQ(actor->GetAnimPosNormalized(Name("jump")), 0.0f);
    EXPECT_EQ(actor->GetAnimPosNormalized(Name("swim")), -1.0f);
}

TEST_F(ModelBlendTest, AWeightOfExactlyTheThresholdCountsAsZero)
{
    // At 0.5 s "wave" holds the root at x 0.5 and "jump" at x 0, so any share of "wave" left in
    // the blend would shift the pose.
    actor->animAlpha = 0.5f;
    actor->TweenTo(Name("wave"), 0.0f, false);
    actor->TweenTo(Name("jump"), 0.0f, false);
    // Weight and target are both put on the threshold, and the fade speed is 0, so easing cannot
    // move the weight; only the inclusive comparison can turn it into 0.
    actor->blendInfo[0].animWeight = Model::kMinBlendWeight;
    actor->blendInfo[0].targetWeight = Model::kMinBlendWeight;
    actor->TickAsync(0.0f);
    EXPECT_EQ(Entry(0).animWeight, 0.0f);
    ExpectSamePose(actor->pose, ExpectedPose(File(), "jump", 0.0f));
}

TEST_F(ModelBlendTest, TheSpeedEasesTowardsItsTargetAndScalesTheClocks)
{
    actor->SetAnimSpeed(3.0f, 4.0f);
    actor->TweenTo(Name("wave"), 8.0f, true);
    // The speed is eased first and the clocks use the new value in the same tick: 0.1 x 1.8 = 0.18
    // for the shared clock, and twice that, 0.36, for the entry's own.
    actor->TickAsync(0.1f);
    EXPECT_FLOAT_EQ(actor->animSpeed, 1.8f);              // 1 + clamp(4 x 0.1) x (3 - 1)
    EXPECT_FLOAT_EQ(actor->animAlpha, 0.18f);
    EXPECT_FLOAT_EQ(Entry(0).localAnimAlpha, 0.36f);
}

// Scripts may ask for an instant fade with an endless speed: a step of no
// time (a paused or loading frame) leaves weights and speed alone, and the
// next real step completes the fade.
TEST_F(ModelBlendTest, AnEndlessFadeSpeedWaitsForTimeToPassThenFadesAtOnce)
{
    const float endless = std::numeric_limits<float>::infinity();
    actor->SetAnimSpeed(2.0f, endless);
    actor->TweenTo(Name("wave"), endless, false);
    actor->TweenTo(Name("jump"), endless, false);
    // Infinity times 0 is not a number, and it would spread into the weights, the speed and the
    // pose if a step of no time were multiplied out.
    actor->TickAsync(0.0f);
    EXPECT_EQ(Entry(0).animWeight, 1.0f);
    EXPECT_EQ(Entry(1).animWeight, 1.0f);
    EXPECT_EQ(actor->animSpeed, 1.0f);
    ExpectSamePose(actor->pose, ExpectedPose(File(), "wave", 0.0f, "jump", 0.0f, 0.5f));

    // Infinity times 0.1 is still infinite and clamps to 1, so the whole gap closes in one step.
    actor->TickAsync(0.1f);
    EXPECT_EQ(Entry(0).animWeight, 0.0f);
    EXPECT_EQ(Entry(1).animWeight, 1.0f);
    EXPECT_EQ(actor->animSpeed, 2.0f);
}

TEST_F(ModelBlendTest, BoneQueriesReadThePoseInWorldSpace)
{
    actor->TweenTo(Name("wave"), 8.0f, false);
    // The queries read the stored pose, so a tick has to fill it first. At time 0 the hand is two
    // units above the root, which the actor's origin moves to (5, 2, 0).
    actor->TickAsync(0.0f);
    EXPECT_EQ(actor->FindBoneIndex(Name("hand")), 2);
    EXPECT_EQ(actor->FindBoneIndex(Name("tail")), -1);
    ExpectVecNear(actor->GetBonePosWorldspace(Name("hand")), Geom::Vec3(5.0f, 2.0f, 0.0f));
    // Turned a quarter about the bone's own z axis.
    ExpectVecNear(actor->GetBoneDirWorldspace(Name("hand")), Geom::Vec3(0.0f, 1.0f, 0.0f));

    // An unknown bone falls back to the actor's own transform, with the same quarter turn a found
    // bone gets: its x axis points along +y.
    const Geom::Mat4 missing = actor->GetBoneMatWorldspace(Name("tail"));
    ExpectVecNear(missing.GetTranslation(), Geom::Vec3(5.0f, 0.0f, 0.0f));
    ExpectVecNear(missing.rows[0].Xyz(), Geom::Vec3(0.0f, 1.0f, 0.0f));
    ExpectVecNear(missing.rows[2].Xyz(), Geom::Vec3(0.0f, 0.0f, 1.0f));

    auto* bare = Make<Model>("Engine::Model");
    bare->origin = Geom::Vec3(1.0f, 2.0f, 3.0f);
    bare->UpdateRenderTransform();
    EXPECT_EQ(bare->GetBoneMatWorldspace(Name("hand")), bare->localToWorld);   // no model: not turned
    EXPECT_EQ(bare->FindBoneIndex(Name("hand")), -1);
}

TEST_F(ModelBlendTest, TheDirectionOfADegenerateBoneMatrixIsZero)
{
    // A zero scale shrinks the matrix axes to no length, so there is no direction to normalise;
    // the answer has to be a plain zero vector, not a division by zero.
    actor->scale = 0.0f;
    actor->UpdateRenderTransform();
    actor->TweenTo(Name("wave"), 8.0f, false);
    actor->TickAsync(0.0f);
    EXPECT_EQ(actor->GetBoneDirWorldspace(Name("arm")), Geom::Vec3(0.0f, 0.0f, 0.0f));
}

TEST_F(ModelBlendTest, ABoneOverrideIsStoredOncePerBoneAndMovesThePose)
{
    // The model has no such bone, so nothing is stored.
    actor->AddBoneLocalTransform(Name("tail"), Geom::Mat4::Identity);
    EXPECT_EQ(actor->boneTransforms.count, 0);

    Geom::Mat4 shift = Geom::Mat4::Identity;
    shift.SetTranslation(Geom::Vec3(0.0f, 0.0f, 9.0f));
    actor->AddBoneLocalTransform(Name("hand"), shift);
    shift.SetTranslation(Geom::Vec3(1.0f, 0.0f, 0.0f));
    // The second override replaces the first instead of adding to it, so the z shift of 9 must
    // show up neither in the stored matrix nor in the final position.
    actor->AddBoneLocalTransform(Name("hand"), shift);
    ASSERT_EQ(actor->boneTransforms.count, 1);
    EXPECT_EQ(actor->boneTransforms[0].bone, 2);
    EXPECT_EQ(actor->boneTransforms[0].mat, shift);

    actor->TweenTo(Name("wave"), 8.0f, false);
    actor->TickAsync(0.0f);
    ExpectVecNear(actor->GetBonePosWorldspace(Name("hand")), Geom::Vec3(6.0f, 2.0f, 0.0f));
}

TEST_F(ModelBlendTest, ABoneOverrideIsTakenIntoTheRootTransformsFrame)
{
    // A pure rotation, so its transpose is also its inverse. The stored matrix is the shift seen
    // through that rotation: a move of 1 along z becomes a move of 1 along the y axis.
    const Geom::Mat4 root =
        Geom::Mat4::Compose(Geom::Quat::FromAxisAngle(90.0f, Geom::Vec3(1.0f, 0.0f, 0.0f)), Geom::Vec3(0.0f, 0.0f, 0.0f),
                            Geom::Vec3(1.0f, 1.0f, 1.0f));
    world->Define("rotated", MakeSkinnedModel(root));
    Model* rotated = Show("rotated");
    Geom::Mat4 shift = Geom::Mat4::Identity;
    shift.SetTranslation(Geom::Vec3(0.0f, 0.0f, 1.0f));
    rotated->AddBoneLocalTransform(Name("arm"), shift);
    ASSERT_EQ(rotated->boneTransforms.count, 1);
    EXPECT_EQ(rotated->boneTransforms[0].mat, root.Transposed() * shift * root);
}

// Asynchronous ticks run one job per model: poses from the workers' own
// temporary storage equal a serial run's.
TEST_F(ModelBlendTest, ModelsTickedOnJobWorkersMatchASerialRun)
{
    constexpr int32_t kModels = 32;
    // Set before the workers start, as they read it while probing; non-zero values let the light
    // sample comparison below tell a stored answer from an untouched one.
    world->lightmapAnswer[2] = 1.0f;
    world->lightmapAnswer[5] = 0.5f;
    auto makeModels = [this] {
        std::vector<Model*> models;
        for (int32_t i = 0; i < kModels; ++i) {
            Model* model = Show("walker");
            model->origin = Geom::Vec3(float(i), 0.0f, 0.0f);
            // Neighbouring models start at different times, so a pose worked out in storage shared
            // between two jobs would differ from its serial twin.
            model->animAlpha = 0.1f * float(i);
            model->TweenTo(Name("wave"), 2.0f, false);
            model->TweenTo(Name("jump"), 2.0f, i % 2 == 0);
            models.push_back(model);
        }
        return models;
    };
    std::vector<Model*> serial = makeModels();
    std::vector<Model*> parallel = makeModels();
    JobSystem::Global()->Start(4);
    for (int32_t tick = 0; tick < 20; ++tick) {
        for (Model* model : serial)
            model->TickAsync(0.05f);
        // Each model belongs to one index, so no two jobs touch the same actor. The test counts on
        // the call returning after its last body, since the next round ticks the same models
        // again.
        JobSystem::ParallelFor(
            JobSystem::IndexBody::FromLambda([&](int32_t i, int32_t) { parallel[size_t(i)]->TickAsync(0.05f); }),
            kModels, 1);
    }
    // The job system is global and outlives this test, so the setting of 4 would otherwise carry
    // over to later ones.
    JobSystem::Global()->Start(1);
    for (int32_t i = 0; i < kModels; ++i) {
        SCOPED_TRACE(i);
        ExpectSamePose(parallel[size_t(i)]->pose, serial[size_t(i)]->pose);
        EXPECT_EQ(parallel[size_t(i)]->renderInfo.localBox, serial[size_t(i)]->renderInfo.localBox);
        EXPECT_EQ(parallel[size_t(i)]->lightSample[5], serial[size_t(i)]->lightSample[5]);
    }
    // One probe per model and asynchronous tick: 2 x 32 x 20 = 1280. The Tick that loads a model
    // adds none.
    EXPECT_EQ(world->probes.size(), size_t(2 * kModels * 20));
}

TEST_F(ModelBlendTest, TheInstanceHashFollowsItsFormula)
{
    actor->modelMaterialOverride = String("gold");
    actor->renderInfo.lightmapIndex = 3;
    actor->modelRenderFlags = 0x11;
    // Only the low 32 bits of the model's address enter the hash, so it changes from run to run
    // and has to be computed here, not written as a constant.
    const uint32_t reference = uint32_t(reinterpret_cast<uintptr_t>(actor->model.Get()));
    uint32_t h = HashBytes(&reference, 4);
    // Each step rotates and multiplies the hash so far before mixing in the next value, so the
    // order matters: model, material override, lightmap index, render flags.
    h = String("gold").Hash() ^ (std::rotl(h, 23) * 7u);
    h = HashInt(3u) ^ (std::rotl(h, 23) * 7u);
    h = HashInt(0x11u) ^ (std::rotl(h, 23) * 7u);
    EXPECT_EQ(actor->GetInstanceHash(), h);
    // One changed flag bit must give another hash at the next call, with no tick between, so a
    // value kept from the first call would fail.
    actor->modelRenderFlags = 0x10;
    EXPECT_NE(actor->GetInstanceHash(), h);
}

}  // namespace
