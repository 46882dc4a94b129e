// Geometry records into the reader's mesh: control points, polygons, the
// normal, UV and material layers, the material order, the import scale,
// fan triangles and tangent handedness, and the indexes the file gets wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/system/Core.h"
#include "core/system/Log.h"
#include "engine/resources/import/FbxReader.h"
#include "engine/resources/tests/FbxSceneWriter.h"

namespace FbxTest {

// The fixture starts Core before each test and catches the log in lines, so a test can check the
// warnings of a load as well as its mesh. Tests write a small scene in memory, load it with a
// FbxReader and compare the arrays the reader then holds. One fixture object serves a whole test,
// so a test that loads more than one scene and counts lines has to clear them between loads.
class FbxMeshImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Core has to be up before Log::Get() is used; TearDown goes the other way round.
        Core::Init(nullptr);
        Log::Get()->AddCallback(LogCallback::FromMethod(this, &FbxMeshImportTest::Record));
    }
    void TearDown() override
    {
        // Names the same object and method as SetUp. The callback points into this fixture, so it
        // leaves the log before Core stops and the fixture is destroyed.
        Log::Get()->RemoveCallback(LogCallback::FromMethod(this, &FbxMeshImportTest::Record));
        Core::Shutdown();
    }
    void Record(const String& line) { lines.emplace_back(line.CStr()); }
    // Counts whole-line matches only: a line with the wanted text plus anything more is not
    // counted.
    int Count(const std::string& line) const
    {
        int n = 0;
        for (const std::string& l : lines)
            n += l == line;
        return n;
    }

    std::vector<std::string> lines;
};

namespace {

// A unit square's four corners and a fifth point.
const std::vector<double> kFivePoints = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 2, 0};
// A negative value closes a polygon and stands for vertex -v - 1: -4 is vertex 3 and -5 is vertex
// 4, so this gives {0, 1, 2, 3} and {2, 3, 4}.
const std::vector<int32_t> kQuadThenTriangle = {0, 1, 2, -4, 2, 3, -5};

// The numbers count through the reader's whole vertex array, not through one geometry.
std::vector<int32_t> CornerVertices(const FbxPolygon& polygon)
{
    std::vector<int32_t> out;
    for (const FbxCorner& corner : polygon.corners)
        out.push_back(corner.vertex);
    return out;
}

// Keeps the order of reader.polygons, which after a load is sorted by material and can differ from
// the file's order.
std::vector<std::vector<int32_t>> Polygons(const FbxReader& reader)
{
    std::vector<std::vector<int32_t>> out;
    for (const FbxPolygon& polygon : reader.polygons)
        out.push_back(CornerVertices(polygon));
    return out;
}

// Entry i belongs to the same polygon as entry i of Polygons(), so the two lists together show how
// the sort moved them.
std::vector<int32_t> Materials(const FbxReader& reader)
{
    std::vector<int32_t> out;
    for (const FbxPolygon& polygon : reader.polygons)
        out.push_back(polygon.material);
    return out;
}

// Follows each triangle's corner pointers to vertex numbers, so that the fan can be compared by
// value.
std::vector<std::vector<int32_t>> Triangles(const FbxReader& reader)
{
    std::vector<std::vector<int32_t>> out;
    for (const FbxTriangle& t : reader.triangles)
        out.push_back({t.corners[0]->vertex, t.corners[1]->vertex, t.corners[2]->vertex});
    return out;
}

// One row of the table: a scene, the scale it is loaded with, and what must hold afterwards.
struct FbxMeshCase {
    const char* what;
    Scene scene;
    float scale;
    // Each of these must be logged exactly once. Other lines are not looked at, so an empty list
    // says nothing about the log.
    std::vector<std::string> expectedLines;
    std::function<void(const FbxReader&)> check;
};

using Polys = std::vector<std::vector<int32_t>>;

}  // namespace

