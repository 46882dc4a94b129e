// What the OBJ reader does after a whole read: the key sort, the weld, the
// normals and texcoords, scaling, the axis conversion and the compaction.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/resources/tests/ObjReaderTestSupport.h"

namespace ObjTest {

// Three faces as (material, group, object): (b, y, q), (a, z, p), (b, x, r);
// each opens its own group id, 0 to 2 in file order.
const char* const kObjKeyedFaces =
    "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
    "o q\ng y\nusemtl b\nf 1 2 3\n"
    "o p\ng z\nusemtl a\nf 1 2 3\n"
    "o r\ng x\nusemtl b\nf 1 2 3\n";

// The cube [0, 1]^3: eight corners and six outward quads (-z, +z, -y, +y,
// -x, +x). With normals, every corner of a face names its face's normal, or
// with normalsOfOtherFaces the next face's, except on faceWithoutNormals.
std::string CubeText(bool withNormals, int32_t faceWithoutNormals = -1, bool normalsOfOtherFaces = false)
{
    static const int32_t kQuads[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 2, 6, 5},
                                         {3, 7, 8, 4}, {1, 5, 7, 3}, {2, 4, 8, 6}};
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\n";
    if (withNormals)
        text += "vn 0 0 -1\nvn 0 0 1\nvn 0 -1 0\nvn 0 1 0\nvn -1 0 0\nvn 1 0 0\n"
                "vn 0 0 -1\nvn 0 0 1\n";  // two repeated normals, welded away
    for (int32_t f = 0; f < 6; ++f) {
        text += "f";
        for (int32_t c : kQuads[f]) {
            char corner[32];
            const int32_t normal = normalsOfOtherFaces ? (f + 1) % 6 + 1 : f + 1;
            if (withNormals && f != faceWithoutNormals)
                std::snprintf(corner, sizeof corner, " %d//%d", c, normal);
            else
                std::snprintf(corner, sizeof corner, " %d", c);
            text += corner;
        }
        text += "\n";
    }
    return text;
}

// The outward unit normal of a cube face, from its corners' positions.
std::array<float, 3> CubeFaceNormal(const ObjReader& r, const ObjReader::FaceRecord& t)
{
    std::array<float, 3> n{};
    for (int32_t axis = 0; axis < 3; ++axis) {
        const float c = (&r.positions[t.v[0]].x)[axis];
        bool same = true;
        for (int32_t k = 1; k < 3; ++k)
            same = same && (&r.positions[t.v[k]].x)[axis] == c;
        if (same)
            n[axis] = c == 0.0f ? -1.0f : 1.0f;
    }
    return n;
}

void ExpectEveryCornerHasItsFaceNormal(const ObjReader& r)
{
    for (const ObjReader::FaceRecord& t : r.triangles)
        for (int32_t k = 0; k < 3; ++k) {
            ASSERT_GE(t.vn[k], 0);
            ASSERT_LT(t.vn[k], r.normals.count);
            EXPECT_EQ(Values(r.normals[t.vn[k]]), CubeFaceNormal(r, t));
        }
}

TEST_F(ObjReaderTest, TrianglesSortStablyByTheKeyOfTheMode)
{
    const struct {
        int32_t keyMode;
        std::vector<int32_t> groupOrder;
        std::vector<std::string> keys;
    } rows[] = {
        {0, {1, 0, 2}, {"a", "b", "b"}},
        {1, {2, 0, 1}, {"x", "y", "z"}},
        {2, {1, 0, 2}, {"p", "q", "r"}},
        {7, {1, 0, 2}, {"p", "q", "r"}},  // any other mode: the object name
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.keyMode);
        ASSERT_TRUE(Parse(kObjKeyedFaces, {1.0f, 1.0f, 1.0f}, row.keyMode));
        std::vector<int32_t> groups;
        std::vector<std::string> keys;
        for (const ObjReader::FaceRecord& t : reader.triangles) {
            groups.push_back(t.groupId);
            keys.push_back(t.key.CStr());
        }
        EXPECT_EQ(groups, row.groupOrder);
        EXPECT_EQ(keys, row.keys);
        std::vector<int32_t> polygonGroups;
        for (const ObjReader::PolygonRecord& p : reader.polygons)
            polygonGroups.push_back(p.groupId);
        EXPECT_EQ(polygonGroups, (std::vector<int32_t>{0, 1, 2}));  // never sorted
    }
}

