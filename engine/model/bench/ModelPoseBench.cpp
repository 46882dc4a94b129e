// The pose of the generated skinned model (ModelBenchSupport.h) at 1,000
// times spread over its 10 animations (looping and not, before and past their
// ends): ModelFile::Evaluate, ModelFile::EvaluateModel and
// SkeletonTransform::ComputeBox, against the same steps written plainly with
// glm in this file (binary search of the keyframes, rest pose, sample
// decoding, nlerp, the matrix chain with the inverse bind matrices and the
// decomposition back to rotation, translation and scale, the bone boxes
// moved and bounded), both in each iteration. The glm version keeps its
// poses in vectors made once, so neither side allocates per pose.
//
// Both run the same work in the same program, so the emulation slows both
// alike: their ratio is the figure. Before timing, both evaluate every time
// and the largest difference of their results (translations, rotations up to
// sign, scales, bounds) must stay within 1e-3, or the run fails; the
// checksums of both (sums of the bounds) are in the label.
//
// Goal: the engine within 1.2 times the glm version.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/model/bench/ModelBenchSupport.h"

#if defined(ENGINE_HAVE_GLM)
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#endif

namespace {

// One benchmark iteration evaluates this many poses, so a reported time in milliseconds reads as
// microseconds per pose.
constexpr int32_t kPoseTimes = 1000;

// Steps run from -0.5 s in strides of 7.1 ms: step 70 gives -0.003, step 71 gives 0.0041 and step
// 999 gives about 6.59. Both sides take their time from here, so they evaluate identical inputs.
float PoseTime(int32_t step) { return float(step) * 0.0071f - 0.5f; }

// One evaluation's result, for comparing the two sides.
struct PoseResult {
    std::vector<float> rotations;                    // x, y, z, w per bone
    std::vector<float> translations;                 // x, y, z, scale per bone
    float bounds[6] = {};
};

// Runs the engine's side and keeps one pose object across steps. The model is held by reference
// and must outlive this object.
struct EnginePoses {
    const ModelFile& model;
    std::vector<Name> names;
    SkeletonTransform pose;

    // The names are built once here, so string formatting stays out of the timed steps. They
    // follow the same "anim" plus index pattern as the list handed to the glm side.
    explicit EnginePoses(const ModelFile& m) : model(m)
    {
        for (int32_t a = 0; a < ModelBench::kAnimations; ++a)
            names.push_back(Name(("anim" + std::to_string(a)).c_str()));
    }
    // The order matters: Evaluate fills the pose from the keyframes, EvaluateModel converts that
    // pose in place, and ComputeBox bounds the converted one. The animation changes with each
    // step, so neighbouring steps do not share keyframes.
    void Step(int32_t step)
    {
        float time = PoseTime(step);
        model.Evaluate(pose, time, names[size_t(step % ModelBench::kAnimations)]);
        model.EvaluateModel(pose);
        pose.ComputeBox(model);
    }
    // Flattens the pose to four floats per bone in the same order as GlmPoses::Result, so
    // PoseDifference can compare index by index. clear keeps the capacity, so later calls reuse
    // the memory.
    void Result(PoseResult& out) const
    {
        out.rotations.clear();
        out.translations.clear();
        for (int32_t i = 0; i < pose.Count(); ++i) {
            const Geom::Quat& q = pose.rotations[i];
            const Geom::Vec4& t = pose.translations[i];
            out.rotations.insert(out.rotations.end(), {q.x, q.y, q.z, q.w});
            out.translations.insert(out.translations.end(), {t.x, t.y, t.z, t.w});
        }
        const float bounds[6] = {pose.bounds.minv.x, pose.bounds.minv.y, pose.bounds.minv.z,
                                 pose.bounds.maxv.x, pose.bounds.maxv.y, pose.bounds.maxv.z};
        std::copy(bounds, bounds + 6, out.bounds);
    }
};

#if defined(ENGINE_HAVE_GLM)

// The model's arrays in glm's types, column vectors: the engine's row-vector
// matrices transposed, which in glm's column-major storage is the same layout.
struct GlmBone {
    // A negative value marks a bone without a parent.
    int32_t parent;
    glm::quat restRotation;
    glm::vec4 restTranslation;                       // w the scale
    glm::mat4 inverseBind;
    glm::vec3 boxCenter, boxSize;
    glm::vec3 boxAxes[3];
};
struct GlmSample {
    // Carries both the bone index, in the bits of kModelSampleBoneMask, and the rotation that
    // Unpack reads from bit 14 up.
    uint64_t packed;
    // Translation x, y, z and the scale as raw integers, turned into floats with animScale and
    // animOffset.
    uint16_t quantised[4];
};
struct GlmKey {
    float time;
    uint32_t firstSample, sampleCount;
    glm::vec3 boundsMin, boundsMax;
};
struct GlmAnimation {
    std::string name;
    bool looping;
    uint32_t firstKey, keyCount;
    float startOffset, length;
};

// The first index of a glm matrix is the column, so engine row c becomes glm column c. The
// translation in rows[3] ends up in out[3], where glm expects it.
glm::mat4 GlmFromRows(const Geom::Mat4& m)
{
    glm::mat4 out;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c][r] = m.rows[c][r];
    return out;
}

