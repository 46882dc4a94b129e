// The animation side of the model file: sampling animations into poses,
// skinning transforms, and the thinning of keyframes.
#include <cmath>
#include <utility>

#include "core/system/Profiler.h"
#include "engine/model/ModelFile.h"

namespace {

// Blends w along with xyz, so the uniform scale a pose keeps in w is interpolated together with
// the translation.
Geom::Vec4 AnimationLerp(const Geom::Vec4& a, const Geom::Vec4& b, float t)
{
    return Geom::Vec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}

// Sizes the pose to the bone count and gives each bone its rest values. Keyframe samples are laid
// over this, so a bone that a key has no sample for stays at rest instead of holding stale data.
void SetRestPose(const Array<ModelBone>& bones, SkeletonTransform& pose)
{
    pose.SetCount(bones.count);
    for (int32_t i = 0; i < bones.count; ++i) {
        const ModelBone& bone = bones[i];
        pose.rotations[i] = bone.restRotation;
        pose.translations[i] =
            Geom::Vec4(bone.restTranslation.x, bone.restTranslation.y, bone.restTranslation.z, bone.restScale);
    }
}

}  // namespace

// Translation and scale are stored as integers and mapped back per component with the factor and
// offset in the header, one range for the whole file. With factor 0.01 and offset -1, a stored 250
// gives 1.5.
void ModelFile::DecodeSample(const ModelAnimSample& sample, Geom::Quat& rotation, Geom::Vec4& translation) const
{
    rotation = Geom::Quat::Unpack(sample.packed);
    const Geom::Vec4& scale = header.animScale;
    const Geom::Vec4& offset = header.animOffset;
    translation = Geom::Vec4(float(sample.quantised[0]) * scale.x + offset.x, float(sample.quantised[1]) * scale.y + offset.y,
                             float(sample.quantised[2]) * scale.z + offset.z, float(sample.quantised[3]) * scale.w + offset.w);
}

// Wraps the time of a looping animation, finds the two keys around it and blends them. time is in
// and out: it comes back wrapped and moved by startOffset, on the time axis of the keys. For an
// unknown or empty animation the result is false, the bounds are empty, and the bones and time are
// untouched.
bool ModelFile::Evaluate(SkeletonTransform& pose, float& time, Name animationName) const
{
    ProfileScope scope("ModelFile::Evaluate");
    pose.bounds.Clear();
    const ModelAnimation* animation = FindAnimation(animationName);
    if (!animation || animation->keyframeCount == 0)
        return false;
    const float length = animation->length;
    if (animation->IsLooping()) {
        // A single-key loop has length 0, where fmod would give NaN for good.
        if (!(length > 0.0f)) {
            time = 0.0f;
        } else if (time < 0.0f || time >= length) {
            // fmod keeps the sign of its first argument, so a negative remainder is moved up by
            // one length. With length 2, time 5 becomes 1, and -0.5 becomes 1.5.
            time = std::fmod(time, length);
            if (time < 0.0f)
                time += length;
        }
    }
    time = animation->startOffset + time;
    const ModelKeyframe* keys = keyframes.items + animation->firstKeyframe;
    const int32_t count = int32_t(animation->keyframeCount);
    int32_t low = 0;
    int32_t high = count;
    // Binary search for the first key at or after time, which needs the keys in ascending order.
    // With keys at 0, 1 and 2 and time 1.5 it ends at low = 2; the step back below then gives i =
    // 1 and j = 2.
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (keys[middle].time < time)
            low = middle + 1;
        else
            high = middle;
    }
    // low equals count when time lies past the last key, so the last key is taken. A key exactly
    // at time is kept as i; a later one gives way to its predecessor.
    int32_t i = low < count ? low : count - 1;
    if (keys[i].time > time)
        --i;
    if (i < 0)
        i = 0;
    // After the last key a loop blends towards its first key. Other animations pair the last key
    // with itself, which holds that pose.
    int32_t j = i + 1;
    if (animation->IsLooping())
        j = j == count ? 0 : j;
    else
        j = j < count ? j : count - 1;
    return InterpolateKeyframes(keys, pose, time, length, i, j);
}