TEST_F(FbxMeshImportTest, GeometryRecordsBecomeTheSharedMesh)
{
    // In each scene the second brace holds the object records and the third the connections
    // between them.
    const FbxMeshCase cases[] = {
        {"a quad then a triangle", {{}, {Geometry(1, kFivePoints, kQuadThenTriangle)}, {}}, 1.0f, {},
         [](const FbxReader& r) {
             EXPECT_EQ(Polygons(r), (Polys{{0, 1, 2, 3}, {2, 3, 4}}));
             // The fan starts at a polygon's first corner, and n corners give n - 2 triangles: two
             // for the quad, one for the triangle.
             EXPECT_EQ(Triangles(r), (Polys{{0, 1, 2}, {0, 2, 3}, {2, 3, 4}}));
             // Without a material layer a polygon keeps -1.
             EXPECT_EQ(Materials(r), (std::vector<int32_t>{-1, -1}));
         }},
        {"a second geometry of 8 points after one of 10",
         {{},
          {Geometry(1, std::vector<double>(30, 0.0), {0, 1, -3}),
           Geometry(2, std::vector<double>(24, 1.0), {0, 1, -3, 5, 6, -8}, {MaterialLayer("ByPolygon", {1, 0})})},
          {}},
         1.0f, {},
         [](const FbxReader& r) {
             // 30 / 3 + 24 / 3 = 10 + 8 points.
             EXPECT_EQ(r.vertices.count, 18);
             // Sorted by material: -1 (first geometry), 0, 1.
             EXPECT_EQ(Polygons(r), (Polys{{0, 1, 2}, {15, 16, 17}, {10, 11, 12}}));
             // The second geometry's polygons are 10, 11, 12 with material 1 and 15, 16, 17 with
             // material 0, so the sort puts the later one first.
             EXPECT_EQ(Materials(r), (std::vector<int32_t>{-1, 0, 1}));
             ASSERT_EQ(r.geometries.count, 2);
             // The 10 points before it are the offset added to its indexes: 5, 6, -8 becomes 15,
             // 16, 17.
             EXPECT_EQ(r.geometries[1]->firstVertex, 10);
             EXPECT_EQ(r.geometries[1]->vertexCount, 8);
             // One polygon precedes this geometry's two, and the range still holds after the sort
             // because -1 comes before 0 and 1.
             EXPECT_EQ(r.geometries[1]->firstPolygon, 1);
             EXPECT_EQ(r.geometries[1]->polygonCount, 2);
         }},
        {"7 Vertices elements give 2 points", {{}, {Geometry(1, {1, 2, 3, 4, 5, 6, 7}, {})}, {}}, 1.0f, {},
         [](const FbxReader& r) {
             // Only whole triples count: 7 / 3 = 2, and the seventh element is left over.
             ASSERT_EQ(r.vertices.count, 2);
             EXPECT_EQ(r.vertices[1].z, 6.0f);
         }},
        {"indexes after the last negative value form no polygon",
         {{}, {Geometry(1, kFivePoints, {0, 1, -3, 2, 3, 4})}, {}}, 1.0f, {},
         [](const FbxReader& r) { EXPECT_EQ(Polygons(r), (Polys{{0, 1, 2}})); }},
        {"UVs IndexToDirect; v flipped",
         {{}, {Geometry(1, kFivePoints, {0, 1, -3}, {UvLayer({0.25, 0.75, 0.5, 0.5}, {1, 0, 1})})}, {}}, 1.0f, {},
         [](const FbxReader& r) {
             const auto& c = r.polygons[0].corners;
             // Corner 0 has index 1 and takes the pair (0.5, 0.5). Corner 1 has index 0 and takes
             // (0.25, 0.75), whose v becomes 1 - 0.75 = 0.25.
             EXPECT_EQ(c[0].uv.x, 0.5f);
             EXPECT_EQ(c[1].uv.x, 0.25f);
             EXPECT_EQ(c[1].uv.y, 0.25f);
             EXPECT_EQ(c[2].uv.y, 0.5f);
             // Compares the whole flag word, so this also proves that no normal was marked.
             EXPECT_EQ(c[1].flags, kFbxCornerHasUv);
         }},
        {"UVs Direct: UV number k, counted within the geometry",
         {{},
          {Geometry(1, kFivePoints, {0, 1, -3}),
           Geometry(2, kFivePoints, {0, 1, -3}, {UvLayer({0.1, 0.0, 0.2, 0.0, 0.3, 0.0})})},
          {}},
         1.0f, {},
         [](const FbxReader& r) {
             EXPECT_EQ(r.polygons[0].corners[0].flags, 0u);
             const auto& c = r.polygons[1].corners;
             // Numbering starts again at pair 0 here. Counted on from the first geometry's three
             // corners it would start at pair 3, past the end of the data.
             EXPECT_EQ(c[0].uv.x, 0.1f);
             EXPECT_EQ(c[2].uv.x, 0.3f);
             EXPECT_EQ(c[2].uv.y, 1.0f);
         }},
        {"normals ByVertice are not read",
         {{}, {Geometry(1, kFivePoints, {0, 1, -3}, {NormalLayer("ByVertice", std::vector<double>(15, 1.0))})}, {}},
         1.0f, {"unsupported mapping!"},
         [](const FbxReader& r) {
             for (const FbxCorner& c : r.polygons[0].corners) {
                 EXPECT_EQ(c.flags & kFbxCornerHasNormal, 0u);
                 EXPECT_EQ(c.normal.x, 0.0f);
             }
         }},
        {"normals ByPolygonVertex",
         {{}, {Geometry(1, kFivePoints, {0, 1, -3}, {NormalLayer("ByPolygonVertex", {0, 0, 1, 0, 1, 0, 1, 0, 0})})}, {}},
         1.0f, {},
         [](const FbxReader& r) {
             // Each corner takes the next three elements: (0, 0, 1), (0, 1, 0), (1, 0, 0).
             const auto& c = r.polygons[0].corners;
             EXPECT_EQ(c[0].normal.z, 1.0f);
             EXPECT_EQ(c[1].normal.y, 1.0f);
             EXPECT_EQ(c[2].normal.x, 1.0f);
             EXPECT_EQ(c[2].flags, kFbxCornerHasNormal);
         }},
        {"a layer without ReferenceInformationType",
         {{}, {Geometry(1, kFivePoints, {0, 1, -3},
                        {LayerNode({"LayerElementNormal", "ByPolygonVertex", "", "Normals", {Doubles({0, 0, 1})}, "", {}})})},
          {}},
         1.0f, {"warning: no mapping information for Normals"},
         [](const FbxReader& r) { EXPECT_EQ(r.polygons[0].corners[0].flags, 0u); }},
        {"AllSame 2", {{}, {Geometry(1, kFivePoints, kQuadThenTriangle, {MaterialLayer("AllSame", {2})})}, {}}, 1.0f,
         {}, [](const FbxReader& r) { EXPECT_EQ(Materials(r), (std::vector<int32_t>{2, 2})); }},
        {"materials 1, 0, 1, 0 sort to 0, 0, 1, 1 in file order",
         {{}, {Geometry(1, kFivePoints, {0, 1, -3, 1, 2, -4, 2, 3, -5, 3, 4, -1}, {MaterialLayer("ByPolygon", {1, 0, 1, 0})})}, {}},
         1.0f, {},
         [](const FbxReader& r) {
             // The second and fourth polygons have material 0 and move to the front. Equal
             // materials keep their file order, so the sort has to be stable.
             EXPECT_EQ(Materials(r), (std::vector<int32_t>{0, 0, 1, 1}));
             EXPECT_EQ(Polygons(r), (Polys{{1, 2, 3}, {3, 4, 0}, {0, 1, 2}, {2, 3, 4}}));
         }},
        {"an unknown material mapping", {{}, {Geometry(1, kFivePoints, {0, 1, -3}, {MaterialLayer("ByEdge", {1})})}, {}},
         1.0f, {"unsupported mtl mapping!"},
         [](const FbxReader& r) { EXPECT_EQ(Materials(r), (std::vector<int32_t>{-1})); }},
        {"material data missing",
         {{}, {Geometry(1, kFivePoints, {0, 1, -3},
                        {LayerNode({"LayerElementMaterial", "AllSame", "IndexToDirect", "Materials", {}, "", {}})})},
          {}},
         1.0f, {"warning: direct material data not found"},
         [](const FbxReader& r) { EXPECT_EQ(Materials(r), (std::vector<int32_t>{-1})); }},
        {"without bones the points take the scale", {{}, {Geometry(1, kFivePoints, {0, 1, -3})}, {}}, 0.01f, {},
         [](const FbxReader& r) {
             // The expected value is written as the product of coordinate and scale, because the
             // comparison is exact.
             EXPECT_EQ(r.vertices[2].x, 1.0f * 0.01f);
             EXPECT_EQ(r.vertices[2].y, 1.0f * 0.01f);
         }},
        {"with bones the points stay in file units and root bones carry the scale",
         {{},
          {Geometry(1, kFivePoints, {0, 1, -3}), Model(10, "root", "LimbNode"), Model(11, "child", "LimbNode")},
          {Connection("OO", 11, 10)}},
         0.01f, {},
         [](const FbxReader& r) {
             // Point 4 is (2, 2, 0) in the file; scaled by 0.01 it would read 0.02.
             EXPECT_FLOAT_EQ(r.vertices[4].x, 2.0f);
             ASSERT_EQ(r.bones.count, 2);
             EXPECT_EQ(r.bones[0]->name, "root");
             // The connection puts bone 11 under bone 10, so only bone 10 has no parent and takes
             // the 0.01.
             EXPECT_EQ(r.bones[0]->scaleFactor, 0.01f);
             EXPECT_EQ(r.bones[1]->scaleFactor, 1.0f);
         }},
        {"fault: a polygon with an index past the geometry's points is dropped",
         {{}, {Geometry(1, kFivePoints, {0, 1, -3, 0, 5, -3, 2, 3, -5}, {MaterialLayer("ByPolygon", {0, 1, 2}),
                                                                       UvLayer(std::vector<double>(18, 0.5))})},
          {}},
         1.0f, {"warning: 1 polygons with invalid vertex indices removed"},
         [](const FbxReader& r) {
             // The geometry has points 0 to 4. The second polygon is {0, 5, 2}, and its one bad
             // index drops all of it.
             EXPECT_EQ(Polygons(r), (Polys{{0, 1, 2}, {2, 3, 4}}));
             // The layers still count the dropped polygon's entries.
             EXPECT_EQ(Materials(r), (std::vector<int32_t>{0, 2}));
             // The fan is built from the two polygons that remain.
             EXPECT_EQ(r.triangles.count, 2);
         }},
        {"fault: UVIndex 0x7FFFFFFF and -5 leave their corners empty",
         {{}, {Geometry(1, kFivePoints, {0, 1, -3}, {UvLayer({0.5, 0.5}, {0, 0x7FFFFFFF, -5})})}, {}}, 1.0f, {},
         [](const FbxReader& r) {
             // There is a single UV pair, so index 0 is the only one that resolves.
             const auto& c = r.polygons[0].corners;
             EXPECT_EQ(c[0].flags, kFbxCornerHasUv);
             for (int32_t k = 1; k < 3; ++k) {
                 EXPECT_EQ(c[k].flags, 0u);
                 EXPECT_EQ(c[k].uv.x, 0.0f);
                 EXPECT_EQ(c[k].uv.y, 1.0f);        // 0, flipped
             }
         }},
        {"fault: direct data shorter than the corners",
         {{}, {Geometry(1, kFivePoints, {0, 1, -3}, {UvLayer({0.5, 0.5, 0.5})})}, {}}, 1.0f, {},
         [](const FbxReader& r) {
             // Three elements hold one whole pair. Corner 1 would need elements 2 and 3, and
             // element 3 does not exist.
             EXPECT_EQ(r.polygons[0].corners[0].flags, kFbxCornerHasUv);
             EXPECT_EQ(r.polygons[0].corners[1].flags, 0u);
         }},
        {"fault: a layer without its data record",
         {{}, {Geometry(1, kFivePoints, {0, 1, -3}, {LayerNode({"LayerElementUV", "ByPolygonVertex", "Direct", "UV", {}, "", {}})})},
          {}},
         1.0f, {"warning: no UV data found"},
         [](const FbxReader& r) { EXPECT_EQ(r.polygons[0].corners[0].flags, 0u); }},
        {"fault: ByPolygon shorter than the polygons",
         {{}, {Geometry(1, kFivePoints, kQuadThenTriangle, {MaterialLayer("ByPolygon", {3})})}, {}}, 1.0f, {},
         [](const FbxReader& r) { EXPECT_EQ(Materials(r), (std::vector<int32_t>{-1, 3})); }},
    };
    for (const FbxMeshCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Lines of earlier rows would otherwise be counted for this one.
        lines.clear();
        FbxReader reader;
        // A failed load ends the whole test, since check() reads arrays that only a loaded scene
        // fills.
        ASSERT_TRUE(LoadScene(reader, SceneFile(c.scene), c.scale));
        for (const std::string& line : c.expectedLines)
            EXPECT_EQ(Count(line), 1) << line;
        c.check(reader);
    }
}

