// A model's device buffers and resolved materials, on the recording device.
#include <algorithm>

#include "engine/model/tests/ModelDrawTestSupport.h"

// Creates a model's vertex and index buffers on a device that records its calls, then checks the
// formats, the uploaded data and the materials found in the cache. CreateRenderData does the work
// and sets materialCache only when the buffers exist, so a null materialCache stands for a model
// without render data. Once made, the buffers stay until InvalidateRenderData is called and
// CreateRenderData runs again. ResolveMaterials depends on that same cache pointer and finds
// nothing before it is set.
TEST_F(ModelDrawTest, VertexFormatsOfStaticAndSkinnedModels)
{
    // Each format entry gives name, type, component count and byte offset: "uv 4 2 12" is two
    // floats at byte 12, right after the three position floats. Both layouts are 48 bytes and
    // differ only in the last 8, which hold uv2 in a static model and weights and bones in a
    // skinned one.
    struct Case {
        bool isStatic;
        const char* format;
    };
    // Types: 4 float, 6 normalised unsigned byte, 7 normalised short, 1 unsigned byte.
    const Case cases[] = {
        {true, "pos 4 3 0;uv 4 2 12;color 6 4 20;norm 7 4 24;tang 7 4 32;uv2 4 2 40; stride 48"},
        {false, "pos 4 3 0;uv 4 2 12;color 6 4 20;norm 7 4 24;tang 7 4 32;weights 6 4 40;bones 1 4 44; stride 48"},
    };
    for (const Case& c : cases) {
        ModelFile model;
        FillModelQuad(model, c.isStatic);
        device.formats.clear();
        model.CreateRenderData(device, cache, String());
        ASSERT_EQ(device.formats.size(), 1u);
        EXPECT_EQ(device.formats[0], c.format);
    }
}