// Takes time by value, so what Evaluate writes back does not reach the caller.
bool ModelFile::EvaluateAt(SkeletonTransform& pose, float time, Name animationName) const
{
    return Evaluate(pose, time, animationName);
}

// Builds one full pose per key, rest values first and samples on top, then blends the second into
// the first. A bone sampled in only one of the keys therefore moves to or from its rest transform.
// a and b count from keys, and the bounds enclose the boxes of both keys rather than a blend of
// them.
bool ModelFile::InterpolateKeyframes(const ModelKeyframe* keys, SkeletonTransform& pose, float time, float length,
                                     int32_t a, int32_t b) const
{
    const ModelKeyframe& from = keys[a];
    const ModelKeyframe& to = keys[b];
    // A second key earlier than the first means the loop wrapped, so it is moved up by one length:
    // from 1.8 to 0 with length 2 gives a span of 0.2, and time 1.9 a fraction of 0.5. Equal times
    // would divide by zero and take the first key as it is.
    const float span = (from.time > to.time ? to.time + length : to.time) - from.time;
    const float fraction = span == 0.0f ? 0.0f : (time - from.time) / span;
    SkeletonTransform other;
    pose.bounds.Clear();
    SetRestPose(bones, pose);
    SetRestPose(bones, other);
    pose.bounds.AddBox(from.bounds);
    pose.bounds.AddBox(to.bounds);
    const auto applySamples = [this](const ModelKeyframe& key, SkeletonTransform& target) {
        for (uint32_t s = 0; s < key.sampleCount; ++s) {
            const ModelAnimSample& sample = samples[int32_t(key.firstSample + s)];
            const int32_t bone = int32_t(sample.Bone());
            if (bone < target.Count())          // Load refuses others; built models are not checked
                DecodeSample(sample, target.rotations[bone], target.translations[bone]);
        }
    };
    applySamples(from, pose);
    applySamples(to, other);
    for (int32_t i = 0; i < pose.Count(); ++i) {
        pose.rotations[i].Nlerp(other.rotations[i], fraction);
        pose.translations[i] = AnimationLerp(pose.translations[i], other.translations[i], fraction);
    }
    return true;
}

// Turns bone-local transforms into skinning transforms in place. The local values are overwritten,
// so it must run once per evaluated pose. A pose whose size differs from the bone count is left
// unchanged.
void ModelFile::EvaluateModel(SkeletonTransform& pose) const
{
    ProfileScope scope("ModelFile::EvaluateModel");
    if (pose.Count() == 0 || pose.Count() != bones.count)
        return;
    StackArray<Geom::Mat4, kSkeletonInlineBones> world;
    if (!world.SetCount(bones.count))
        return;
    // world[parent] is read in the same pass that fills it, so parents must be stored before their
    // children. A negative parent marks a root.
    for (int32_t i = 0; i < bones.count; ++i) {
        pose.GetBoneMatrix(i, world[i]);
        const int32_t parent = bones[i].parent;
        if (parent >= 0)
            world[i] = world[i] * world[parent];
    }
    // The left factor applies first: inverseBind takes a vertex into the space of the bone, and
    // world carries it to the posed place.
    for (int32_t i = 0; i < bones.count; ++i)
        pose.SetBone(i, bones[i].inverseBind * world[i]);
}

