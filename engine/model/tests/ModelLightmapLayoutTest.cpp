// The lightmap layout of a static model: uv2 and lightmap size against the
// baker's own result, the rebuilt vertices, the blob, refused triangles and
// scales, and determinism.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/io/MemoryStream.h"
#include "core/tests/CoreLogTest.h"
#include "engine/editor/PolyFlags.h"
#include "engine/lightmap/Lightmapper.h"
#include "engine/model/ModelLightmapInput.h"
#include "engine/model/tests/ModelBoxFixture.h"
#include "engine/model/tests/ModelTestSupport.h"
#include "geom/Geom.h"

// Lays out lightmap coordinates for a box model through GenerateLightmapUVs and compares the
// result with a second bake that the tests run themselves on the same triangles. ReferenceLayout
// performs that second bake and ReadBlobHead decodes the charts the model stored, so the uv2
// values, page size and charts can be compared exactly. The reference has to be built before
// GenerateLightmapUVs, because that call replaces the vertices it reads. Geom is started after the
// base fixture and shut down before it.
class ModelLightmapLayoutTest : public CoreLogTest {
protected:
    void SetUp() override
    {
        CoreLogTest::SetUp();
        Geom::Init();
    }
    void TearDown() override
    {
        Geom::Shutdown();
        CoreLogTest::TearDown();
    }
};

namespace {

// The leading fields of the model's lightmap blob in stream order: the triangle count, one chart
// index per triangle, then the chart count.
struct LayoutBlobHead {
    uint32_t triangleCount = 0;
    std::vector<int32_t> charts;
    uint32_t chartCount = 0;
};

// Reads no further than the chart count. The checks are EXPECT because a gtest ASSERT can't be
// used in a function that returns a value.
LayoutBlobHead ReadBlobHead(const ModelFile& model)
{
    LayoutBlobHead head;
    MemoryStream in = MemoryStream::FromBuffer(model.lightmapBlob.items, model.lightmapBlob.count);
    EXPECT_TRUE(in.ReadValue(head.triangleCount));
    // The charts carry no length of their own in the stream; the count just read gives it.
    head.charts.resize(head.triangleCount);
    for (int32_t& chart : head.charts)
        EXPECT_TRUE(in.ReadValue(chart));
    EXPECT_TRUE(in.ReadValue(head.chartCount));
    return head;
}

// The bake the layout runs, done here by hand as the oracle.
struct ReferenceLayout {
    // Feeds the triangles in model order with t as their id, so a baker triangle can be traced
    // back to its model triangle even when another one was refused.
    explicit ReferenceLayout(const ModelFile& model) : baker(Settings())
    {
        for (int32_t t = 0; t < model.triangles.count; ++t)
            baker.AddTriangle(MakeModelLightmapInput(model, &model.materials[int32_t(model.triangles[t].material)], t));
        baker.Rebuild(true, true);
    }
    // Static, so that it can run in the initialiser list that constructs baker. The tests compare
    // floats with EXPECT_EQ, so other flags or another size step here would make them fail.
    static LightmapperSettings Settings()
    {
        LightmapperSettings settings;
        settings.flags = LM_KEEP_CHARTS | LM_NO_ROTATE | LM_NO_HALF_TEXEL;
        settings.sizeStep = 1;
        return settings;
    }
    Lightmapper baker;
};

}  // namespace