// The plain counterpart of EnginePoses. Step runs Evaluate, EvaluateModel and ComputeBox in turn,
// and all three work on the same member arrays: rotations and translations first hold each bone
// relative to its parent, then its skinning transform. A stage that is repeated or run out of
// order would read the wrong kind of pose.
struct GlmPoses {
    std::vector<GlmBone> bones;
    std::vector<GlmSample> samples;
    std::vector<GlmKey> keys;
    std::vector<GlmAnimation> animations;
    glm::vec4 animScale, animOffset;
    glm::mat4 root;
    // The poses, made once.
    std::vector<glm::quat> rotations, otherRotations;
    std::vector<glm::vec4> translations, otherTranslations;
    std::vector<glm::mat4> world;
    glm::vec3 boundsMin, boundsMax;

    explicit GlmPoses(const ModelFile& model)
    {
        for (const ModelBone& b : model.bones) {
            GlmBone bone;
            bone.parent = b.parent;
            // The glm::quat constructor takes w first.
            bone.restRotation = glm::quat(b.restRotation.w, b.restRotation.x, b.restRotation.y, b.restRotation.z);
            // The scale goes into w, the same place where decoded samples carry it, so rest pose
            // and samples blend component by component.
            bone.restTranslation = glm::vec4(b.restTranslation.x, b.restTranslation.y, b.restTranslation.z, b.restScale);
            bone.inverseBind = GlmFromRows(b.inverseBind);
            bone.boxCenter = glm::vec3(b.bounds.center.x, b.bounds.center.y, b.bounds.center.z);
            bone.boxSize = glm::vec3(b.bounds.size.x, b.bounds.size.y, b.bounds.size.z);
            for (int i = 0; i < 3; ++i)
                bone.boxAxes[i] = glm::vec3(b.bounds.axes.rows[i].x, b.bounds.axes.rows[i].y, b.bounds.axes.rows[i].z);
            bones.push_back(bone);
        }
        // Samples and keyframes are copied whole and in order, so the firstSample and
        // firstKeyframe indices stay valid in the copies.
        for (const ModelAnimSample& s : model.samples)
            samples.push_back({s.packed, {s.quantised[0], s.quantised[1], s.quantised[2], s.quantised[3]}});
        for (const ModelKeyframe& k : model.keyframes)
            keys.push_back({k.time, k.firstSample, k.sampleCount,
                            glm::vec3(k.bounds.minv.x, k.bounds.minv.y, k.bounds.minv.z),
                            glm::vec3(k.bounds.maxv.x, k.bounds.maxv.y, k.bounds.maxv.z)});
        for (const ModelAnimation& a : model.animations)
            animations.push_back({model.names[int32_t(a.nameIndex)].ToString().CStr(), a.IsLooping(), a.firstKeyframe,
                                  a.keyframeCount, a.startOffset, a.length});
        const Geom::Vec4& scale = model.header.animScale;
        const Geom::Vec4& offset = model.header.animOffset;
        animScale = glm::vec4(scale.x, scale.y, scale.z, scale.w);
        animOffset = glm::vec4(offset.x, offset.y, offset.z, offset.w);
        root = GlmFromRows(model.header.rootTransform);
        // Sized here and afterwards written by index, so the bone arrays do not grow during a
        // step.
        const size_t n = bones.size();
        rotations.resize(n);
        otherRotations.resize(n);
        translations.resize(n);
        otherTranslations.resize(n);
        world.resize(n);
    }