TEST_F(ObjReaderTest, SortKeepsFileOrderAmongEqualKeysPastTheMergeBuffer)
{
    // 700 triangles alternating two keys: the merges of runs longer than the
    // 269 records of the buffer go through the rotation.
    std::string text = kTriangleVertices;
    for (int32_t i = 0; i < 700; ++i)
        text += std::string("g g") + std::to_string(i) + "\nusemtl " + (i % 2 ? "a" : "b") + "\nf 1 2 3\n";
    ASSERT_TRUE(Parse(text));
    ASSERT_EQ(reader.triangles.count, 700);
    for (int32_t i = 0; i < 700; ++i) {
        const int32_t expected = i < 350 ? 2 * i + 1 : 2 * (i - 350);
        ASSERT_EQ(reader.triangles[i].groupId, expected) << i;
    }
}

TEST_F(ObjReaderTest, WeldMergesExactValuesOnly)
{
    char oneUlp[64];
    std::snprintf(oneUlp, sizeof oneUlp, "%.9g", double(std::nextafter(1.0f, 2.0f)));
    const std::string text = std::string("v 0 0 0\nv -0 0 0\nv 1 0 0\nv ") + oneUlp +
                             " 0 0\nv 0 1 0\nv 1 0 0\n"
                             "vt 0 0\nvt -0 0\nvn 0 0 1\nvn 0 0 1\n"
                             "f 2/2/2 3/1/1 5/2/1\nf 1/1/1 4/2/2 5/1/2\nf 6 5 1\n";
    ASSERT_TRUE(Parse(text));
    ASSERT_EQ(reader.positions.count, 4);
    EXPECT_EQ(Values(reader.positions[0]), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    EXPECT_FALSE(std::signbit(reader.positions[0].x));  // the first seen is kept
    EXPECT_EQ(Values(reader.positions[1]), (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(reader.positions[2].x, std::nextafter(1.0f, 2.0f));
    EXPECT_EQ(Values(reader.positions[3]), (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
    ASSERT_EQ(reader.polygons.count, 3);
    EXPECT_EQ(Corners(reader.polygons[0]), (std::vector<CornerView>{{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}));
    EXPECT_EQ(Corners(reader.polygons[1]), (std::vector<CornerView>{{0, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
    EXPECT_EQ(Corners(reader.polygons[2]), (std::vector<CornerView>{{1, -1, -1}, {3, -1, -1}, {0, -1, -1}}));
    ASSERT_EQ(reader.triangles.count, 3);
    EXPECT_EQ(TriangleV(reader.triangles[0]), (std::array<int32_t, 3>{0, 1, 3}));
    EXPECT_EQ(TriangleV(reader.triangles[1]), (std::array<int32_t, 3>{0, 2, 3}));
    EXPECT_EQ(TriangleV(reader.triangles[2]), (std::array<int32_t, 3>{1, 3, 0}));
    EXPECT_EQ(TriangleVt(reader.triangles[0]), (std::array<int32_t, 3>{0, 0, 0}));
    // One texcoord read, one appended for the face without any.
    ASSERT_EQ(reader.texcoords.count, 2);
    EXPECT_EQ(TriangleVt(reader.triangles[2]), (std::array<int32_t, 3>{1, 1, 1}));
}

TEST_F(ObjReaderTest, CubeNormals)
{
    struct {
        const char* name;
        std::string text;
        bool complete;
    } rows[] = {
        {"without vn: one normal per face", CubeText(false), false},
        {"one face without vn: all computed", CubeText(true, 2, true), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(Parse(row.text));
        EXPECT_EQ(reader.normalsComplete, row.complete);
        ASSERT_EQ(reader.triangles.count, 12);
        ASSERT_EQ(reader.normals.count, 6);  // with vn, the computed normals are the read ones
        ExpectEveryCornerHasItsFaceNormal(reader);
    }
}

TEST_F(ObjReaderTest, NormalsSmoothAcrossARidgeFlatterThanTheThreshold)
{
    // Two triangles on the ridge along x from a to b, falling away on either
    // side: face normals (0, sin h, cos h) and (0, -sin h, cos h), 2h apart.
    // Below cos(pi/8), 22.5 degrees, the shared corners a and b take the
    // mean of both, (0, 0, 1); beyond it every corner keeps its face's.
    const struct {
        double ridgeDegrees;
        bool smoothed;
    } rows[] = {{20.0, true}, {25.0, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ridgeDegrees);
        const double h = row.ridgeDegrees / 2.0 * 3.14159265358979323846 / 180.0;
        char text[256];
        std::snprintf(text, sizeof text, "v 0 0 0\nv 1 0 0\nv 0 %.9g %.9g\nv 1 %.9g %.9g\nf 1 2 3\nf 2 1 4\n",
                      double(float(std::cos(h))), double(float(-std::sin(h))), double(float(-std::cos(h))),
                      double(float(-std::sin(h))));
        ASSERT_TRUE(Parse(text));
        EXPECT_FALSE(reader.normalsComplete);
        ASSERT_EQ(reader.triangles.count, 2);
        ASSERT_EQ(reader.normals.count, row.smoothed ? 3 : 2);
        const float faceY[2] = {float(std::sin(h)), float(-std::sin(h))};
        for (int32_t t = 0; t < 2; ++t) {
            for (int32_t k = 0; k < 3; ++k) {
                SCOPED_TRACE("triangle " + std::to_string(t) + " corner " + std::to_string(k));
                const Geom::Vec3& normal = reader.normals[reader.triangles[t].vn[k]];
                // Corners 0 and 1 of both triangles are a and b.
                if (row.smoothed && k < 2) {
                    EXPECT_EQ(Values(normal), (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
                } else {
                    EXPECT_EQ(normal.x, 0.0f);
                    EXPECT_NEAR(normal.y, faceY[t], 1e-6f);
                    EXPECT_NEAR(normal.z, float(std::cos(h)), 1e-6f);
                }
            }
        }
    }
}

TEST_F(ObjReaderTest, CompleteNormalsAreKeptAfterTheWeld)
{
    // Every face names the normal of the next one: kept as read.
    ASSERT_TRUE(Parse(CubeText(true, -1, true)));
    EXPECT_TRUE(reader.normalsComplete);
    ASSERT_EQ(reader.normals.count, 6);
    for (int32_t f = 0; f < 6; ++f)
        for (int32_t t = 0; t < 2; ++t)
            EXPECT_EQ(TriangleVn(reader.triangles[2 * f + t]), (std::array<int32_t, 3>{(f + 1) % 6, (f + 1) % 6,
                                                                                       (f + 1) % 6}));
}

TEST_F(ObjReaderTest, ForcedNormalsLeaveNoPolygonCornerNamingAReadOne)
{
    // Six read normals, rebuilt as six others in a new order: no polygon
    // corner may keep an index of the old array.
    ASSERT_TRUE(Parse(CubeText(true, -1, true)));
    reader.BuildNormals(true);
    ASSERT_EQ(reader.polygons.count, 6);
    for (const ObjReader::PolygonRecord& polygon : reader.polygons)
        for (const ObjReader::Corner& corner : polygon.corners)
            EXPECT_EQ(corner.vn, -1);
    for (const ObjReader::FaceRecord& triangle : reader.triangles)
        for (int32_t vn : triangle.vn)
            EXPECT_TRUE(vn >= 0 && vn < reader.normals.count);
}

TEST_F(ObjReaderTest, AReadZeroTexcoordIsNotTheAppendedOne)
{
    ASSERT_TRUE(Parse(std::string(kTriangleVertices) + "vt 0 1\nf 1/1 2/1 3/1\nf 1 3 2\n"));
    ASSERT_EQ(reader.texcoords.count, 2);
    EXPECT_EQ(Values(reader.texcoords[0]), (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_EQ(Values(reader.texcoords[1]), (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_EQ(TriangleVt(reader.triangles[0]), (std::array<int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(TriangleVt(reader.triangles[1]), (std::array<int32_t, 3>{1, 1, 1}));
}

TEST_F(ObjReaderTest, FaceWithoutAreaGetsTheZeroNormal)
{
    ASSERT_TRUE(Parse(std::string(kTriangleVertices) + "f 1 2 1\nf 1 2 3\n"));
    ASSERT_EQ(reader.triangles.count, 2);
    EXPECT_FALSE(HasNaN(reader.normals));
    ASSERT_EQ(reader.normals.count, 2);
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(Values(reader.normals[reader.triangles[0].vn[k]]), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(Values(reader.normals[reader.triangles[1].vn[k]]), (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
    }
}

TEST_F(ObjReaderTest, AFaceRepeatingItsCornersSmoothsInLinearTime)
{
    // One face of kCorners corners fans out into as many triangles around
    // one position: summing all of them for each of their corners takes
    // minutes under the emulator, a tenth of a second once triangles with
    // one face normal around one position share one smooth normal.
    constexpr int32_t kCorners = 20000;
    const struct {
        const char* name;
        const char* corners;                     // repeated after "f 1"
        std::array<float, 3> normals[2];         // what a corner may get
    } rows[] = {
        {"degenerate", " 1", {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}},
        {"folded", " 2 3 3 2", {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = std::string(kTriangleVertices) + "f 1";
        const int32_t repeat = int32_t(std::strlen(row.corners) / 2);
        for (int32_t i = 0; i < kCorners / repeat; ++i)
            text += row.corners;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(Parse(text + "\n"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_FALSE(HasNaN(reader.normals));
        ASSERT_GE(reader.triangles.count, kCorners / 2 - 1);  // half the folded ones are collinear
        for (const ObjReader::FaceRecord& triangle : reader.triangles)
            for (int32_t vn : triangle.vn) {
                ASSERT_TRUE(vn >= 0 && vn < reader.normals.count);
                const std::array<float, 3> normal = Values(reader.normals[vn]);
                ASSERT_TRUE(normal == row.normals[0] || normal == row.normals[1]);
            }
    }
}

TEST_F(ObjReaderTest, HugeCoordinatesGiveFiniteNormals)
{
    // The float cross product overflows; infinite corners have no normal.
    ASSERT_TRUE(Parse("v 0 0 0\nv 1e30 0 0\nv 0 1e30 0\nv 1e39 0 0\nv 0 1 0\nv 0 0 1\n"
                      "f 1 2 3\nf 4 5 6\n"));
    ASSERT_EQ(reader.triangles.count, 2);
    EXPECT_FALSE(HasNaN(reader.normals));
    EXPECT_EQ(Values(reader.normals[reader.triangles[0].vn[0]]), (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(Values(reader.normals[reader.triangles[1].vn[0]]), (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
}

TEST_F(ObjReaderTest, ScaleAppliesToPositionsOnly)
{
    ASSERT_TRUE(Parse("v 1 1 1\nv 2 1 1\nv 1 2 1\nvn 0 0 1\nf 1//1 2//1 3//1\n", {2.0f, 3.0f, 4.0f}));
    EXPECT_EQ(Values(reader.positions[0]), (std::array<float, 3>{2.0f, 3.0f, 4.0f}));
    ASSERT_EQ(reader.normals.count, 1);
    EXPECT_EQ(Values(reader.normals[0]), (std::array<float, 3>{0.0f, 0.0f, 1.0f}));
}

TEST_F(ObjReaderTest, CollinearTestSeesScaledPositions)
{
    const std::string text = "v 0 0 0\nv 1 0.5 0\nv 2 0 0\nf 1 2 3\n";
    ASSERT_TRUE(Parse(text));
    EXPECT_EQ(reader.triangles.count, 1);
    EXPECT_EQ(log.Count("ObjParse: skipping collinear triangle"), 0);
    ASSERT_TRUE(Parse(text, {0.001f, 0.001f, 0.001f}));
    EXPECT_EQ(reader.triangles.count, 0);
    EXPECT_EQ(reader.polygons.count, 1);
    EXPECT_EQ(log.Count("ObjParse: skipping collinear triangle"), 1);
}

TEST_F(ObjReaderTest, ZUpConversionRoundTripsBitForBit)
{
    ASSERT_TRUE(Parse("v 1 2 3\nv -0 0 -4.5\nv 7 0 1e-30\nv 0.1 0.2 0.3\nvn 0.6 -0 0.8\n"
                      "f 1 2 3 4\nf 4//1 3//1 2//1\n"));
    const std::string before = Dump(reader);
    reader.ConvertToZUp();
    EXPECT_EQ(Values(reader.positions[0]), (std::array<float, 3>{1.0f, -3.0f, 2.0f}));
    EXPECT_EQ(Values(reader.positions[1]), (std::array<float, 3>{-0.0f, 4.5f, 0.0f}));
    EXPECT_EQ(Values(reader.normals[0]), (std::array<float, 3>{0.6f, -0.8f, 0.0f}));  // the one read
    EXPECT_EQ(Corners(reader.polygons[0]),
              (std::vector<CornerView>{{3, -1, -1}, {2, -1, -1}, {1, -1, -1}, {0, -1, -1}}));
    EXPECT_EQ(Corners(reader.polygons[1]), (std::vector<CornerView>{{1, -1, 0}, {2, -1, 0}, {3, -1, 0}}));
    EXPECT_EQ(TriangleV(reader.triangles[0]), (std::array<int32_t, 3>{2, 1, 0}));
    reader.ConvertFromZUp();
    EXPECT_EQ(Dump(reader), before);
}

TEST_F(ObjReaderTest, CompactLeavesNoSpareCapacity)
{
    ASSERT_TRUE(Parse(CubeText(false) + "vt 0 0\nvt 0.5 0.5\nvt 1 1\n"));
    reader.Compact();
    EXPECT_EQ(reader.positions.capacity, reader.positions.count);
    EXPECT_EQ(reader.texcoords.capacity, reader.texcoords.count);
    EXPECT_EQ(reader.normals.capacity, reader.normals.count);
    EXPECT_EQ(reader.triangles.capacity, reader.triangles.count);
    EXPECT_EQ(reader.triangles.count, 12);
}

TEST_F(ObjReaderTest, ASecondParseEqualsAFreshReaders)
{
    const std::string second = std::string(kObjKeyedFaces) + "vt 0.5 0.5\nmtllib m.mtl\n";
    for (int32_t keyMode : {0, 1, 2}) {
        SCOPED_TRACE(keyMode);
        ObjReader used;
        ASSERT_TRUE(ParseInto(used, CubeText(true, 3), {2.0f, 2.0f, 2.0f}, 1));
        ASSERT_FALSE(ParseInto(used, "v 1 2 3\nf 1 2 0\n"));
        ASSERT_TRUE(ParseInto(used, second, {1.0f, 1.0f, 1.0f}, keyMode));
        ObjReader fresh;
        ASSERT_TRUE(ParseInto(fresh, second, {1.0f, 1.0f, 1.0f}, keyMode));
        EXPECT_EQ(Dump(used), Dump(fresh));
    }
}

}  // namespace ObjTest