TEST_F(ModelLightmapLayoutTest, BoxGetsTheBakersCoordinatesAndSize)
{
    ModelFile model;
    ModelBox::Fill(model);
    ModelFile original;
    // Saving and loading gives a separate copy of the untouched box, to compare positions and
    // normals with after the vertices are rebuilt.
    ASSERT_TRUE(ModelTest::LoadModel(original, ModelTest::SaveModel(model), true));
    ReferenceLayout reference(model);
    ASSERT_TRUE(model.GenerateLightmapUVs(1.0f));

    const Bitmap& page = reference.baker.atlases[0].GetPage(0)->GetBitmap();
    EXPECT_EQ(model.header.lightmapWidth, uint32_t(page.Width()));
    EXPECT_EQ(model.header.lightmapHeight, uint32_t(page.Height()));
    ASSERT_EQ(model.triangles.count, 12);
    for (int32_t t = 0; t < 12; ++t) {
        const LightmapTriangle& expected = reference.baker.triangles[t];
        for (int32_t k = 0; k < 3; ++k) {
            // Corners are looked up through the triangle's indices, since the rebuild may renumber
            // and split vertices; only triangle and corner order can be compared directly.
            const ModelVertex& v = model.vertices[int32_t(model.triangles[t].vertices[k])];
            EXPECT_EQ(v.extra.uv2[0], expected.lightmapCoords[k].x);
            EXPECT_EQ(v.extra.uv2[1], expected.lightmapCoords[k].y);
            EXPECT_TRUE(v.extra.uv2[0] >= 0.0f && v.extra.uv2[0] <= 1.0f && v.extra.uv2[1] >= 0.0f &&
                        v.extra.uv2[1] <= 1.0f);
            const ModelVertex& old = original.vertices[int32_t(original.triangles[t].vertices[k])];
            EXPECT_EQ(std::memcmp(v.position, old.position, sizeof(v.position)), 0);
            // Six bytes are the x, y and z shorts of the normal; the fourth short is checked on
            // its own below.
            EXPECT_EQ(std::memcmp(v.normal, old.normal, 6), 0);
            EXPECT_EQ(v.normal[3], 0);
            // The AND is 0xFF only if all four channels are 255: a single 0xFE would clear the
            // lowest bit.
            EXPECT_EQ(v.colour[0] & v.colour[1] & v.colour[2] & v.colour[3], 0xFF);
        }
        EXPECT_EQ(model.triangles[t].material, original.triangles[t].material);
    }
    // Every rebuilt vertex is distinct in its 48 bytes.
    for (int32_t i = 0; i < model.vertices.count; ++i)
        for (int32_t j = i + 1; j < model.vertices.count; ++j)
            EXPECT_NE(std::memcmp(&model.vertices[i], &model.vertices[j], sizeof(ModelVertex)), 0);
    // The box starts with 24 vertices. The new count is taken from the model, so the log is
    // checked against the actual rebuild.
    EXPECT_TRUE(Logged("lightmap uv2: oldverts 24 newverts " + std::to_string(model.vertices.count)));
    ASSERT_EQ(model.materials.count, 1);
    EXPECT_EQ(model.materials[0].name, String("box"));

    const LayoutBlobHead head = ReadBlobHead(model);
    EXPECT_EQ(head.triangleCount, 12u);
    EXPECT_EQ(head.chartCount, uint32_t(reference.baker.charts.count));
    for (int32_t t = 0; t < 12; ++t) {
        EXPECT_GE(head.charts[t], 0);
        EXPECT_LT(head.charts[t], int32_t(head.chartCount));
        EXPECT_EQ(head.charts[t], reference.baker.triangles[t].chart);
    }
    // GenerateLightmapUVs ends with the trees of mask 0.
    EXPECT_EQ(model.rayTree.elementIds.count, 12);
    // All 12 triangles were accepted, so the count error that a refused triangle causes must not
    // appear.
    EXPECT_FALSE(Logged("error: lightmap triangle count doesn't match model!"));
}

// Only the invisible material sets the input's flag; PF_NO_SHADOW leaves it at 0. Both kinds still
// get an entry in the blob.
TEST_F(ModelLightmapLayoutTest, InvisibleMaterialFlagsEveryInput)
{
    ModelFile model;
    ModelBox::Fill(model, 1.0f, PF_INVISIBLE);
    for (int32_t t = 0; t < model.triangles.count; ++t)
        EXPECT_EQ(MakeModelLightmapInput(model, &model.materials[0], t).flags, 1);
    // Adds a second material at index 1 and a triangle at index 12, just after the box's 12. Its
    // corners run counter-clockwise seen from above, so it faces +z.
    ModelBox::AddTriangles(model, "plain", PF_NO_SHADOW, {{0, 0, 3}, {1, 0, 3}, {0, 1, 3}});
    const LightmapInputTriangle plain = MakeModelLightmapInput(model, &model.materials[1], 12);
    EXPECT_EQ(plain.flags, 0);
    EXPECT_EQ(plain.id, 12);
    EXPECT_EQ(plain.group, 0);
    EXPECT_EQ(plain.material, String("plain"));
    // A component of 1 is stored as 32767, the largest short, and unpacked by dividing by 32768,
    // so it comes back slightly below 1.
    EXPECT_EQ(plain.normals[0], Geom::Vec3(0, 0, 32767.0f / 32768.0f));
    ASSERT_TRUE(model.GenerateLightmapUVs(1.0f));
    EXPECT_EQ(ReadBlobHead(model).triangleCount, 13u);
}