    // The packed quaternion: the index of the largest component in the top
    // bits, the three others as 16-bit fields from bit 14, divided by the
    // largest; normalised back.
    static glm::quat Unpack(uint64_t packed)
    {
        // The top two bits give 0 to 3, for x, y, z or w. With 3 on top and all three fields at
        // 32768, c becomes 0, 0, 0, 1: the identity rotation.
        const int largest = int(packed >> 62);
        float c[4];
        int shift = 14;
        for (int i = 0; i < 4; ++i) {
            if (i == largest) {
                // The other components were divided by this one, so it is 1 by construction and
                // takes no field. The shift therefore must not advance here.
                c[i] = 1.0f;
                continue;
            }
            // A field of 0 to 65535 maps to -1 up to just under 1, with 32768 as zero. The fields
            // start at bits 14, 30 and 46 and end just below the two index bits.
            c[i] = float(int((packed >> shift) & 0xFFFF) - 32768) * (1.0f / 32768.0f);
            shift += 16;
        }
        return glm::normalize(glm::quat(c[3], c[0], c[1], c[2]));
    }

    // Overwrites only the bones the keyframe has samples for; the others keep what the caller put
    // there, which is the rest pose.
    void ApplySamples(const GlmKey& key, std::vector<glm::quat>& r, std::vector<glm::vec4>& t) const
    {
        for (uint32_t s = 0; s < key.sampleCount; ++s) {
            const GlmSample& sample = samples[key.firstSample + s];
            const uint32_t bone = uint32_t(sample.packed & kModelSampleBoneMask);
            // An index beyond the skeleton is skipped rather than written outside the arrays.
            if (bone >= r.size())
                continue;
            r[bone] = Unpack(sample.packed);
            // Decodes all four values at once. With a scale of 0.001 and an offset of -0.5, a
            // stored 1000 becomes 0.5.
            t[bone] = glm::vec4(sample.quantised[0], sample.quantised[1], sample.quantised[2], sample.quantised[3]) *
                          animScale + animOffset;
        }
    }

