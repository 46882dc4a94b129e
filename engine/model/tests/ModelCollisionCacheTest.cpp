// The collision cache: ownership bits, excluded triangles, position welding,
// planes, and the rebuild at the end of a load.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/editor/PolyFlags.h"
#include "engine/model/tests/ModelBoxFixture.h"
#include "engine/model/tests/ModelTestSupport.h"

// Checks the per-triangle collision data that RebuildCollisionCache derives from a model's
// triangles: welded corner indexes, a plane, and bits saying which corners and edges a triangle
// owns. Models come from the box fixture or from FillIndexed, get their trees built, and are then
// cached and compared with hand-worked values. Ownership goes to the first triangle that uses a
// corner or edge, so the order of triangles matters in the expected numbers. The last test goes
// through a save and a load instead of calling the rebuild itself.
class ModelCollisionCacheTest : public ModelTestBase {};

namespace {

// A, B, C wind counter-clockwise seen from +z; D lies on the other side of edge AB from C.
const Geom::Vec3 kA(0, 0, 0), kB(1, 0, 0), kC(0, 1, 0), kD(1, -1, 0);

// One material, the positions as vertices and the index triples as
// triangles; with looseCorners every corner gets a vertex of its own.
void FillIndexed(ModelFile& model, const std::vector<Geom::Vec3>& positions, const std::vector<uint32_t>& indexes,
                 bool looseCorners)
{
    ModelBox::AddMaterial(model, "stone", 0);
    for (size_t i = 0; i + 2 < indexes.size(); i += 3) {
        uint32_t corners[3];
        for (int32_t k = 0; k < 3; ++k) {
            // The count before the Add is the index of the vertex about to be added. With shared
            // vertices the given index is used as it is.
            corners[k] = looseCorners ? uint32_t(model.vertices.count) : indexes[i + k];
            if (looseCorners)
                model.vertices.Add(ModelBox::Vertex(positions[indexes[i + k]], Geom::Vec3(0, 0, 1), 0, 0));
        }
        model.triangles.Add(ModelTriangle{{corners[0], corners[1], corners[2]}, 0});
    }
    // Added after the triangles that refer to them, which works because the model starts empty and
    // vertex i is then position i.
    if (!looseCorners)
        for (const Geom::Vec3& p : positions)
            model.vertices.Add(ModelBox::Vertex(p, Geom::Vec3(0, 0, 1), 0, 0));
    ModelBox::CloseSubmesh(model, 0, 0);
    model.BuildTrees(0);
    model.RebuildCollisionCache();
}

}  // namespace

TEST_F(ModelCollisionCacheTest, SharedEdgeAndCornersAreOwnedOnce)
{
    // (a, b, c) then (b, a, d): the second owns only d and its two new edges.
    ModelFile model;
    // AddTriangles gives every corner its own vertex, so the six vertices come down to four
    // positions by welding alone.
    ModelBox::AddTriangles(model, "stone", 0, {kA, kB, kC, kB, kA, kD});
    model.BuildTrees(0);
    model.RebuildCollisionCache();
    ASSERT_EQ(model.collisionTriangles.count, 2);
    EXPECT_EQ(model.collisionTriangles[0].ownership, 63u);
    // Bits 1, 2, 4 stand for the corners and 8, 16, 32 for the edges that start at them. 52 = 4 +
    // 16 + 32 is corner d with edges a-d and d-b; edge b-a was taken by the first triangle in the
    // other direction.
    EXPECT_EQ(model.collisionTriangles[1].ownership, 52u);
    ASSERT_EQ(model.collisionPositions.count, 4);
    // Positions are numbered in order of first use, so d becomes 3.
    const int32_t expected[2][3] = {{0, 1, 2}, {1, 0, 3}};
    for (int32_t t = 0; t < 2; ++t)
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_EQ(model.collisionTriangles[t].corners[k], expected[t][k]);
    EXPECT_EQ(model.collisionPositions[3], kD);
}

TEST_F(ModelCollisionCacheTest, PlaneFacesAgainstTheWindingWithItsDistance)
{
    ModelFile model;
    const Geom::Vec3 up(0, 0, 2);
    ModelBox::AddTriangles(model, "stone", 0, {kA + up, kB + up, kC + up, kA, kA, kA});
    model.BuildTrees(0);
    model.RebuildCollisionCache();
    const Geom::Plane3& plane = model.collisionTriangles[0].plane;
    // The winding gives +z and the stored normal is its opposite. Points on the plane satisfy n.p
    // + d = 0: at z = 2 that is -2 + 2.
    EXPECT_EQ(plane.n, Geom::Vec3(0, 0, -1));
    EXPECT_EQ(plane.d, 2.0f);
    // A degenerate triangle keeps its zero normal rather than NaN.
    EXPECT_EQ(model.collisionTriangles[1].plane.n, Geom::Vec3(0, 0, 0));
    // All three corners are one new position, so only the first is owned, and the three edges are
    // likewise one edge.
    EXPECT_EQ(model.collisionTriangles[1].ownership, 1u | 8u);
}