// A refused (collinear) triangle, last or between others: the blob keeps
// one entry per model triangle, the refused one's chart -1 and its own
// corners at uv2 (0, 0); every other triangle has the chart and corners the
// baker gave it, those after the refused one included.
TEST_F(ModelLightmapLayoutTest, CollinearTriangleKeepsItsCornersWithoutChart)
{
    struct Case {
        const char* name;
        void (*add)(ModelFile& model);   // the triangles after the box's 12
        int32_t refused;
    };
    const Case cases[] = {
        {"last", [](ModelFile& model) { ModelBox::AddTriangles(model, "line", 0, {{0, 0, 3}, {1, 0, 3}, {2, 0, 3}}); },
         12},
        // Before it a triangle facing +z, after it two facing +x and +y: each
        // in a chart of its own.
        {"in the middle",
         [](ModelFile& model) {
             // Every three corners make one triangle: 12 faces +z, 13 lies on the line y = 2 and
             // is the refused one, 14 faces +x and 15 faces +y.
             ModelBox::AddTriangles(model, "mixed", 0,
                                    {{0, 0, 3}, {1, 0, 3}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}, {2, 2, 3},
                                     {3, 0, 0}, {3, 1, 0}, {3, 0, 1}, {0, 3, 0}, {0, 3, 1}, {1, 3, 0}});
         },
         13},
    };
    for (const Case& c : cases) {
        ModelFile model;
        ModelBox::Fill(model);
        c.add(model);
        // Copied by value before the layout, because the call rewrites both the vertices and the
        // triangle's indices.
        Geom::Vec3 refusedCorners[3];
        for (int32_t k = 0; k < 3; ++k) {
            const float* p = model.vertices[int32_t(model.triangles[c.refused].vertices[k])].position;
            refusedCorners[k] = Geom::Vec3(p[0], p[1], p[2]);
        }
        ReferenceLayout reference(model);
        // Cleared after the reference bake, so the error expected below can only come from
        // GenerateLightmapUVs.
        log.lines.clear();
        ASSERT_TRUE(model.GenerateLightmapUVs(1.0f)) << c.name;
        EXPECT_TRUE(Logged("error: lightmap triangle count doesn't match model!")) << c.name;
        const LayoutBlobHead head = ReadBlobHead(model);
        ASSERT_EQ(head.triangleCount, uint32_t(model.triangles.count)) << c.name;
        EXPECT_EQ(head.charts[c.refused], -1) << c.name;
        for (int32_t k = 0; k < 3; ++k) {
            const ModelVertex& v = model.vertices[int32_t(model.triangles[c.refused].vertices[k])];
            EXPECT_EQ(Geom::Vec3(v.position[0], v.position[1], v.position[2]), refusedCorners[k]) << c.name;
            EXPECT_EQ(v.extra.uv2[0], 0.0f) << c.name;
            EXPECT_EQ(v.extra.uv2[1], 0.0f) << c.name;
        }
        // The baker drops the refused triangle, so in the middle case it holds 15 triangles for
        // the model's 16, and its positions no longer match the model's after the gap.
        ASSERT_EQ(reference.baker.triangles.count, model.triangles.count - 1) << c.name;
        for (const LightmapTriangle& expected : reference.baker.triangles) {
            // The id is the model's triangle index given to AddTriangle, which makes the
            // comparison independent of the gap.
            const int32_t t = expected.id;
            EXPECT_GE(head.charts[t], 0) << c.name << " " << t;
            EXPECT_EQ(head.charts[t], expected.chart) << c.name << " " << t;
            for (int32_t k = 0; k < 3; ++k) {
                const ModelVertex& v = model.vertices[int32_t(model.triangles[t].vertices[k])];
                EXPECT_EQ(v.extra.uv2[0], expected.lightmapCoords[k].x) << c.name << " " << t;
                EXPECT_EQ(v.extra.uv2[1], expected.lightmapCoords[k].y) << c.name << " " << t;
            }
        }
    }
}

TEST_F(ModelLightmapLayoutTest, BadScaleLeavesTheModelAlone)
{
    // NaN needs its own case: every ordered comparison with it is false, so a test such as scale
    // <= 0 would let it through.
    for (float scale : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity()}) {
        ModelFile model;
        ModelBox::Fill(model);
        // Comparing the saved bytes covers everything the model writes out, not just the vertices
        // and the lightmap size.
        const ModelBytes before = ModelTest::SaveModel(model);
        log.lines.clear();
        EXPECT_FALSE(model.GenerateLightmapUVs(scale));
        EXPECT_EQ(ModelTest::SaveModel(model), before);
        // Has to be an ASSERT, since the next line indexes the first log entry.
        ASSERT_EQ(log.lines.size(), 1u);
        // rfind with position 0 matches only at the start of the line; the rest holds the scale,
        // which differs per round.
        EXPECT_EQ(log.lines[0].rfind("GenerateLightmapUVs: bad texel scale ", 0), 0u) << log.lines[0];
    }
}

TEST_F(ModelLightmapLayoutTest, LayoutIsDeterministicAndScales)
{
    ModelFile first, second, coarse;
    for (ModelFile* model : {&first, &second, &coarse})
        ModelBox::Fill(*model, 4.0f);
    ASSERT_TRUE(first.GenerateLightmapUVs(1.0f));
    ASSERT_TRUE(second.GenerateLightmapUVs(1.0f));
    ASSERT_TRUE(coarse.GenerateLightmapUVs(4.0f));
    EXPECT_EQ(ModelTest::SaveModel(first), ModelTest::SaveModel(second));
    // The scale is a size per texel, not a density: 4 must give a page of smaller area than 1 for
    // the same box.
    EXPECT_LT(coarse.header.lightmapWidth * coarse.header.lightmapHeight,
              first.header.lightmapWidth * first.header.lightmapHeight);
}
