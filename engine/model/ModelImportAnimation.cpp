// The animations of an imported model: samples at the first layer's key
// times, their quantisation, and the bounds of every keyframe's skinned mesh.
#include <cmath>

#include "core/system/Log.h"
#include "engine/model/ModelFile.h"
#include "engine/model/ModelImportSteps.h"
#include "engine/resources/import/FbxReader.h"

namespace {

// Turns each animation stack of the scene into keyframes and quantised bone samples, then boxes
// the skinned mesh at every keyframe. BuildModelAnimations walks the stacks, and
// AppendModelKeyframe evaluates the first layer's curves at one key time into plain float samples.
// The samples of all stacks collect in one array, because QuantiseModelSamples needs the range of
// the whole set before it can write a single record. ComputeModelKeyframeBounds is a separate pass
// that poses the model from its keyframes, so it needs the finished keyframes, bones, skinned
// vertices and root transform.
struct ModelImportSample {
    Geom::Vec3 rotation;                         // x, y, z of a rotation with w >= 0
    Geom::Vec4 translation;                      // w: the uniform scale
    int32_t bone;
};

// One touched bone's T, R and S at one key time.
struct ModelImportBoneValues {
    const FbxBone* bone;
    // Translation, rotation and scaling in this order; a curve node's channel minus 1 picks the
    // slot.
    Geom::Vec3 values[3];
};

// Gives the nearest step number above the offset, held to 0..65535. With offset 2 and scale 0.5, a
// value of 5 gives (5 - 2) / 0.5 = 6.
uint16_t QuantiseModelComponent(float value, float offset, float scale)
{
    // A zero scale means the component has no range, and dividing by it would give infinity or
    // NaN.
    if (scale == 0.0f)
        return 0;
    const double q = std::round(double(value - offset) / double(scale));
    // The negated test also catches NaN, which fails every comparison and so becomes 0 instead of
    // reaching the integer cast.
    return !(q >= 1.0) ? 0 : (q > 65535.0 ? 65535 : uint16_t(q));
}

// Only bones that a curve node of the layer names get a sample, in the order the nodes first name
// them. touched and touchedAt are scratch arrays of the caller: touchedAt must hold -1 for every
// bone on entry, and does so again on return.
void AppendModelKeyframe(ModelFile& model, const FbxAnimationLayer& layer, double time,
                         Array<ModelImportBoneValues>& touched, Array<int32_t>& touchedAt,
                         Array<ModelImportSample>& samples)
{
    ModelKeyframe keyframe;
    keyframe.time = float(time);
    keyframe.firstSample = uint32_t(samples.count);
    touched.Clear();
    for (const FbxAnimationCurveNode* curveNode : layer.curveNodes) {
        const FbxBone* bone = curveNode->bone;
        if (!bone || bone->index < 0 || bone->index >= touchedAt.count)
            continue;
        // The bone's slot in touched, or -1 while this keyframe has not met the bone; several
        // curve nodes of one bone thus share an entry.
        int32_t& at = touchedAt[bone->index];
        if (at < 0) {
            at = touched.count;
            // Starting from the bone's own local values keeps a channel without a curve at rest
            // instead of at zero.
            touched.Add(ModelImportBoneValues{bone, {bone->lclTranslation, bone->lclRotation, bone->lclScaling}});
        }
        if (curveNode->channel >= FbxAnimationCurveNode::ChannelTranslation &&
            curveNode->channel <= FbxAnimationCurveNode::ChannelScaling)
            touched[at].values[curveNode->channel - 1] = curveNode->Evaluate(time);
    }
    for (const ModelImportBoneValues& entry : touched) {
        // Resetting just the slots in use readies touchedAt for the next keyframe without
        // refilling it for all bones.
        touchedAt[entry.bone->index] = -1;
        Geom::Quat rotation;
        Geom::Vec3 translation;
        Geom::Vec3 scale;
        entry.bone->EvaluateTransform(entry.values[0], entry.values[1], entry.values[2])
            .Decompose(rotation, translation, scale);
        bool uniform = true;
        const float average = RoundModelImportScale(scale, uniform);
        if (!uniform)
            LogLine::Printf("warning: non-uniform scale in animation for bone \"%s\"", entry.bone->name.CStr());
        // q and -q are the same rotation. Forcing w >= 0 lets the sample keep x, y and z alone,
        // since w can be recovered as a positive root.
        if (rotation.w < 0.0f)
            rotation = Geom::Quat(-rotation.x, -rotation.y, -rotation.z, -rotation.w);
        samples.Add(ModelImportSample{Geom::Vec3(rotation.x, rotation.y, rotation.z),
                                      Geom::Vec4::FromVec3(translation, average), entry.bone->index});
    }
    keyframe.sampleCount = uint32_t(samples.count) - keyframe.firstSample;
    model.keyframes.Add(keyframe);
}

// All animations share one scale and offset per component, so one far translation coarsens the
// steps of every sample. Records keep the order of the input, which is what makes each keyframe's
// firstSample valid in model.samples.
void QuantiseModelSamples(ModelFile& model, const Array<ModelImportSample>& samples)
{
    Geom::Vec4 low(0, 0, 0, 0);
    Geom::Vec4 high(0, 0, 0, 0);
    for (int32_t i = 0; i < samples.count; ++i) {
        const Geom::Vec4& t = samples[i].translation;
        for (int32_t c = 0; c < 4; ++c) {
            // The first sample replaces the zeros, so a range of 2 to 5 starts at 2 and not at 0.
            // Without samples the zeros stay and scale and offset become 0.
            low[c] = i == 0 || t[c] < low[c] ? t[c] : low[c];
            high[c] = i == 0 || t[c] > high[c] ? t[c] : high[c];
        }
    }
    Geom::Vec4& scale = model.header.animScale;
    Geom::Vec4& offset = model.header.animOffset;
    for (int32_t c = 0; c < 4; ++c) {
        // 65535 steps span the range, so low maps to 0 and high to 65535. A range of 0 to 65.535
        // gives steps of 0.001, and 1.5 is stored as 1500.
        scale[c] = (high[c] - low[c]) / 65535.0f;
        offset[c] = low[c];
    }
    model.samples.Resize(samples.count);
    for (int32_t i = 0; i < samples.count; ++i) {
        const ModelImportSample& source = samples[i];
        const Geom::Vec3& r = source.rotation;
        // Rounding can push the sum of squares just past 1; the test below then takes w as 0 where
        // the root would be NaN.
        const float ww = 1.0f - r.x * r.x - r.y * r.y - r.z * r.z;
        const Geom::Quat rotation(r.x, r.y, r.z, ww > 0.0f ? std::sqrt(ww) : 0.0f);
        ModelAnimSample& sample = model.samples[i];
        // The bone takes the low 14 bits, so the OR relies on Pack leaving them clear, and the
        // mask keeps a larger index out of the rotation bits.
        sample.packed = rotation.Pack() | (uint64_t(source.bone) & kModelSampleBoneMask);
        for (int32_t c = 0; c < 4; ++c)
            sample.quantised[c] =
                low[c] == high[c] ? 0 : QuantiseModelComponent(source.translation[c], offset[c], scale[c]);
    }
}

}  // namespace

