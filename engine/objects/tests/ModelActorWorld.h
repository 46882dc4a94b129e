#pragma once
// What the model actor tests share: a recording world that owns model
// definitions, answers the lighting probe and lists lightmap pages and
// dynamic cells; and the small models the tests show, each written with the
// model file's writer and read back.
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "core/io/MemoryStream.h"
#include "engine/model/ModelDefs.h"
#include "engine/model/ModelFile.h"
#include "engine/objects/Model.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "engine/objects/tests/RecordingActorWorld.h"
#include "geom/Quat.h"

class ModelActorWorld : public RecordingActorWorld {
public:
    struct Probe {
        Geom::Ray3 ray;
        float length = 0.0f;
        uint32_t flags = 0;
    };

    ModelDefs* GetModelDefs() override { return &defs; }
    void RaycastLightmap(float (&result)[kLightmapSampleValues], const Geom::Ray3& ray, float length,
                         uint32_t flags) override
    {
        const std::lock_guard<std::mutex> lock(probeMutex);   // models probe from job workers
        probes.push_back({ray, length, flags});
        std::copy(std::begin(lightmapAnswer), std::end(lightmapAnswer), result);
    }
    std::span<const LightmapPageSize> GetLightmapPages() override { return pages; }
    std::span<const int32_t> GetDynamicLightmapCells() override { return cells; }

    // A definition of that name showing model, with the three values the actor copies.
    ModelDef* Define(const char* name, const Ref<ModelFile>& model, float verticalOffset = 0.0f,
                     float shadowTop = 0.0f, float shadowBottom = 0.0f)
    {
        ModelDef* def = defs.AddDefinition(String(name));
        def->model = model;
        def->verticalOffset = verticalOffset;
        def->groundShadow = Geom::Vec2(shadowTop, shadowBottom);
        return def;
    }

    ModelDefs defs;
    float lightmapAnswer[kLightmapSampleValues] = {};
    std::vector<Probe> probes;
    std::mutex probeMutex;
    std::vector<LightmapPageSize> pages;
    std::vector<int32_t> cells;
};