    // Blends the two keyframes around the given time into parent-relative rotations and
    // translations. It returns false, leaving the previous pose untouched, when the name is
    // unknown or the animation has no keyframes.
    bool Evaluate(float time, const std::string& name)
    {
        const GlmAnimation* animation = nullptr;
        // The search does not stop at a match, so the last of several animations with the same
        // name would be used.
        for (const GlmAnimation& a : animations)
            if (a.name == name)
                animation = &a;
        if (!animation || animation->keyCount == 0)
            return false;
        const float length = animation->length;
        if (animation->looping) {
            // Written as a negation so that a NaN length is caught along with zero and negative
            // ones, and fmod does not divide by zero.
            if (!(length > 0.0f)) {
                time = 0.0f;
            } else if (time < 0.0f || time >= length) {
                // fmod keeps the sign of its first argument, hence the correction below. With a
                // length of 2, 2.5 becomes 0.5, while -0.5 stays -0.5 and is then raised to 1.5.
                time = std::fmod(time, length);
                if (time < 0.0f)
                    time += length;
            }
        }
        // Added after wrapping, because wrapping works on 0 to length while the stored key times
        // include the offset.
        time += animation->startOffset;
        const GlmKey* first = keys.data() + animation->firstKey;
        const int count = int(animation->keyCount);
        const GlmKey* found =
            std::lower_bound(first, first + count, time, [](const GlmKey& k, float t) { return k.time < t; });
        // lower_bound gives the first key at or after the time, or count when there is none, which
        // is cut to the last key. With keys at 0, 0.1 and 0.2, a time of 0.15 finds key 2 and the
        // next test steps back to key 1, while 0.1 finds key 1 and stays.
        int i = found - first < count ? int(found - first) : count - 1;
        if (first[i].time > time)
            --i;
        // A time before the first key would have stepped back to -1.
        i = std::max(i, 0);
        int j = i + 1;
        // Past the last key a looping animation blends towards key 0. Others stay on the last key,
        // so both ends are the same and the span is 0.
        j = animation->looping ? (j == count ? 0 : j) : std::min(j, count - 1);

        const GlmKey& from = first[i];
        const GlmKey& to = first[j];
        // When the blend wraps round, the target key counts as one length later. With a length of
        // 1, from 0.9 to 0.0 gives a span of 0.1, and a time of 0.95 gives f = 0.5. A span of 0
        // skips the division.
        const float span = (from.time > to.time ? to.time + length : to.time) - from.time;
        const float f = span == 0.0f ? 0.0f : (time - from.time) / span;
        // Both ends start from the rest pose. A bone sampled in neither keyframe stays at rest,
        // and one sampled in a single keyframe blends with its rest pose.
        for (size_t b = 0; b < bones.size(); ++b) {
            rotations[b] = otherRotations[b] = bones[b].restRotation;
            translations[b] = otherTranslations[b] = bones[b].restTranslation;
        }
        // Covers both keyframes' stored bounds; in Step, ComputeBox then replaces it with bounds
        // taken from the bones.
        boundsMin = glm::min(from.boundsMin, to.boundsMin);
        boundsMax = glm::max(from.boundsMax, to.boundsMax);
        ApplySamples(from, rotations, translations);
        ApplySamples(to, otherRotations, otherTranslations);
        for (size_t b = 0; b < bones.size(); ++b) {
            glm::quat q = rotations[b];
            // q and -q are the same rotation, so flipping one when the dot product is negative
            // makes the blend take the shorter way.
            if (glm::dot(q, otherRotations[b]) < 0.0f)
                q = -q;
            // A linear blend of two unit quaternions is shorter than 1 unless they are equal or f
            // is at an end, so the length is restored.
            rotations[b] = glm::normalize(q + (otherRotations[b] - q) * f);
            translations[b] = glm::mix(translations[b], otherTranslations[b], f);
        }
        return true;
    }

    // Replaces the parent-relative pose with each bone's skinning transform, split back into
    // rotation, translation and scale. Since it overwrites its own input, it must run exactly once
    // after each Evaluate.
    void EvaluateModel()
    {
        for (size_t b = 0; b < bones.size(); ++b) {
            const glm::vec4& t = translations[b];
            glm::mat4 local = glm::mat4(glm::mat3_cast(rotations[b]) * t.w);
            local[3] = glm::vec4(t.x, t.y, t.z, 1.0f);
            // The parent's matrix must be finished already, so parents have to come before their
            // children in the array. With column vectors the parent stands on the left.
            world[b] = bones[b].parent >= 0 ? world[size_t(bones[b].parent)] * local : local;
        }
        for (size_t b = 0; b < bones.size(); ++b) {
            // The inverse bind matrix applies first and takes a vertex from the bind pose into the
            // bone's space; world then moves it to the posed position.
            const glm::mat4 skin = world[b] * bones[b].inverseBind;
            glm::mat3 m(skin);
            float scale[3];
            for (int r = 0; r < 3; ++r) {
                // With c running over the columns, these are the lengths of the rows. A rotation
                // scaled by 2 gives 2 for each, and dividing by it leaves the pure rotation that
                // quat_cast needs.
                scale[r] = std::sqrt(m[0][r] * m[0][r] + m[1][r] * m[1][r] + m[2][r] * m[2][r]);
                // A bone scaled to nothing keeps its zero rows instead of being divided by 0.
                if (scale[r] != 0.0f)
                    for (int c = 0; c < 3; ++c)
                        m[c][r] /= scale[r];
            }
            rotations[b] = glm::quat_cast(m);
            // Only the first scale is kept, as the pose stores one uniform scale per bone.
            translations[b] = glm::vec4(glm::vec3(skin[3]), scale[0]);
        }
    }

