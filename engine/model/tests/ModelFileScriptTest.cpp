// A model written by a Python script from the layout table alone loads to
// the values the script wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/tests/TestFolder.h"
#include "engine/model/tests/ModelTestSupport.h"

class ModelFileScriptTest : public ModelTestBase {};

namespace {

// Without the variable the path is relative, so the test then has to be run from the root of the
// source tree.
std::string ModelScriptPath()
{
    const char* root = std::getenv("ENGINE_SOURCE_DIR");
    return std::string(root ? root : ".") + "/engine/model/tests/model_fixture_writer.py";
}

}  // namespace

// The bytes come from a writer that shares no code with ModelFile. A mistake made alike in saving
// and loading would survive a round trip, but not this comparison.
TEST_F(ModelFileScriptTest, TinyModelLoadsToTheScriptsValues)
{
    // A machine without Python skips the test instead of failing it.
    if (std::system("python3 -c 'import struct' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 not found";
    TestFolder folder;
    const std::string file = (folder.Root() / "tiny.mdl").string();
    // The single quotes keep a path with spaces in one piece for the shell.
    ASSERT_EQ(std::system(("python3 '" + ModelScriptPath() + "' '" + file + "'").c_str()), 0);
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const ModelBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ModelFile model;
    ASSERT_TRUE(ModelTest::LoadModel(model, bytes, true));

    EXPECT_FALSE(model.IsStatic());
    EXPECT_EQ(model.header.bounds.maxv.z, 6.0f);
    EXPECT_EQ(model.header.animScale.w, 0.0625f);
    EXPECT_EQ(model.header.animOffset.y, -2.0f);
    // Counts are asserted before their elements are read, so a short array ends the test instead
    // of being indexed past its end.
    ASSERT_EQ(model.names.count, 2);
    EXPECT_EQ(model.names[1], Name("idle"));
    ASSERT_EQ(model.vertices.count, 3);
    EXPECT_EQ(model.vertices[2].position[1], 4.0f);
    EXPECT_EQ(model.vertices[1].uv[0], 0.5f);
    EXPECT_EQ(model.vertices[0].colour[1], 20);
    // This and the tangent below are the two ends of int16_t, so a lost sign or swapped bytes
    // would show.
    EXPECT_EQ(model.vertices[0].normal[2], 32767);
    EXPECT_EQ(model.vertices[0].tangent[3], -32768);
    EXPECT_EQ(model.vertices[0].extra.skin.weights[0], 255);
    ASSERT_EQ(model.triangles.count, 1);
    EXPECT_EQ(model.triangles[0].vertices[2], 2u);
    EXPECT_EQ(model.triangles[0].material, 1u);
    ASSERT_EQ(model.bones.count, 1);
    EXPECT_EQ(model.bones[0].parent, -1);
    EXPECT_EQ(model.bones[0].restTranslation.z, 3.0f);
    EXPECT_EQ(model.bones[0].restScale, 2.0f);
    EXPECT_EQ(model.bones[0].bounds.size.x, 1.0f);
    EXPECT_EQ(model.bones[0].bounds.axes.rows[2].z, 1.0f);
    ASSERT_EQ(model.samples.count, 2);
    EXPECT_EQ(model.samples[1].quantised[3], 16);
    // Leaves the top two bits of the 64-bit value; both are set, which gives 3.
    EXPECT_EQ(model.samples[0].packed >> 62, 3u);
    EXPECT_EQ(model.submeshes[0].material, 1u);
    EXPECT_EQ(model.submeshes[0].spare, -1);
    EXPECT_EQ(model.submeshGroups[0].submeshCount, 1u);
    EXPECT_EQ(model.rangeRecords[0].limit, 1e37f);
    ASSERT_EQ(model.keyframes.count, 2);
    EXPECT_EQ(model.keyframes[1].time, 0.75f);
    EXPECT_EQ(model.keyframes[1].bounds.maxv.x, 2.0f);
    ASSERT_EQ(model.animations.count, 1);
    EXPECT_TRUE(model.animations[0].IsLooping());
    EXPECT_EQ(model.animations[0].startOffset, 0.125f);
    // Equal to the time of the last keyframe, 0.75; the start offset of 0.125 does not change it.
    EXPECT_EQ(model.GetAnimationLength(Name("idle")), 0.75f);
    ASSERT_EQ(model.materials.count, 2);
    EXPECT_EQ(model.materials[1].name, String("glass"));
    // Bit 39 would be lost if the flags passed through 32 bits anywhere, and the one is widened
    // before the shift for the same reason.
    EXPECT_EQ(model.materials[1].flags, (uint64_t(1) << 39) | (uint64_t(1) << 5));
    EXPECT_EQ(model.rayTree.nodes.count, 0);
    EXPECT_TRUE(model.collisionTree.bounds.IsEmpty());
    ASSERT_EQ(model.lightmapBlob.count, 3);
    EXPECT_EQ(model.lightmapBlob[2], 9);
    EXPECT_EQ(model.FindBone(Name("hip")), 0);
    // Saving must give back the script's bytes exactly, which also covers the fields not looked at
    // one by one above.
    EXPECT_EQ(ModelTest::SaveModel(model), bytes);
}
