/*
 * Brings the core and geometry modules up around a test and gives it a ready model with ways to
 * move it to and from bytes. FillModel fills an empty ModelFile, SaveModel turns a model into a
 * byte vector, and LoadModel reads such a vector into another model, so a test can compare the two
 * or damage the bytes in between. LimitedStream takes the place of the memory stream when a save
 * should run out of room.
 */
#pragma once
// What the model tests share: modules up, a small model with every array
// filled, and streams that refuse writes past a limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "engine/model/ModelFile.h"
#include "geom/Geom.h"

using ModelBytes = std::vector<uint8_t>;

// Geom comes up after Core and goes down before it. A fixture that overrides either method has to
// call the one here to keep that order.
class ModelTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        Geom::Init();
    }
    void TearDown() override
    {
        Geom::Shutdown();
        Core::Shutdown();
    }
};

namespace ModelTest {

// Takes at most limit bytes; a write beyond moves what still fits and reports it.
class LimitedStream : public Stream {
public:
    explicit LimitedStream(int64_t limit) : limit_(limit) {}
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override
    {
        // With a limit of 10 and 8 bytes held, a write of 5 moves 2, and the next one moves 0. The
        // minimum is taken in 64 bits and is at most size, so the cast back loses nothing.
        transferred = int32_t(std::min<int64_t>(size, limit_ - int64_t(bytes.size())));
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(buffer),
                     static_cast<const uint8_t*>(buffer) + transferred);
        // True even for a short write: a caller learns of the shortfall only by comparing
        // transferred with size.
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapWrite; }

    ModelBytes bytes;

private:
    int64_t limit_;
};

inline ModelBytes SaveModel(const ModelFile& model)
{
    MemoryStream out;
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // After a failed save the bytes written so far are still returned.
    EXPECT_TRUE(model.Save(out));
    return ModelBytes(out.GetData(), out.GetData() + out.GetSize());
}

inline bool LoadModel(ModelFile& model, const ModelBytes& bytes, bool readBlob)
{
    MemoryStream in = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    // The result goes back unchecked, so a test can also expect a load to fail.
    return model.Load(in, readBlob);
}

// A skinned model with two bones, two triangles in two submeshes, one
// animation of two keyframes, two materials, both trees built and a blob.
inline void FillModel(ModelFile& model)
{
    model.header.flags = 0;
    model.header.bounds = Geom::Box3(Geom::Vec3(-1.0f, -2.0f, -3.0f), Geom::Vec3(1.0f, 2.0f, 3.0f));
    model.header.animScale = Geom::Vec4(0.01f, 0.02f, 0.03f, 0.001f);
    model.header.animOffset = Geom::Vec4(-1.0f, -2.0f, -3.0f, 0.5f);
    model.header.lightmapWidth = 16;
    model.header.lightmapHeight = 8;
    // The order sets the indices used below: root 0, arm 1, walk 2.
    for (const char* text : {"root", "arm", "walk", "stone"})
        model.names.Add(Name(text));
    for (int32_t i = 0; i < 4; ++i) {
        ModelVertex vertex;
        vertex.position[0] = float(i);
        vertex.position[1] = float(i & 1);
        vertex.position[2] = float(i >> 1);
        vertex.uv[0] = 0.25f * float(i);
        vertex.normal[2] = 32767;
        vertex.tangent[0] = int16_t(-32768 + i);
        // The weights add up to 255, which stands for full weight.
        vertex.extra.skin.weights[0] = 200;
        vertex.extra.skin.weights[1] = 55;
        vertex.extra.skin.bones[0] = 0;
        vertex.extra.skin.bones[1] = 1;
        model.vertices.Add(vertex);
    }
    model.triangles.Add(ModelTriangle{{0, 1, 2}, 0});
    model.triangles.Add(ModelTriangle{{1, 3, 2}, 1});
    ModelBone root;
    root.nameIndex = 0;
    ModelBone arm;
    arm.parent = 0;
    arm.nameIndex = 1;
    arm.restTranslation = Geom::Vec3(0.0f, 1.0f, 0.0f);
    arm.bounds.size = Geom::Vec3(0.5f, 0.5f, 0.5f);
    model.bones.Add(root);
    model.bones.Add(arm);
    for (uint64_t bone = 0; bone < 4; ++bone) {
        ModelAnimSample sample;
        // The low bits are cleared before the bone index goes in; left over rotation bits would
        // otherwise change the index. The four samples get bones 0, 1, 0, 1, a pair for each
        // keyframe.
        sample.packed = Geom::Quat(0.0f, 0.0f, 0.0f, 1.0f).Pack() & ~kModelSampleBoneMask;
        sample.packed |= bone & 1;
        sample.quantised[0] = uint16_t(100 * bone);
        sample.quantised[3] = 500;
        model.samples.Add(sample);
    }
    model.submeshes.Add(ModelSubmesh{0, 0, 1, -1});
    model.submeshes.Add(ModelSubmesh{1, 1, 1, 7});
    model.submeshGroups.Add(ModelSubmeshGroup{0, 2});
    model.rangeRecords.Add(ModelRangeRecord{});
    ModelKeyframe first;
    first.firstSample = 0;
    first.sampleCount = 2;
    ModelKeyframe second;
    second.time = 1.5f;
    second.firstSample = 2;
    second.sampleCount = 2;
    second.bounds = Geom::Box3(Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(1.0f, 1.0f, 1.0f));
    model.keyframes.Add(first);
    model.keyframes.Add(second);
    ModelAnimation walk;
    walk.nameIndex = 2;
    walk.flags = kModelAnimationLooping;
    walk.keyframeCount = 2;
    walk.length = 1.5f;
    model.animations.Add(walk);
    ModelMaterial stone;
    stone.name = String("stone");
    // Bit 39 lies above the low 32 bits, so flags cut to 32 bits on the way would show.
    stone.flags = uint64_t(1) << 39 | 0x10;
    model.materials.Add(stone);
    model.materials.Add(ModelMaterial{});
    for (int32_t t = 0; t < model.triangles.count; ++t) {
        // Starts empty and grows by the three corners: triangle 0 spans (0,0,0) to (2,1,1). The
        // triangle's index is its element id in both trees.
        Geom::Box3 box;
        for (uint32_t corner : model.triangles[t].vertices) {
            const float* p = model.vertices[int32_t(corner)].position;
            box.AddPoint(Geom::Vec3(p[0], p[1], p[2]));
        }
        model.rayTree.AddElement(box, t);
        model.collisionTree.AddElement(box, t);
    }
    model.rayTree.Build(1, true);
    model.collisionTree.Build(2, true);
    for (uint8_t byte : {1, 2, 3, 250})
        model.lightmapBlob.Add(byte);
}

}  // namespace ModelTest