namespace ModelActorFixtures {

inline Ref<ModelFile> WrittenAndRead(ModelFile& model)
{
    MemoryStream out;
    EXPECT_TRUE(model.Save(out));
    Ref<ModelFile> read(new ModelFile);
    MemoryStream in = MemoryStream::FromBuffer(out.GetData(), out.GetSize());
    EXPECT_TRUE(read->Load(in, false));
    return read;
}

// A model without bones: static (lightmapped) or not.
inline Ref<ModelFile> MakeRigidModel(bool isStatic, const Geom::Box3& bounds)
{
    ModelFile model;
    model.header.flags = isStatic ? kModelFlagStatic : 0;
    model.header.bounds = bounds;
    return WrittenAndRead(model);
}

// Quantised against an animation scale of 0.001 (0.0001 for the scale) and
// an offset of -10 (0 for the scale).
inline ModelAnimSample Sample(uint32_t bone, const Geom::Quat& rotation, const Geom::Vec3& translation)
{
    ModelAnimSample sample;
    sample.packed = (rotation.Pack() & ~kModelSampleBoneMask) | bone;
    const float t[3] = {translation.x, translation.y, translation.z};
    for (int32_t i = 0; i < 3; ++i)
        sample.quantised[i] = uint16_t(std::lround((t[i] + 10.0f) * 1000.0f));
    sample.quantised[3] = 10000;
    return sample;
}

inline constexpr const char* kBoneNames[] = {"root", "arm", "hand"};
inline constexpr float kWaveLength = 2.0f;       // looping; keys at 0 and 1
inline constexpr float kJumpLength = 1.0f;       // one-shot; keys at 0 and 1

// Three bones in a chain along +y (root at the origin, arm and hand one
// unit apart) under the given root transform; "wave" loops (the root
// slides along x and the arm turns about z), "jump" plays once (the root
// rises by 2).
inline Ref<ModelFile> MakeSkinnedModel(const Geom::Mat4& rootTransform = Geom::Mat4::Identity)
{
    ModelFile model;
    model.header.rootTransform = rootTransform;
    model.header.bounds = Geom::Box3(Geom::Vec3(-1.0f, -1.0f, -1.0f), Geom::Vec3(1.0f, 3.0f, 1.0f));
    model.header.animScale = Geom::Vec4(0.001f, 0.001f, 0.001f, 0.0001f);
    model.header.animOffset = Geom::Vec4(-10.0f, -10.0f, -10.0f, 0.0f);
    for (const char* name : {"root", "arm", "hand", "wave", "jump"})
        model.names.Add(Name(name));
    for (int32_t b = 0; b < 3; ++b) {
        ModelBone bone;
        bone.parent = int16_t(b - 1);
        bone.nameIndex = uint16_t(b);
        bone.restTranslation = Geom::Vec3(0.0f, b == 0 ? 0.0f : 1.0f, 0.0f);
        bone.inverseBind = Geom::Mat4::Identity;
        bone.inverseBind.SetTranslation(Geom::Vec3(0.0f, -float(b), 0.0f));
        bone.bounds.center = Geom::Vec3(0.0f, 0.5f, 0.0f);
        bone.bounds.size = Geom::Vec3(0.25f, 0.5f, 0.25f);
        bone.bounds.axes = Geom::Mat3::Identity;
        model.bones.Add(bone);
    }
    const Geom::Quat still(0.0f, 0.0f, 0.0f, 1.0f);
    const Geom::Quat turned = Geom::Quat::FromAxisAngle(90.0f, Geom::Vec3(0.0f, 0.0f, 1.0f));
    const Geom::Vec3 up(0.0f, 1.0f, 0.0f);
    // wave: keys 0 and 1, jump: keys 2 and 3
    const ModelAnimSample samples[] = {
        Sample(0, still, Geom::Vec3(0.0f, 0.0f, 0.0f)), Sample(1, still, up),
        Sample(0, still, Geom::Vec3(1.0f, 0.0f, 0.0f)), Sample(1, turned, up),
        Sample(0, still, Geom::Vec3(0.0f, 0.0f, 0.0f)),
        Sample(0, still, Geom::Vec3(0.0f, 0.0f, 2.0f)),
    };
    for (const ModelAnimSample& sample : samples)
        model.samples.Add(sample);
    const uint32_t firstSamples[] = {0, 2, 4, 5};
    const uint32_t sampleCounts[] = {2, 2, 1, 1};
    for (int32_t k = 0; k < 4; ++k)   // at 0 and 1 s
        model.keyframes.Add(ModelKeyframe{float(k % 2), firstSamples[k], sampleCounts[k], -1, model.header.bounds});
    // name index, flags, first keyframe, keyframe count, start offset, length
    model.animations.Add(ModelAnimation{3, kModelAnimationLooping, 0, 2, 0.0f, kWaveLength, Geom::Box3()});
    model.animations.Add(ModelAnimation{4, 0, 2, 2, 0.0f, kJumpLength, Geom::Box3()});
    return WrittenAndRead(model);
}

}  // namespace ModelActorFixtures

// Engine classes, a package for the actors and the model world installed.
class ModelActorTestBase : public ActorPackageTest {
protected:
    void SetUp() override
    {
        ActorPackageTest::SetUp();
        world = std::make_unique<ModelActorWorld>();
    }
    void TearDown() override
    {
        world.reset();
        ActorPackageTest::TearDown();
    }

    // A model actor showing the named definition, loaded by one Tick.
    Engine::Model* Show(const char* name)
    {
        auto* actor = Make<Engine::Model>("Engine::Model");
        actor->modelName = String(name);
        actor->Tick(0.0f);
        return actor;
    }

    std::unique_ptr<ModelActorWorld> world;
};
