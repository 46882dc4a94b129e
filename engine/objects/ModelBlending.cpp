// Engine::Model's animation: the blend list that scripts drive with TweenTo
// and the skinning that turns it into the pose every asynchronous tick.
#include <algorithm>

#include "core/containers/TempArray.h"
#include "core/system/Profiler.h"
#include "engine/model/ModelFile.h"
#include "engine/objects/Model.h"

namespace Engine {

// Finds or adds the entry, picks its clock, then retargets the whole list. Entries are reused by
// name, so tweening back to an earlier animation resumes from the weight it still has.
void Model::TweenTo(Name anim, float fadeSpeed, bool restart)
{
    int32_t index = 0;
    while (index < blendInfo.count && !(blendInfo[index].animName == anim))
        ++index;
    if (index == blendInfo.count)
        blendInfo.Add(AnimBlendInfo());
    AnimBlendInfo& entry = blendInfo[index];
    entry.animName = anim;
    if (blendInfo.count == 1)
        entry.animWeight = 1.0f;
    // Without a model, or if it lacks the animation, a one-shot cannot be told from a looping one,
    // and restart alone decides the clock.
    const ModelAnimation* animation = model ? model->FindAnimation(anim) : nullptr;
    if (animation && !animation->IsLooping())
        entry.localAnimAlpha = 0.0f;
    else if (!restart)
        entry.localAnimAlpha = -1.0f;
    else if (entry.localAnimAlpha < 0.0f)
        entry.localAnimAlpha = 0.0f;
    // The new speed also replaces that of fades already under way.
    for (AnimBlendInfo& other : blendInfo) {
        other.targetFadeSpeed = fadeSpeed;
        other.targetWeight = &other == &entry ? 1.0f : 0.0f;
    }
}

// Sets only the goal; animSpeed itself, which Skin reads, is not touched here.
void Model::SetAnimSpeed(float speed, float fadeSpeed)
{
    targetAnimSpeed = speed;
    targetAnimFadeSpeed = fadeSpeed;
}

float Model::GetAnimPosNormalized(Name anim) const
{
    for (const AnimBlendInfo& entry : blendInfo) {
        if (!(entry.animName == anim))
            continue;
        if (entry.targetWeight <= 0.0f)
            return -1.0f;
        return entry.localAnimAlpha >= 0.0f ? entry.localAnimAlpha : animAlpha;
    }
    return -1.0f;
}

// At rate 8, 0.05 s gives 0.4 of the remaining distance, and 0.5 s gives 4, held to 1, so a long
// frame lands on the target without overshooting.
float Model::FadeStep(float rate, float seconds)
{
    const float step = rate * seconds;
    return step > 0.0f ? std::min(step, 1.0f) : 0.0f;
}

// Each visited entry is blended in at w / (w + A), A the weight already in
// the pose, which gives every entry its normalised share. An entry on its
// own clock advances before and again after its blend, 2 s per tick.
void Model::Skin(float seconds)
{
    ProfileScope scope("Skinning");
    float sum = 0.0f;
    for (AnimBlendInfo& entry : blendInfo) {
        entry.animWeight += FadeStep(entry.targetFadeSpeed, seconds) * (entry.targetWeight - entry.animWeight);
        // A fade covers a share of what remains and so only creeps up on 0; the cut-off ends it
        // and lets the loop below skip the entry.
        if (entry.animWeight <= kMinBlendWeight)
            entry.animWeight = 0.0f;
        sum += entry.animWeight;
    }
    const float step = seconds * animSpeed;

    TempArray<SkeletonTransform> evaluated;
    evaluated.Resize(blendInfo.count);
    float blended = 0.0f;
    bool visited = false;
    for (int32_t i = 0; i < evaluated.count; ++i) {
        AnimBlendInfo& entry = blendInfo[i];
        const float weight = sum == 0.0f ? 0.0f : entry.animWeight / sum;
        if (weight == 0.0f)
            continue;
        model->EvaluateAt(evaluated[i], entry.localAnimAlpha >= 0.0f ? entry.localAnimAlpha : animAlpha,
                          entry.animName);
        if (entry.localAnimAlpha >= 0.0f)
            entry.localAnimAlpha += step;
        // With shares 0.5, 0.25 and 0.25, the second blends in at 0.25 / 0.75 = 1/3 and the third
        // at 0.25 / 1, which leaves the first at 0.5.
        if (!visited)
            pose = evaluated[i];
        else
            pose.Blend(evaluated[i], weight / (weight + blended));
        blended += weight;
        visited = true;
        if (entry.localAnimAlpha >= 0.0f)
            entry.localAnimAlpha += step;
    }
    // An override multiplies onto the bone's current matrix, so it is applied only to a pose
    // blended in this tick; on a kept pose it would stack up tick after tick.
    if (visited) {
        for (const BoneTransformInfo& bone : boneTransforms) {
            if (bone.bone < 0 || bone.bone >= pose.Count())
                continue;
            Geom::Mat4 matrix;
            pose.GetBoneMatrix(bone.bone, matrix);
            pose.SetBone(bone.bone, bone.mat * matrix);
        }
    }
    model->EvaluateModel(pose);
    pose.ComputeBox(*model);
    // Moved last, so that all entries on the shared clock are sampled at the same time.
    animAlpha += step;
}

}  // namespace Engine