TEST_F(ModelCollisionCacheTest, ExcludedTrianglesByFlag)
{
    struct Case {
        uint64_t flags;
        bool inCollisionTree;
        bool cached;
    };
    // Portals and hints stay in the collision tree but get no cached data; PF_NO_COLLIDE keeps a
    // triangle out of both.
    const Case cases[] = {
        {0, true, true},
        {PF_PORTAL, true, false},
        {PF_HINT, true, false},
        {PF_NO_COLLIDE, false, false},
        {PF_INVISIBLE, true, true},
    };
    for (const Case& c : cases) {
        ModelFile model;
        ModelBox::AddTriangles(model, "solid", 0, {kA, kB, kC});
        ModelBox::AddTriangles(model, "tested", c.flags, {kA, kC, kD});
        model.BuildTrees(0);
        model.RebuildCollisionCache();
        EXPECT_EQ(model.collisionTree.elementIds.count, c.inCollisionTree ? 2 : 1) << c.flags;
        // An excluded triangle keeps its slot, so cache indexes still match the model's triangle
        // indexes.
        const ModelCollisionTriangle& tested = model.collisionTriangles[1];
        EXPECT_EQ(tested.flags, c.flags);
        if (c.cached) {
            EXPECT_EQ(tested.corners[2], 3) << c.flags;
        } else {
            for (int32_t corner : tested.corners)
                EXPECT_EQ(corner, -1) << c.flags;
            EXPECT_EQ(tested.plane.n, Geom::Vec3(0, 0, 0));
            EXPECT_EQ(tested.plane.d, 0.0f);
            EXPECT_EQ(tested.ownership, 0u);
            // D is used by the excluded triangle alone and must not enter the positions.
            EXPECT_EQ(model.collisionPositions.count, 3);
        }
    }
}

TEST_F(ModelCollisionCacheTest, NegativeZeroIsThePositionOfZero)
{
    ModelFile model;
    ModelBox::AddTriangles(model, "stone", 0, {kA, kB, kC, Geom::Vec3(-0.0f, 0, 0), kC, kD});
    model.BuildTrees(0);
    model.RebuildCollisionCache();
    // The two zeros differ in their bits but compare equal, so welding has to go by value. Told
    // apart, they would give five positions and leave edge A-C owned twice.
    EXPECT_EQ(model.collisionPositions.count, 4);
    EXPECT_EQ(model.collisionTriangles[1].corners[0], 0);
    EXPECT_EQ(model.collisionTriangles[1].ownership, 4u | 16u | 32u);
}

TEST_F(ModelCollisionCacheTest, SharedVerticesGiveTheCacheOfLooseCorners)
{
    // A vertex used by several triangles is welded once; the cache must be
    // the one its positions give, also where two vertices share a position
    // (-0 and 0) and where a NaN position, equal to nothing, is a new
    // position at every use.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Geom::Vec3> positions;
        std::vector<uint32_t> indexes;
        int32_t positionCount;
    };
    // In "nan corner", vertex 3 is used three times and gives three positions, which with A, B and
    // C makes 6.
    const Case cases[] = {
        {"strip", {kA, kB, kC, kD, Geom::Vec3(1, 1, 0)}, {0, 1, 2, 1, 0, 3, 2, 1, 4, 4, 1, 3}, 5},
        {"fan", {kA, kB, kC, kD, Geom::Vec3(-1, 0, 0)}, {0, 1, 2, 0, 2, 4, 0, 4, 3, 0, 3, 1}, 5},
        {"two zeros", {kA, kB, kC, Geom::Vec3(-0.0f, 0, 0)}, {0, 1, 2, 3, 2, 1, 3, 1, 0}, 3},
        {"nan corner", {kA, kB, kC, Geom::Vec3(nan, 0, 0)}, {0, 1, 3, 3, 1, 2, 2, 3, 0}, 6},
    };
    for (const Case& c : cases) {
        ModelFile indexed, loose;
        FillIndexed(indexed, c.positions, c.indexes, false);
        FillIndexed(loose, c.positions, c.indexes, true);
        ASSERT_EQ(indexed.collisionTriangles.count, loose.collisionTriangles.count) << c.name;
        // Bytes are compared because == would fail on the NaN values even where both caches agree.
        // The counts are asserted first so that neither array is read past its end.
        EXPECT_EQ(std::memcmp(indexed.collisionTriangles.items, loose.collisionTriangles.items,
                              sizeof(ModelCollisionTriangle) * size_t(loose.collisionTriangles.count)),
                  0)
            << c.name;
        ASSERT_EQ(indexed.collisionPositions.count, c.positionCount) << c.name;
        ASSERT_EQ(loose.collisionPositions.count, c.positionCount) << c.name;
        EXPECT_EQ(std::memcmp(indexed.collisionPositions.items, loose.collisionPositions.items,
                              sizeof(Geom::Vec3) * size_t(c.positionCount)),
                  0)
            << c.name;
    }
}

TEST_F(ModelCollisionCacheTest, LoadRebuildsTheCache)
{
    struct Case {
        uint64_t flags;
        int32_t cached;
    };
    // The 24 box vertices weld to its 8 corners. With every triangle excluded the cache is empty,
    // rather than 12 blank entries.
    for (const Case& c : {Case{0, 12}, Case{PF_NO_COLLIDE, 0}}) {
        ModelFile model;
        ModelBox::Fill(model, 1.0f, c.flags);
        model.BuildTrees(0);
        ModelFile loaded;
        // The rebuild was not called on the saved model, so what is found in the loaded one comes
        // from the load.
        ASSERT_TRUE(ModelTest::LoadModel(loaded, ModelTest::SaveModel(model), true));
        EXPECT_EQ(loaded.collisionTriangles.count, c.cached) << c.flags;
        EXPECT_EQ(loaded.collisionPositions.count, c.cached ? 8 : 0) << c.flags;
    }
    EXPECT_EQ(sizeof(ModelCollisionTriangle), 40u);
}
