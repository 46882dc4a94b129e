#include <vector>

#include "app/render/ImmediateGeometry.h"
#include "app/tests/GlTestSupport.h"

namespace {

struct ImmediateIndexCase {
    const char* what;
    int32_t type;
    int32_t vertexCount;
    uint16_t first;
    int32_t drawType;
    std::vector<uint16_t> indices;
};

}  // namespace

TEST(ImmediateGeometryTest, IndicesOfStripsFansAndLists)
{
    const ImmediateIndexCase cases[] = {
        {"quad as a fan", Render::kTriangleFan, 4, 10, Render::kTriangles, {10, 11, 12, 10, 12, 13}},
        {"strip of 3", Render::kTriangleStrip, 3, 7, Render::kTriangles, {7, 8, 9}},
        {"strip of 5 keeps the winding", Render::kTriangleStrip, 5, 0, Render::kTriangles, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {"line strip of 3", Render::kLineStrip, 3, 4, Render::kLines, {4, 5, 5, 6}},
        {"points", Render::kPoints, 3, 65533, Render::kPoints, {65533, 65534, 65535}},
        {"triangles", Render::kTriangles, 3, 1, Render::kTriangles, {1, 2, 3}},
        {"lines", Render::kLines, 2, 0, Render::kLines, {0, 1}},
    };
    for (const ImmediateIndexCase& c : cases) {
        ASSERT_EQ(ImmediateIndexCount(c.type, c.vertexCount), int32_t(c.indices.size())) << c.what;
        EXPECT_EQ(ImmediateDrawType(c.type), c.drawType) << c.what;
        std::vector<uint16_t> written(c.indices.size() + 1, 0xBEEF);
        WriteImmediateIndices(c.type, c.vertexCount, c.first, written.data());
        EXPECT_EQ(written.back(), 0xBEEF) << c.what << ": wrote past the count";
        written.pop_back();
        EXPECT_EQ(written, c.indices) << c.what;
    }
}

TEST(ImmediateGeometryTest, PrimitivesTooShortOrOfUnknownTypeTakeNoIndices)
{
    EXPECT_EQ(ImmediateIndexCount(Render::kTriangleStrip, 2), 0);
    EXPECT_EQ(ImmediateIndexCount(Render::kTriangleFan, 1), -3);
    EXPECT_EQ(ImmediateIndexCount(Render::kLineStrip, 1), 0);
    EXPECT_EQ(ImmediateIndexCount(Render::kTriangles, 0), 0);
    EXPECT_EQ(ImmediateIndexCount(6, 4), -1);
}

TEST(ImmediateGeometryTest, PackUnorm16x2RoundsAndClamps)
{
    struct Case {
        float u, v;
        uint16_t packedU, packedV;
    };
    const Case cases[] = {
        {0.5f, -0.1f, 32768, 0},
        {1.2f, 1.0f, 65535, 65535},
        {0.0f, 1.0f / 65535.0f, 0, 1},
        {-0.0f, 0.25f, 0, 16384},
    };
    for (const Case& c : cases) {
        const Unorm16x2 packed = PackUnorm16x2(c.u, c.v);
        EXPECT_EQ(packed.u, c.packedU) << c.u;
        EXPECT_EQ(packed.v, c.packedV) << c.v;
    }
}

TEST(ImmediateGeometryTest, LayoutsOfTheTwoVertexFormats)
{
    const VertexFormat wide = PosColorUv2VertexFormat();
    EXPECT_EQ(wide.GetStride(), 32);
    EXPECT_EQ(wide.Find("pos"), (VertexAttribute{Render::kAttribFloat, 3, 0}));
    EXPECT_EQ(wide.Find("color"), (VertexAttribute{Render::kAttribNormUnsignedByte, 4, 12}));
    EXPECT_EQ(wide.Find("uv"), (VertexAttribute{Render::kAttribFloat, 2, 16}));
    EXPECT_EQ(wide.Find("uv2"), (VertexAttribute{Render::kAttribFloat, 2, 24}));
    const VertexFormat packed = PosColorUvVertexFormat();
    EXPECT_EQ(packed.GetStride(), 20);
    EXPECT_EQ(packed.Find("uv"), (VertexAttribute{Render::kAttribNormUnsignedShort, 2, 16}));
    EXPECT_FALSE(packed.Find("uv2").IsValid());
}