    // Bounds the bone boxes moved by the current pose. It reads the skinning transforms, so
    // EvaluateModel must have run first.
    void ComputeBox()
    {
        // Starts inside out so that the first box replaces both corners. If no bone has a box, the
        // bounds stay that way.
        boundsMin = glm::vec3(1e37f);
        boundsMax = glm::vec3(-1e37f);
        for (size_t b = 0; b < bones.size(); ++b) {
            const GlmBone& bone = bones[b];
            // A box of zero size stands for a bone without bounds; counting it would pull in a
            // stray point.
            if (glm::dot(bone.boxSize, bone.boxSize) == 0.0f)
                continue;
            const glm::mat3 rotation = glm::mat3_cast(rotations[b]);
            const glm::vec4& move = translations[b];
            const glm::vec3 center = rotation * bone.boxCenter * move.w + glm::vec3(move);
            const glm::vec3 size = bone.boxSize * move.w;
            glm::vec3 half(0.0f);
            // The root transform acts on the centre as a point, with w = 1, and on the axes below
            // as directions, with w = 0, so its translation applies only once.
            const glm::vec3 placed = glm::vec3(root * glm::vec4(center, 1.0f));
            for (int i = 0; i < 3; ++i) {
                const glm::vec3 axis = glm::vec3(root * glm::vec4(rotation * bone.boxAxes[i], 0.0f));
                // Sums how far each box axis reaches along x, y and z, treating size as half
                // extents. Two axes of size 1 turned by 45 degrees each reach 0.707 along x,
                // together 1.414.
                half += size[i] * glm::abs(axis);
            }
            boundsMin = glm::min(boundsMin, placed - half);
            boundsMax = glm::max(boundsMax, placed + half);
        }
    }

    // When Evaluate finds no animation, the previous pose and bounds stay as they were.
    void Step(int32_t step, const std::vector<std::string>& names)
    {
        if (!Evaluate(PoseTime(step), names[size_t(step % ModelBench::kAnimations)]))
            return;
        EvaluateModel();
        ComputeBox();
    }

    void Result(PoseResult& out) const
    {
        out.rotations.clear();
        out.translations.clear();
        for (size_t b = 0; b < bones.size(); ++b) {
            const glm::quat& q = rotations[b];
            const glm::vec4& t = translations[b];
            out.rotations.insert(out.rotations.end(), {q.x, q.y, q.z, q.w});
            out.translations.insert(out.translations.end(), {t.x, t.y, t.z, t.w});
        }
        const float bounds[6] = {boundsMin.x, boundsMin.y, boundsMin.z, boundsMax.x, boundsMax.y, boundsMax.z};
        std::copy(bounds, bounds + 6, out.bounds);
    }
};

