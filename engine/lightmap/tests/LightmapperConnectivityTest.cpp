// Edge neighbours, corner tangents and the triangle tree's build.
#include "engine/lightmap/tests/LightmapperTestSupport.h"

// Checks what the lightmapper derives from small hand-built meshes: the neighbour across a
// triangle edge, the tangent at a corner and the tree over the triangles. The tests add triangles
// first, then run BuildConnectivity and read the results from the triangles, or run PrepareWorkers
// and BuildTree and read the tree and the log. Expected values are triangle indices in the order
// of adding, from 0 in a fresh Lightmapper, and -1 stands for an edge without a neighbour.
class LightmapperConnectivityTest : public LightmapperTest {
protected:
    // The unit square at z = 0 as (0,0) (1,0) (1,1) and (0,0) (1,1) (0,1):
    // the diagonal is edge 2 of the first and edge 0 of the second.
    static void AddSquare(Lightmapper& lightmapper, int32_t flags0 = 0, int32_t flags1 = 0,
                          const char* material1 = "mat")
    {
        // The returned indices are asserted because the tests address the two triangles as 0 and
        // 1. A failed ASSERT leaves only this helper, so the calling test would still run on.
        ASSERT_EQ(lightmapper.AddTriangle(Triangle({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, "mat", 0, flags0)), 0);
        ASSERT_EQ(lightmapper.AddTriangle(Triangle({0, 0, 0}, {1, 1, 0}, {0, 1, 0}, material1, 0, flags1)), 1);
    }
};

TEST_F(LightmapperConnectivityTest, NeighboursAcrossASharedEdge)
{
    struct Case {
        const char* name;
        int32_t flags0;
        int32_t flags1;
        const char* material1;
        bool neighbours;
    };
    // Two triangles link when both or neither are emitters; two emitters must also share a
    // material, while plain ones may differ.
    const Case cases[] = {
        {"plain", 0, 0, "mat", true},
        {"one emitter", kLightmapEmitter | kLightmapLit, 0, "mat", false},
        {"the other emitter", 0, kLightmapEmitter, "mat", false},
        {"two emitters of one material", kLightmapEmitter, kLightmapEmitter, "mat", true},
        {"two emitters of two materials", kLightmapEmitter, kLightmapEmitter, "other", false},
        {"plain of two materials", 0, 0, "other", true},
    };
    for (const Case& c : cases) {
        Lightmapper lightmapper(true, false);
        AddSquare(lightmapper, c.flags0, c.flags1, c.material1);
        lightmapper.BuildConnectivity();
        const LightmapTriangle& first = lightmapper.triangles[0];
        const LightmapTriangle& second = lightmapper.triangles[1];
        EXPECT_EQ(first.neighbours[2], c.neighbours ? 1 : -1) << c.name;
        EXPECT_EQ(second.neighbours[0], c.neighbours ? 0 : -1) << c.name;
        EXPECT_EQ(first.neighbours[0], -1) << c.name;
        EXPECT_EQ(first.neighbours[1], -1) << c.name;
        EXPECT_EQ(second.neighbours[1], -1) << c.name;
        EXPECT_EQ(second.neighbours[2], -1) << c.name;
    }
}

TEST_F(LightmapperConnectivityTest, AFoldToAnotherAxisEndsTheNeighbourhood)
{
    Lightmapper lightmapper(true, false);
    lightmapper.AddTriangle(Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));     // faces +z
    lightmapper.AddTriangle(Triangle({1, 0, 0}, {0, 0, 0}, {0, 0, 1}));     // faces -y
    lightmapper.BuildConnectivity();
    // The keys must differ first, or the -1 results below would not show that BuildConnectivity
    // drops an edge match between charts.
    ASSERT_NE(lightmapper.triangles[0].chartKey, lightmapper.triangles[1].chartKey);
    EXPECT_EQ(lightmapper.FindNeighbour(0, 0), 1);                          // the edge rule alone
    EXPECT_EQ(lightmapper.triangles[0].neighbours[0], -1);
    EXPECT_EQ(lightmapper.triangles[1].neighbours[0], -1);
}

TEST_F(LightmapperConnectivityTest, AThirdTriangleOnAnEdgeSeesTheFirstButIsNotSeen)
{
    Lightmapper lightmapper(true, false);
    AddSquare(lightmapper);
    ASSERT_EQ(lightmapper.AddTriangle(Triangle({1, 1, 0}, {0, 0, 0}, {2, 0, 0})), 2);   // +z, on the diagonal
    lightmapper.BuildConnectivity();
    // Links need not be mutual: triangles 0 and 1 both lie on this diagonal, 2 takes the lower
    // index, and the pair keeps pointing at each other.
    EXPECT_EQ(lightmapper.triangles[2].neighbours[0], 0);
    EXPECT_EQ(lightmapper.triangles[0].neighbours[2], 1);
    EXPECT_EQ(lightmapper.triangles[1].neighbours[0], 0);
}

TEST_F(LightmapperConnectivityTest, AMirroredMappingGivesLeftHandedTangents)
{
    struct Case {
        Geom::Vec2 uvs[3];
        float handedness;
    };
    // The expected sign is that of the UV area. In the second case the UV edges from corner 0 are
    // (-1, 0) and (0, 1), so the determinant is -1 and the mapping is mirrored.
    const Case cases[] = {
        {{{0, 0}, {1, 0}, {0, 1}}, 1.0f},
        {{{1, 0}, {0, 0}, {1, 1}}, -1.0f},
        {{{0, 1}, {1, 1}, {0, 0}}, -1.0f},
    };
    for (const Case& c : cases) {
        Lightmapper lightmapper(true, false);
        LightmapInputTriangle input = Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
        for (int32_t k = 0; k < 3; ++k)
            input.uvs[k] = c.uvs[k];
        ASSERT_EQ(lightmapper.AddTriangle(input), 0);
        lightmapper.BuildConnectivity();
        for (const Geom::Vec4& tangent : lightmapper.triangles[0].tangents) {
            EXPECT_EQ(tangent.w, c.handedness);
            EXPECT_NEAR(tangent.x * tangent.x + tangent.y * tangent.y + tangent.z * tangent.z, 1.0f, 1e-5f);
            EXPECT_NEAR(tangent.z, 0.0f, 1e-6f);             // in the face's plane
        }
    }
}

TEST_F(LightmapperConnectivityTest, TheTreeHoldsEveryTriangleAndLogsItsSize)
{
    Lightmapper lightmapper(true, false);
    for (int32_t i = 0; i < 40; ++i) {
        const float x = float(i);
        lightmapper.AddTriangle(Triangle({x, 0, 0}, {x + 1, 0, 0}, {x, 1, float(i % 3)}));
    }
    lightmapper.PrepareWorkers();
    lightmapper.BuildTree();
    EXPECT_EQ(lightmapper.tree.elementIds.count, 40);
    // The ids stay in the order of adding, so each triangle appears exactly once.
    for (int32_t i = 0; i < 40; ++i)
        EXPECT_EQ(lightmapper.tree.elementIds[i], i);
    // More than one node shows that 40 elements make the root split.
    EXPECT_GT(lightmapper.tree.nodes.count, 1);
    // The line is put together from the tree's own counts, so the test does not depend on how the
    // build splits.
    const std::string stats = "tree stats: " + std::to_string(lightmapper.tree.nodes.count) + " nodes, " +
                              std::to_string(lightmapper.tree.leafs.count) + " leafs, 40 elems";
    EXPECT_EQ(log.Count(stats.c_str()), 1) << stats;
    EXPECT_EQ(lightmapper.tree.queryContexts[0].stamps.count, 40);
}