void BuildModelAnimations(ModelFile& model, const FbxReader& scene, HashSet<String>& names)
{
    Array<ModelImportSample> samples;
    Array<ModelImportBoneValues> touched;
    Array<int32_t> touchedAt;
    // Sets the all -1 state that AppendModelKeyframe expects.
    touchedAt.Resize(scene.bones.count, -1);
    Array<double> times;
    for (const FbxAnimationStack* stack : scene.animationStacks) {
        ModelAnimation& animation = model.animations[model.animations.Add(ModelAnimation())];
        animation.nameIndex = uint32_t(ModelImportNameIndex(names, stack->name));
        animation.firstKeyframe = uint32_t(model.keyframes.count);
        // times is reused between stacks; clearing it here gives a stack without layers no
        // keyframes instead of those of the stack before.
        times.Clear();
        if (stack->layers.count > 0)
            stack->layers[0]->CollectKeyTimes(times);
        for (double time : times) {
            AppendModelKeyframe(model, *stack->layers[0], time, touched, touchedAt, samples);
            // The length is the latest key time and starts at 0, so a stack whose keys are all
            // negative keeps length 0.
            animation.length = float(time) > animation.length ? float(time) : animation.length;
        }
        animation.keyframeCount = uint32_t(model.keyframes.count) - animation.firstKeyframe;
    }
    QuantiseModelSamples(model, samples);
}

// The posed position of a vertex is the sum over its weighted bones of
// weight / 255 × position × skinning transform × root transform, as the
// vertex shader draws it.
void ComputeModelKeyframeBounds(ModelFile& model)
{
    // A static vertex holds its lightmap uv in the bytes that would be read as weights and bones
    // below.
    if (model.IsStatic())
        return;
    SkeletonTransform pose;
    Array<Geom::Mat4> skinning;
    skinning.SetCount(model.bones.count);
    for (ModelAnimation& animation : model.animations) {
        for (uint32_t k = 0; k < animation.keyframeCount; ++k) {
            const int32_t key = int32_t(animation.firstKeyframe + k);
            ModelKeyframe& keyframe = model.keyframes[key];
            // The same key is passed as both ends, so the pose is this keyframe and not a blend of
            // two.
            model.InterpolateKeyframes(model.keyframes.items, pose, keyframe.time, animation.length, key, key);
            model.EvaluateModel(pose);
            for (int32_t b = 0; b < model.bones.count && b < pose.Count(); ++b) {
                pose.GetBoneMatrix(b, skinning[b]);
                // Folding in the root transform per bone saves applying it again for every vertex.
                skinning[b] = skinning[b] * model.header.rootTransform;
            }
            keyframe.bounds.Clear();
            for (const ModelVertex& vertex : model.vertices) {
                const Geom::Vec3 position(vertex.position[0], vertex.position[1], vertex.position[2]);
                Geom::Vec3 posed(0, 0, 0);
                for (int32_t i = 0; i < 4; ++i) {
                    const int32_t bone = vertex.extra.skin.bones[i];
                    // Unused influence slots carry weight 0 and are skipped, so their bone byte
                    // has no effect.
                    if (vertex.extra.skin.weights[i] != 0 && bone < model.bones.count)
                        posed = posed + skinning[bone].TransformPoint(position) *
                                            (float(vertex.extra.skin.weights[i]) / 255.0f);
                }
                keyframe.bounds.AddPoint(posed);
            }
            // Boxes merge upwards from keyframe to animation to model; these two levels are only
            // extended here, never cleared.
            animation.bounds.AddBox(keyframe.bounds);
        }
        model.header.bounds.AddBox(animation.bounds);
    }
}