// The largest difference of two results; rotations compared up to sign.
float PoseDifference(const PoseResult& a, const PoseResult& b)
{
    // Different bone counts cannot be compared, so the result is a value far above the tolerance,
    // which fails the run.
    if (a.rotations.size() != b.rotations.size())
        return 1e30f;
    float worst = 0.0f;
    for (size_t i = 0; i < a.rotations.size(); i += 4) {
        float dot = 0.0f;
        for (size_t k = 0; k < 4; ++k)
            dot += a.rotations[i + k] * b.rotations[i + k];
        // The dot product of two equal unit quaternions is 1, or -1 when the signs are opposite,
        // so this is 0 for both and grows with the angle between them.
        worst = std::max(worst, 1.0f - std::fabs(dot));
    }
    // Every fourth value is the scale, so scales are held to the same absolute tolerance as
    // positions.
    for (size_t i = 0; i < a.translations.size(); ++i)
        worst = std::max(worst, std::fabs(a.translations[i] - b.translations[i]));
    for (int i = 0; i < 6; ++i)
        worst = std::max(worst, std::fabs(a.bounds[i] - b.bounds[i]));
    return worst;
}

#endif

using PoseClock = std::chrono::steady_clock;

void BM_ModelPoseAgainstGlm(benchmark::State& state)
{
    const ModelFile& model = *ModelBench::Saved().model;
    EnginePoses engine(model);
#if defined(ENGINE_HAVE_GLM)
    GlmPoses plain(model);
    std::vector<std::string> names;
    for (int32_t a = 0; a < ModelBench::kAnimations; ++a)
        names.push_back("anim" + std::to_string(a));
    float worst = 0.0f;
    double engineSum = 0.0;
    double glmSum = 0.0;
    PoseResult engineResult, glmResult;
    // An untimed pass over every step compares the two sides and adds up their bounds for the
    // label. It also exercises both sides once before the clock starts.
    for (int32_t step = 0; step < kPoseTimes; ++step) {
        engine.Step(step);
        plain.Step(step, names);
        engine.Result(engineResult);
        plain.Result(glmResult);
        worst = std::max(worst, PoseDifference(engineResult, glmResult));
        for (int i = 0; i < 6; ++i) {
            engineSum += engineResult.bounds[i];
            glmSum += glmResult.bounds[i];
        }
    }
    // Timing is skipped when the poses disagree, since a ratio between different results would say
    // nothing.
    if (!(worst <= 1e-3f)) {
        char message[96];
        std::snprintf(message, sizeof(message), "the glm poses differ from the engine's by %g", double(worst));
        state.SkipWithError(message);
        return;
    }
#endif
    double engineSeconds = 0.0;
    double glmSeconds = 0.0;
    for (auto _ : state) {
        const PoseClock::time_point start = PoseClock::now();
        for (int32_t step = 0; step < kPoseTimes; ++step)
            engine.Step(step);
        // Marks the last bounds as used, so that the compiler cannot drop the work leading to
        // them. The glm side does the same with its own.
        benchmark::DoNotOptimize(engine.pose.bounds);
        const double engineTime = std::chrono::duration<double>(PoseClock::now() - start).count();
        engineSeconds += engineTime;
        // Only the engine's share is reported as iteration time; glm's is kept apart and shown as
        // a counter.
        state.SetIterationTime(engineTime);
#if defined(ENGINE_HAVE_GLM)
        const PoseClock::time_point glmStart = PoseClock::now();
        for (int32_t step = 0; step < kPoseTimes; ++step)
            plain.Step(step, names);
        benchmark::DoNotOptimize(plain.boundsMin);
        glmSeconds += std::chrono::duration<double>(PoseClock::now() - glmStart).count();
#endif
    }
#if defined(ENGINE_HAVE_GLM)
    state.counters["glm_ms"] = glmSeconds * 1e3 / double(state.iterations());
    // Total engine time over total glm time, so 1.2 is the upper limit of the goal and values
    // below 1 mean the engine is faster.
    state.counters["ratio"] = engineSeconds / glmSeconds;
    state.counters["max_difference"] = worst;
    char label[96];
    std::snprintf(label, sizeof(label), "bounds checksums: engine %.4f, glm %.4f", engineSum, glmSum);
    state.SetLabel(label);
#else
    (void)glmSeconds;
#endif
}
// Manual time is needed because each iteration runs both sides, and the default timer would count
// them together.
BENCHMARK(BM_ModelPoseAgainstGlm)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
