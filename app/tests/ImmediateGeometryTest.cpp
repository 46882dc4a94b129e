/*
 * Checks the arithmetic behind drawing without an index buffer of one's own: how strips, fans and
 * lists become plain index lists, how texture coordinates are packed into 16 bits, and where the
 * attributes of two vertex formats lie. The index functions work as a pair, ImmediateIndexCount
 * giving the room that WriteImmediateIndices then fills. The packing is compared with a slow,
 * plain version of the same rounding.
 */
#include <cmath>
#include <limits>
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
    // Each strip vertex after the second adds a triangle. In the strip of 5 the middle one is
    // written 2, 1, 3 instead of 1, 2, 3, because the winding would flip otherwise. The points
    // case ends at 65535, the largest 16-bit index.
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
        // One slot more than needed holds a marker, so a write past the count changes it and is
        // noticed.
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
    // The fan count is (n - 2) * 3 with no floor, so one vertex gives -3. A caller must take zero
    // and below as nothing to draw.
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
    // Halves round up: 0.5 * 65535 is 32767.5 and packs as 32768.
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

namespace {

// The rounding written out: scaled by 65535, half away from zero through
// trunc, then clamped, NaN as 0.
uint16_t PackedByTrunc(float value)
{
    const float scaled = value * 65535.0f;
    const float rounded = std::trunc(scaled < 0.0f ? scaled - 0.5f : scaled + 0.5f);
    // Written as a negated comparison because NaN compares false and so ends up here too.
    if (!(rounded > 0.0f))
        return 0;
    // The clamp comes before the cast, since converting a float too large for uint16_t is
    // undefined.
    return rounded >= 65535.0f ? uint16_t(65535) : uint16_t(rounded);
}

}  // namespace

// Every step's halfway point and its float neighbours, and the values that
// clamp, agree with the rounding written out.
TEST(ImmediateGeometryTest, PackUnorm16x2AgreesWithTheRoundingAtEveryHalfwayPoint)
{
    std::vector<float> values = {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(), -1.0f, -0.0f, 0.0f, 1.0f, 2.0f, 1e30f,
                                 -1e30f, std::numeric_limits<float>::denorm_min()};
    // Runs two steps past both ends of 0 to 65535, so the points where clamping sets in are
    // covered too.
    for (int32_t k = -2; k <= 65537; ++k) {
        const float halfway = (float(k) + 0.5f) / 65535.0f;
        values.push_back(halfway);
        values.push_back(std::nextafter(halfway, -1.0f));
        values.push_back(std::nextafter(halfway, 2.0f));
        values.push_back(float(k) / 65535.0f);
    }
    // Counts the mismatches in full, but only the first five are printed.
    int32_t mismatches = 0;
    for (const float value : values)
        if (PackUnorm16x2(value, 0.0f).u != PackedByTrunc(value) && ++mismatches <= 5)
            ADD_FAILURE() << "value " << value << " packs as " << PackUnorm16x2(value, 0.0f).u << ", not "
                          << PackedByTrunc(value);
    EXPECT_EQ(mismatches, 0);
}

TEST(ImmediateGeometryTest, LayoutsOfTheTwoVertexFormats)
{
    const VertexFormat wide = PosColorUv2VertexFormat();
    // 12 bytes of position, 4 of colour and two pairs of floats make 32. The packed format
    // replaces both pairs by one pair of 16-bit values: 16 + 4 = 20.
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