// Tells whether key a can be rebuilt by blending b and c at its time. The indices count over the
// whole file. Bones are compared in their local transforms, so deviations along a parent chain are
// not summed. Without bones nothing is compared and the answer is true.
bool ModelFile::IsKeyframeRedundant(float length, int32_t a, int32_t b, int32_t c, float translationTolerance,
                                    float minRotationDot, float scaleTolerance) const
{
    SkeletonTransform own;
    SkeletonTransform between;
    const float time = keyframes[a].time;
    // Pairing a key with itself gives a zero span, hence the pose of that key alone.
    InterpolateKeyframes(keyframes.items, own, time, length, a, a);
    InterpolateKeyframes(keyframes.items, between, time, length, b, c);
    for (int32_t i = 0; i < own.Count(); ++i) {
        Geom::Mat4 ownMatrix;
        Geom::Mat4 betweenMatrix;
        own.GetBoneMatrix(i, ownMatrix);
        between.GetBoneMatrix(i, betweenMatrix);
        Geom::Quat ownRotation, betweenRotation;
        Geom::Vec3 ownTranslation, betweenTranslation, ownScale, betweenScale;
        ownMatrix.Decompose(ownRotation, ownTranslation, ownScale);
        betweenMatrix.Decompose(betweenRotation, betweenTranslation, betweenScale);
        const float dot = ownRotation.x * betweenRotation.x + ownRotation.y * betweenRotation.y +
                          ownRotation.z * betweenRotation.z + ownRotation.w * betweenRotation.w;
        // q and -q are the same rotation, so only the size of the dot product counts. It is the
        // cosine of half the angle between them: a minimum of 0.9999 allows about 1.6 degrees.
        if (std::fabs(dot) < minRotationDot || (ownTranslation - betweenTranslation).Length() > translationTolerance ||
            (ownScale - betweenScale).Length() > scaleTolerance)
            return false;
    }
    return true;
}

// Thins each animation in passes until one drops nothing, and returns the total dropped. The first
// and last key stay, and the key after a dropped one is kept untested. If all inner keys of 0 1 2
// 3 4 are redundant, the passes leave 0 2 4, then 0 4, and the result is 3. Later passes compare
// with the keys still left, so the tolerances apply per pass.
int32_t ModelFile::ReduceKeyframes(float translationTolerance, float minRotationDot, float scaleTolerance)
{
    int32_t total = 0;
    for (;;) {
        Array<ModelKeyframe> keptKeys;
        Array<ModelAnimSample> keptSamples;
        Array<ModelAnimation> keptAnimations;
        int32_t dropped = 0;
        const auto keep = [&](int32_t index) {
            ModelKeyframe key = keyframes[index];
            keptSamples.Append(samples.items + key.firstSample, int32_t(key.sampleCount));
            // The samples are already appended, so the start of this key's run is the new count
            // less its own samples.
            key.firstSample = uint32_t(keptSamples.count) - key.sampleCount;
            keptKeys.Add(key);
        };
        for (const ModelAnimation& animation : animations) {
            ModelAnimation copy = animation;
            copy.firstKeyframe = uint32_t(keptKeys.count);
            const int32_t first = int32_t(animation.firstKeyframe);
            const int32_t count = int32_t(animation.keyframeCount);
            if (count > 0)
                keep(first);
            int32_t lastKept = first;
            int32_t k = 1;
            while (k <= count - 2) {
                if (IsKeyframeRedundant(animation.length, first + k, lastKept, first + k + 1, translationTolerance,
                                        minRotationDot, scaleTolerance)) {
                    ++dropped;
                    // The last key is left to the final keep after the loop; keeping it here too
                    // would store it twice.
                    if (k + 1 <= count - 2) {
                        keep(first + k + 1);
                        lastKept = first + k + 1;
                    }
                    k += 2;
                } else {
                    keep(first + k);
                    lastKept = first + k;
                    ++k;
                }
            }
            if (count > 1)
                keep(first + count - 1);
            copy.keyframeCount = uint32_t(keptKeys.count) - copy.firstKeyframe;
            keptAnimations.Add(copy);
        }
        // The arrays are replaced only after the last animation, because keep and
        // IsKeyframeRedundant still read the old ones through the old indices.
        keyframes = std::move(keptKeys);
        samples = std::move(keptSamples);
        animations = std::move(keptAnimations);
        total += dropped;
        if (dropped == 0)
            return total;
    }
}
