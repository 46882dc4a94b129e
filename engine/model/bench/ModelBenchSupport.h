/*
 * Generates a skinned model from fixed formulas, so that each run measures the same data, and
 * keeps it with its saved bytes for the whole program. Saved is the entry point: its first call
 * starts Core and Geom, fills the model through GenerateModel and saves it to memory, and later
 * calls return the same object. GenerateModel depends on its order, since animations refer to
 * names by position, keyframes to samples by running count, and the trees to finished vertices and
 * triangles.
 */
#pragma once
// The model both model benchmarks use, generated once: 50,000 skinned
// vertices (four bones each), 100,000 triangles, 80 bones in a tree, 10
// animations of 100 keyframes (a sample per bone), both kd-trees, saved to
// memory as an "mdl" file.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "engine/model/ModelFile.h"
#include "geom/Geom.h"

namespace ModelBench {

inline constexpr int32_t kVertices = 50000;
inline constexpr int32_t kTriangles = 100000;
inline constexpr int32_t kBones = 80;
inline constexpr int32_t kAnimations = 10;
inline constexpr int32_t kKeyframes = 100;
inline constexpr float kKeyframeRate = 30.0f;
// 50,000 vertices at 250 per row make 200 rows.
inline constexpr int32_t kGridWidth = 250;       // vertices per row of the generated sheet

// A binary tree: bones 1 and 2 hang from 0, and bone 79 from 39. A parent's number is lower than
// its child's, which the bind loop in GenerateModel relies on.
inline int32_t BoneParent(int32_t bone) { return bone == 0 ? -1 : (bone - 1) / 2; }

// The sample of a bone at a keyframe: a turn about a bone-specific axis and
// a small move, both varying with the keyframe.
inline Geom::Quat SampleRotation(int32_t animation, int32_t key, int32_t bone)
{
    const float degrees = 40.0f * std::sin(0.1f * float(key) + 0.7f * float(bone) + float(animation));
    return Geom::Quat::FromAxisAngle(degrees, Geom::Vec3(float(bone % 3), 1.0f, float(bone % 5) * 0.25f));
}
// The values stay in narrow ranges. Times animScale plus animOffset, 1000 to 1049 in the first
// gives 0 to 0.049, and 5000 to 5499 in the last gives 1.0 to about 1.05.
inline void SampleQuantised(int32_t animation, int32_t key, int32_t bone, uint16_t out[4])
{
    out[0] = uint16_t(1000 + (key * 7 + bone) % 50);
    out[1] = uint16_t(1500 + (animation * 3 + bone) % 40);
    out[2] = uint16_t(1000 + key % 30);
    out[3] = uint16_t(5000 + (key + bone) % 500);
}

inline Geom::Mat4 RestMatrix(const ModelBone& bone)
{
    return Geom::Mat4::Compose(bone.restRotation, bone.restTranslation,
                               Geom::Vec3(bone.restScale, bone.restScale, bone.restScale));
}

inline void GenerateModel(ModelFile& model)
{
    model.header.flags = 0;
    model.header.animScale = Geom::Vec4(0.001f, 0.001f, 0.001f, 0.0001f);
    model.header.animOffset = Geom::Vec4(-1.0f, -1.0f, -1.0f, 0.5f);
    model.header.rootTransform = Geom::Mat4::Compose(Geom::Quat::FromAxisAngle(90.0f, Geom::Vec3(1.0f, 0.0f, 0.0f)),
                                                     Geom::Vec3(0.0f, 0.0f, 2.0f), Geom::Vec3(1.0f, 1.0f, 1.0f));
    // Bone names take places 0 to 79 and animation names 80 to 89, which is why an animation's
    // nameIndex is kBones + a.
    for (int32_t b = 0; b < kBones; ++b)
        model.names.Add(Name(("bone" + std::to_string(b)).c_str()));
    for (int32_t a = 0; a < kAnimations; ++a)
        model.names.Add(Name(("anim" + std::to_string(a)).c_str()));

    std::vector<Geom::Mat4> bind(kBones);
    for (int32_t b = 0; b < kBones; ++b) {
        ModelBone bone;
        bone.parent = int16_t(BoneParent(b));
        bone.nameIndex = uint16_t(b);
        bone.restRotation = Geom::Quat::FromAxisAngle(float(b % 7) * 10.0f, Geom::Vec3(0.0f, 0.0f, 1.0f));
        bone.restTranslation = Geom::Vec3(0.1f * float(b % 3), 0.5f, 0.0f);
        // With row vectors the bone's own matrix comes first and the parent's after it. The
        // parent's entry is already filled, as its number is lower.
        bind[size_t(b)] = b == 0 ? RestMatrix(bone) : RestMatrix(bone) * bind[size_t(BoneParent(b))];
        bone.inverseBind = bind[size_t(b)].Inverted();
        bone.bounds.center = Geom::Vec3(0.0f, 0.25f, 0.0f);
        bone.bounds.size = Geom::Vec3(0.2f, 0.3f, 0.2f);
        bone.bounds.axes = Geom::Mat3(Geom::Vec3(1.0f, 0.0f, 0.0f), Geom::Vec3(0.0f, 1.0f, 0.0f),
                                      Geom::Vec3(0.0f, 0.0f, 1.0f));
        model.bones.Add(bone);
    }

    for (int32_t v = 0; v < kVertices; ++v) {
        ModelVertex vertex;
        vertex.position[0] = float(v % kGridWidth) * 0.02f;
        vertex.position[1] = float(v / kGridWidth) * 0.02f;
        vertex.position[2] = 0.1f * std::sin(float(v) * 0.01f);
        vertex.uv[0] = float(v % kGridWidth) / kGridWidth;
        vertex.uv[1] = float(v / kGridWidth) / kGridWidth;
        // Wraps every 256 vertices.
        vertex.colour[0] = uint8_t(v);
        const float normal[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        const float tangent[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        PackSnorm16x4(normal, vertex.normal);
        PackSnorm16x4(tangent, vertex.tangent);
        // They add up to 255, so the normalised weights add up to 1.
        const uint8_t weights[4] = {128, 64, 32, 31};
        for (int32_t k = 0; k < 4; ++k) {
            vertex.extra.skin.weights[k] = weights[k];
            // Steps of 11 give four different bones below 80, shared by seven vertices in a row:
            // vertices 70 to 76 use 10, 21, 32 and 43.
            vertex.extra.skin.bones[k] = uint8_t((v / 7 + k * 11) % kBones);
        }
        model.vertices.Add(vertex);
    }
    for (int32_t t = 0; t < kTriangles; ++t) {
        // The modulus is 49,749, so first + kGridWidth + 1 reaches at most 49,999, the last
        // vertex. The pairs from 49,749 on start again at vertex 0 and repeat earlier triangles.
        const uint32_t first = uint32_t((t / 2) % (kVertices - kGridWidth - 1));
        ModelTriangle triangle;
        // An even and an odd triangle form one quad: for first = 0 they are 0, 1, 250 and 1, 251,
        // 250.
        if (t % 2 == 0)
            triangle.vertices[0] = first, triangle.vertices[1] = first + 1, triangle.vertices[2] = first + kGridWidth;
        else
            triangle.vertices[0] = first + 1, triangle.vertices[1] = first + kGridWidth + 1,
            triangle.vertices[2] = first + kGridWidth;
        model.triangles.Add(triangle);
    }
    model.submeshes.Add(ModelSubmesh{0, 0, uint32_t(kTriangles), -1});
    model.submeshGroups.Add(ModelSubmeshGroup{0, 1});
    ModelMaterial material;
    material.name = String("skin");
    model.materials.Add(material);

    for (int32_t a = 0; a < kAnimations; ++a) {
        ModelAnimation animation;
        animation.nameIndex = uint32_t(kBones + a);
        animation.flags = a % 2 == 0 ? kModelAnimationLooping : 0;
        // Read before this animation's keyframes are added, so animation 2 starts at keyframe 200.
        animation.firstKeyframe = uint32_t(model.keyframes.count);
        animation.keyframeCount = kKeyframes;
        // The time of the last key: 99 / 30 = 3.3 seconds.
        animation.length = float(kKeyframes - 1) / kKeyframeRate;
        animation.bounds = Geom::Box3(Geom::Vec3(-5.0f, -5.0f, -5.0f), Geom::Vec3(5.0f, 5.0f, 5.0f));
        for (int32_t k = 0; k < kKeyframes; ++k) {
            ModelKeyframe key;
            key.time = float(k) / kKeyframeRate;
            // A key owns the 80 samples added next, in bone order; key 2 of animation 1 starts at
            // 102 * 80 = 8160.
            key.firstSample = uint32_t(model.samples.count);
            key.sampleCount = kBones;
            key.bounds = animation.bounds;
            for (int32_t b = 0; b < kBones; ++b) {
                ModelAnimSample sample;
                // The bone number replaces the bits under kModelSampleBoneMask in the packed
                // rotation, so those bits are cleared first.
                sample.packed = (SampleRotation(a, k, b).Pack() & ~kModelSampleBoneMask) | uint64_t(b);
                SampleQuantised(a, k, b, sample.quantised);
                model.samples.Add(sample);
            }
            model.keyframes.Add(key);
        }
        model.animations.Add(animation);
    }

    // Adds each triangle to both trees directly, without the material flag tests of BuildTrees.
    for (int32_t t = 0; t < kTriangles; ++t) {
        Geom::Box3 box;
        for (uint32_t corner : model.triangles[t].vertices) {
            const float* p = model.vertices[int32_t(corner)].position;
            box.AddPoint(Geom::Vec3(p[0], p[1], p[2]));
        }
        model.rayTree.AddElement(box, t);
        model.collisionTree.AddElement(box, t);
    }
    model.rayTree.Build(4, true);
    model.collisionTree.Build(8, true);
    model.BuildNameMaps();
}

// Core and Geom up, the model generated and saved once, for the whole program.
struct SavedModel {
    std::vector<uint8_t> bytes;
    Ref<ModelFile> model;
};

inline SavedModel& Saved()
{
    // A function-local static, so the initialiser runs once even if threads call together. The
    // object is held by pointer and not destroyed at exit.
    static SavedModel* saved = [] {
        Core::Init(nullptr);
        Geom::Init();
        auto* made = new SavedModel();
        made->model = new ModelFile();
        GenerateModel(*made->model);
        MemoryStream out;
        // If saving fails, bytes stays empty while the model is still usable.
        if (made->model->Save(out))
            made->bytes.assign(out.GetData(), out.GetData() + out.GetSize());
        return made;
    }();
    return *saved;
}

}  // namespace ModelBench