// Loads the same triangle with two UV layouts that differ only in the direction of v, and expects
// tangent.w to change sign while the tangent stays on +x.
TEST_F(FbxMeshImportTest, TangentHandednessFollowsTheUvLayout)
{
    // One triangle in the xy plane, normal +z; u along +x, so cross(N, T)
    // is +y. A v along +y in the file runs along -y once flipped on load:
    // the bitangent points against cross(N, T) and w is -1.
    const std::vector<double> points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<double> normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    const struct {
        const char* what;
        std::vector<double> uvs;
        // Expected tangent.w. For the second layout the file's v values 1, 1, 0 become 0, 0, 1, so
        // v grows along +y, the bitangent agrees with cross(N, T) and w is 1.
        float handedness;
    } layouts[] = {{"v up in the file", {0, 0, 1, 0, 0, 1}, -1.0f}, {"v down in the file", {0, 1, 1, 1, 0, 0}, 1.0f}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.what);
        FbxReader reader;
        ASSERT_TRUE(LoadScene(reader, SceneFile({{}, {Geometry(1, points, {0, 1, -3},
                                                               {NormalLayer("ByPolygonVertex", normals),
                                                                UvLayer(layout.uvs)})}, {}})));
        // Every corner of the triangle shares the frame.
        for (const FbxCorner& corner : reader.polygons[0].corners) {
            // The direction is computed and gets a tolerance; w is only a sign and is compared
            // exactly.
            EXPECT_NEAR(corner.tangent.x, 1.0f, 1e-5f);
            EXPECT_EQ(corner.tangent.w, layout.handedness);
        }
    }
}

}  // namespace FbxTest
