// Files whose counts or indices do not hold together fail to load cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/model/tests/ModelTestSupport.h"

class ModelFileHostileTest : public ModelTestBase {};

// The count is checked against what the file can hold, so the load has to fail instead of trying
// to read that many vertices.
TEST_F(ModelFileHostileTest, HugeVertexCountInASmallFile)
{
    // Saving an empty model gives a header that is in order, so the counts patched in behind it
    // are what the load must trip over.
    ModelFile empty;
    ModelBytes bytes = ModelTest::SaveModel(empty);
    bytes.resize(200);
    // With no names, nothing lies between the name count and the vertex count, which puts the
    // latter exactly 4 bytes further on.
    const uint32_t nameCount = 0;
    // The largest int32_t: it is positive, so a test for negative counts alone would let it
    // through.
    const uint32_t vertexCount = 0x7FFFFFFF;
    std::memcpy(bytes.data() + kModelHeaderBytes, &nameCount, 4);
    std::memcpy(bytes.data() + kModelHeaderBytes + 4, &vertexCount, 4);
    ModelFile model;
    EXPECT_FALSE(ModelTest::LoadModel(model, bytes, true));
}

TEST_F(ModelFileHostileTest, BrokenIndicesFail)
{
    struct Case {
        const char* what;
        std::function<void(ModelFile&)> spoil;
    };
    // Many values sit right at the edge of what is allowed. A parent of -1 marks a bone without
    // one, so -2 is the first bad value below it, and a triangle id of 2 is the first one past
    // triangles 0 and 1.
    const Case cases[] = {
        {"parent is the bone itself", [](ModelFile& m) { m.bones[1].parent = 1; }},
        {"parent below -1", [](ModelFile& m) { m.bones[0].parent = -2; }},
        {"sample bone is the bone count", [](ModelFile& m) { m.samples[2].packed |= 2; }},
        {"submesh past the triangles", [](ModelFile& m) { m.submeshes[1].triangleCount = 2; }},
        {"submeshes leave a gap", [](ModelFile& m) { m.submeshes[1].firstTriangle = 2; }},
        {"submesh material", [](ModelFile& m) { m.submeshes[0].material = 2; }},
        {"bone name index past the names", [](ModelFile& m) { m.bones[0].nameIndex = 4; }},
        {"animation name index past the names", [](ModelFile& m) { m.animations[0].nameIndex = 4; }},
        {"keyframe samples past the samples", [](ModelFile& m) { m.keyframes[1].sampleCount = 3; }},
        {"animation keyframes past the keyframes", [](ModelFile& m) { m.animations[0].firstKeyframe = 1; }},
        {"triangle corner past the vertices", [](ModelFile& m) { m.triangles[1].vertices[2] = 4; }},
        {"triangle material past the materials", [](ModelFile& m) { m.triangles[0].material = 2; }},
        {"group past the submeshes", [](ModelFile& m) { m.submeshGroups[0].submeshCount = 3; }},
        {"weighted bone byte past the bones", [](ModelFile& m) { m.vertices[2].extra.skin.bones[1] = 2; }},
        {"ray tree names a triangle past the end", [](ModelFile& m) { m.rayTree.elementIds[0] = 2; }},
        {"collision tree names a negative triangle", [](ModelFile& m) { m.collisionTree.elementIds[1] = -1; }},
    };
    for (const Case& c : cases) {
        ModelFile model;
        ModelTest::FillModel(model);
        c.spoil(model);
        // SaveModel writes the broken value as it stands, so it is the load that has to refuse it.
        const ModelBytes bytes = ModelTest::SaveModel(model);
        ModelFile loaded;
        EXPECT_FALSE(ModelTest::LoadModel(loaded, bytes, true)) << c.what;
    }
}

// The counterpart of the cases above: bytes that look like bad bone indices must pass where they
// are not used as such.
TEST_F(ModelFileHostileTest, UnweightedBoneBytesAndStaticModelsPass)
{
    ModelFile model;
    ModelTest::FillModel(model);
    model.vertices[0].extra.skin.bones[3] = 200;   // weight 0: never read
    ModelFile loaded;
    EXPECT_TRUE(ModelTest::LoadModel(loaded, ModelTest::SaveModel(model), true));
    // The same model is saved a second time as static, with the 200 in bones[3] still in place.
    model.header.flags = kModelFlagStatic;
    model.vertices[0].extra.skin.bones[1] = 200;   // uv2 bytes of a static model
    ModelFile loadedStatic;
    EXPECT_TRUE(ModelTest::LoadModel(loadedStatic, ModelTest::SaveModel(model), true));
}