TEST_F(ModelDrawTest, RenderDataIsUploadedOnceWithTheModelsName)
{
    ModelFile model;
    FillModelQuad(model, true);
    device.calls.clear();
    model.CreateRenderData(device, cache, String());
    // The buffers carry the model's name from their creation on.
    const std::vector<std::string> expected = {
        "CreateVertexBuffer(4, 0, 48)",         "CreateIndexBuffer(6, 0, false)",
        "SetVertexBuffer(Models/quad.mdl)",     "SetVertexBufferData(0, 4)",
        "SetVertexBuffer(null)",                "SetIndexBuffer(Models/quad.mdl)",
        "SetIndexBufferData(0, 6)",             "SetIndexBuffer(null)",
    };
    std::vector<std::string> calls = device.TakeCalls();
    // Has to be an ASSERT: with fewer calls, begin() + expected.size() below would run past the
    // end.
    ASSERT_GE(calls.size(), expected.size());
    // Only the start is compared, because loading the materials adds further calls after the
    // buffers are filled.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + expected.size()), expected);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Link"), 3) << "stone, wood and wood's shadow material";
    EXPECT_EQ(device.uploadedIndices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(model.materialCache, &cache);
    EXPECT_EQ(model.materials[0].resolved, Find("stone"));
    EXPECT_EQ(model.materials[1].resolved, Find("wood"));

    // TakeCalls has emptied the record, so any call seen after this second creation would be a new
    // one.
    model.CreateRenderData(device, cache, String());
    EXPECT_TRUE(device.calls.empty()) << "made once";
    model.InvalidateRenderData();
    // Holding a reference keeps the old buffer alive, so the new one can't be given the same
    // address and pass for it in the comparison below.
    Ref<RenderVertexBuffer> previous = model.vertexBuffer;
    model.CreateRenderData(device, cache, String());
    // The whole list is compared this time: loaded materials add no calls, so only the eight for
    // the buffers remain.
    EXPECT_EQ(device.TakeCalls(), expected) << "made again after InvalidateRenderData, the materials loaded already";
    EXPECT_FALSE(model.vertexBuffer == previous);
}

TEST_F(ModelDrawTest, MaterialsArePreparedWithTheRenderData)
{
    ModelFile model;
    FillModelQuad(model, true);
    ModelMaterial bare;
    bare.name = String("bare");
    model.materials.Add(bare);
    model.CreateRenderData(device, cache, String());
    // The model itself doesn't list "shade"; it is reached only as the shadow material of "wood".
    for (const char* name : {"stone", "wood", "shade", "bare"})
        EXPECT_TRUE(Find(name)->loaded) << name;
    EXPECT_TRUE(Find("stone")->programs[0]);
    EXPECT_TRUE(Find("wood")->programs[0]);
    EXPECT_EQ(Find("wood")->shadowMaterial, Find("shade"));
    EXPECT_TRUE(Find("shade")->programs[0]) << "the shadow material is loaded too";
    EXPECT_FALSE(Find("bare")->programs[0]) << "no shaders: resolved, but it will not bind";
    EXPECT_EQ(model.materials[2].resolved, Find("bare"));
}

TEST_F(ModelDrawTest, IndicesKeepTheLowSixteenBits)
{
    ModelFile model;
    FillModelQuad(model, false);
    // Exactly at the limit of 65536 vertices, so the highest index is 65535, which still fits in
    // 16 bits.
    model.vertices.Resize(kModelMaxDrawnVertices);
    model.triangles[0] = ModelTriangle{{65535, 0, 1}, 0};
    model.CreateRenderData(device, cache, String());
    EXPECT_EQ(device.uploadedIndices, (std::vector<uint16_t>{65535, 0, 1, 0, 2, 3}));
    EXPECT_EQ(model.materialCache, &cache);
}

TEST_F(ModelDrawTest, ModelWithoutTrianglesGetsNoBuffersUntilItHasSome)
{
    ModelFile model;
    FillModelQuad(model, true);
    // A copy, so the triangles can be put back after the model's own array is cleared.
    const Array<ModelTriangle> triangles = model.triangles;
    model.triangles.Clear();
    device.calls.clear();
    model.CreateRenderData(device, cache, String());
    EXPECT_TRUE(device.calls.empty());
    EXPECT_FALSE(model.vertexBuffer);
    EXPECT_FALSE(model.indexBuffer);
    EXPECT_EQ(model.materialCache, nullptr);
    EXPECT_EQ(model.materials[0].resolved, nullptr);

    model.triangles = triangles;
    // No InvalidateRenderData is needed here, since the call on the empty model left no buffers
    // behind.
    model.CreateRenderData(device, cache, String());
    EXPECT_TRUE(model.vertexBuffer);
    EXPECT_TRUE(model.indexBuffer);
    EXPECT_EQ(model.materialCache, &cache);

    // Emptied and made again: the buffers go.
    model.vertices.Clear();
    // The buffers exist by now, so without this the next call would keep them. The triangles are
    // still there: missing vertices alone are enough to get no buffers.
    model.InvalidateRenderData();
    model.CreateRenderData(device, cache, String());
    EXPECT_FALSE(model.vertexBuffer);
    EXPECT_FALSE(model.indexBuffer);
    EXPECT_EQ(model.materialCache, nullptr);
}

// The override replaces only what each material resolves to, so a later creation without it can
// still go by the stored names.
TEST_F(ModelDrawTest, OverrideNameMakesEveryMaterialTheSame)
{
    ModelFile model;
    FillModelQuad(model, true);
    model.CreateRenderData(device, cache, String("shade"));
    EXPECT_EQ(model.materials[0].resolved, Find("shade"));
    EXPECT_EQ(model.materials[1].resolved, Find("shade"));
    EXPECT_EQ(model.materials[0].name, String("stone")) << "the names stay";
}

TEST_F(ModelDrawTest, RefusedBuffersLeaveNoRenderData)
{
    ModelFile model;
    FillModelQuad(model, true);
    device.refuseBuffers = true;
    model.CreateRenderData(device, cache, String());
    EXPECT_FALSE(model.vertexBuffer);
    EXPECT_FALSE(model.indexBuffer);
    EXPECT_EQ(model.materialCache, nullptr);
    device.refuseBuffers = false;
    // A refusal isn't remembered: the next call tries again without InvalidateRenderData.
    model.CreateRenderData(device, cache, String());
    EXPECT_EQ(model.materialCache, &cache);
}

// Indices keep 16 bits: a larger model would draw the wrong triangles, so it
// is refused, logged once for its vertex count.
TEST_F(ModelDrawTest, ModelOfMoreThan65536VerticesIsRefusedOnce)
{
    ModelFile model;
    FillModelQuad(model, true);
    Prepare(model);
    ASSERT_TRUE(model.vertexBuffer);
    // One vertex past the limit. The model already has buffers from Prepare, so this also shows
    // that the refusal removes the old ones.
    model.vertices.Resize(kModelMaxDrawnVertices + 1);
    model.InvalidateRenderData();
    // Two rounds, as a caller that retries would make, must still give a single log line.
    for (int round = 0; round < 2; ++round)
        model.CreateRenderData(device, cache, String());
    EXPECT_EQ(log.Count("model Models/quad.mdl: 65537 vertices, at most 65536 can be drawn"), 1) << LogText();
    EXPECT_FALSE(model.vertexBuffer);
    EXPECT_FALSE(model.indexBuffer);
    EXPECT_EQ(model.materialCache, nullptr);
    // Without render data a draw returns false and writes nothing into the command buffer.
    EXPECT_FALSE(model.DrawSubmesh(0, buffer, params));
    EXPECT_EQ(buffer.Stream().count, 0);

    // The refusal is logged per vertex count: 65538 differs from the 65537 already reported, so a
    // second line appears, even without InvalidateRenderData.
    model.vertices.Resize(kModelMaxDrawnVertices + 2);
    model.CreateRenderData(device, cache, String());
    EXPECT_EQ(log.Count("model Models/quad.mdl: 65538 vertices, at most 65536 can be drawn"), 1) << LogText();
}

TEST_F(ModelDrawTest, ResolveMaterialsSizesTheListAndUsesTheCacheOfTheRenderData)
{
    ModelFile model;
    FillModelQuad(model, true);
    Array<ModelMaterial> list;
    ModelMaterial kept;
    kept.name = String("shade");
    list.Add(kept);

    // The list grows from one entry to the model's two. The existing entry keeps its name, and the
    // added one isn't given the name of the model's material.
    model.ResolveMaterials(device, String(), list);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list[0].name, String("shade"));
    EXPECT_EQ(list[1].name, String());
    EXPECT_EQ(list[0].resolved, nullptr) << "no render data: no cache";
    EXPECT_EQ(list[1].resolved, nullptr);

    model.CreateRenderData(device, cache, String());
    model.ResolveMaterials(device, String(), list);
    EXPECT_EQ(list[0].resolved, Find("shade"));
    EXPECT_NE(list[1].resolved, nullptr) << "an empty name is a material of the cache too";
    EXPECT_EQ(list[1].resolved, Find(""));
    EXPECT_TRUE(Find("")->loaded);
    // The override wins over the names in the list, so both entries now point to the same
    // material.
    model.ResolveMaterials(device, String("stone"), list);
    EXPECT_EQ(list[0].resolved, Find("stone"));
    EXPECT_EQ(list[1].resolved, Find("stone"));

    model.materials.Resize(1);
    model.ResolveMaterials(device, String(), list);
    EXPECT_EQ(list.count, 1) << "shrunk to the model's count";
}
