// Smoothed vertex normals on a cube, across groups, welded results and
// cancelling faces.
#include <cmath>

#include "engine/lightmap/tests/LightmapperTestSupport.h"

class LightmapperSmoothingTest : public LightmapperTest {
protected:
    // A unit cube from the origin, two outward triangles per face.
    void AddCube(Lightmapper& lightmapper, int32_t angleIndex)
    {
        const Geom::Vec3 faces[6][4] = {
            {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
            {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
            {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
        };
        for (const auto& face : faces) {
            const int32_t flags = angleIndex << kLightmapSmoothingShift;
            ASSERT_GE(lightmapper.AddTriangle(Triangle(face[0], face[1], face[2], "mat", 0, flags)), 0);
            ASSERT_GE(lightmapper.AddTriangle(Triangle(face[0], face[2], face[3], "mat", 0, flags)), 0);
        }
    }
    // A triangle of the tilted plane through p with normal (a, 0, 1) before
    // normalising; the second one of a pair winds the other way round p.
    static LightmapInputTriangle Tilted(const Geom::Vec3& p, float a, bool second)
    {
        return second ? Triangle(p, p + Geom::Vec3(0, -1, 0), p + Geom::Vec3(1, 0, -a))
                      : Triangle(p, p + Geom::Vec3(1, 0, -a), p + Geom::Vec3(0, 1, 0));
    }
};

TEST_F(LightmapperSmoothingTest, AngleTables)
{
    EXPECT_LE(SmoothingAngleCosines[3], 0.0f);               // 90 degrees takes perpendicular faces
    EXPECT_GT(SmoothingAngleCosines[3], -1e-6f);
    EXPECT_EQ(SmoothingAngleCosines[4], 1.0f);
    EXPECT_NEAR(SmoothingAngleCosines[0], std::cos(47.0 * 3.14159265358979 / 180.0), 1e-6);
    EXPECT_NEAR(SmoothingAngleCosines[7], std::cos(35.0 * 3.14159265358979 / 180.0), 1e-6);
    EXPECT_EQ(TexelScaleTable[0], 1.0f);
    EXPECT_EQ(TexelScaleTable[7], 0.09375f);
    EXPECT_EQ(TexelScaleTable[8], 16.0f);
    EXPECT_EQ(TexelScaleTable[15], 1.5f);
}

TEST_F(LightmapperSmoothingTest, ZeroDegreesKeepsFaceNormals)
{
    Lightmapper lightmapper(true, false);
    AddCube(lightmapper, 4);
    lightmapper.SmoothNormals();
    for (const LightmapTriangle& triangle : lightmapper.triangles) {
        const Geom::Vec3& face = lightmapper.normals[triangle.planeNormal];
        for (int32_t normal : triangle.normals) {
            EXPECT_EQ(lightmapper.normals[normal].x, face.x);
            EXPECT_EQ(lightmapper.normals[normal].y, face.y);
            EXPECT_EQ(lightmapper.normals[normal].z, face.z);
        }
    }
}

TEST_F(LightmapperSmoothingTest, NinetyDegreesAveragesTheThreeFaces)
{
    Lightmapper lightmapper(true, false);
    AddCube(lightmapper, 3);
    lightmapper.SmoothNormals();
    // Each face meets a corner with 90 degrees in one or two triangles of
    // area 1/2, so the three faces weigh the same: the corner's diagonal.
    const float third = 1.0f / std::sqrt(3.0f);
    for (const LightmapTriangle& triangle : lightmapper.triangles) {
        for (int32_t k = 0; k < 3; ++k) {
            const Geom::Vec3& p = lightmapper.positions[triangle.positions[k]];
            const Geom::Vec3& n = lightmapper.normals[triangle.normals[k]];
            EXPECT_NEAR(n.x, (2.0f * p.x - 1.0f) * third, 1e-5f);
            EXPECT_NEAR(n.y, (2.0f * p.y - 1.0f) * third, 1e-5f);
            EXPECT_NEAR(n.z, (2.0f * p.z - 1.0f) * third, 1e-5f);
        }
    }
}

TEST_F(LightmapperSmoothingTest, GroupsNeverMix)
{
    Lightmapper lightmapper(true, false);
    const int32_t flags = 3 << kLightmapSmoothingShift;
    lightmapper.AddTriangle(Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, "mat", 0, flags));
    lightmapper.AddTriangle(Triangle({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, "mat", 1, flags));
    lightmapper.SmoothNormals();
    EXPECT_EQ(lightmapper.normals[lightmapper.triangles[0].normals[0]].z, 1.0f);
    EXPECT_EQ(lightmapper.normals[lightmapper.triangles[1].normals[0]].x, 1.0f);
    EXPECT_EQ(lightmapper.normals[lightmapper.triangles[1].normals[0]].z, 0.0f);
}

// Faces of one position with different smoothing angles: each corner keeps
// to its own triangle's angle, even where the first face's angle would take
// every face of the position.
TEST_F(LightmapperSmoothingTest, EachCornerSmoothsWithinItsOwnAngle)
{
    Lightmapper lightmapper(true, false);
    const int32_t wide = 3 << kLightmapSmoothingShift, exact = 4 << kLightmapSmoothingShift;
    lightmapper.AddTriangle(Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, "mat", 0, wide));      // +z, area 1/2
    lightmapper.AddTriangle(Triangle({0, 0, 0}, {0, 1, 0}, {-1, 0, 1}, "mat", 0, exact));    // (1, 0, 1), 45 degrees off
    lightmapper.SmoothNormals();
    // Both corners at the origin are right angles; the areas weigh 1/2 and
    // sqrt(2)/2, so the 90-degree corner gets (1/2, 0, 1) normalised.
    const Geom::Vec3& mixed = lightmapper.normals[lightmapper.triangles[0].normals[0]];
    EXPECT_NEAR(mixed.x, 0.4472136f, 1e-5f);
    EXPECT_NEAR(mixed.z, 0.8944272f, 1e-5f);
    const Geom::Vec3& own = lightmapper.normals[lightmapper.triangles[1].normals[0]];
    EXPECT_NEAR(own.x, 0.70710678f, 1e-6f);
    EXPECT_NEAR(own.z, 0.70710678f, 1e-6f);
}

// Four faces around the origin turning 30 degrees each, within 47 degrees
// of their neighbours only: a corner's sum takes the faces within the angle
// of those within it, so the first face's corner leaves out the last face
// and the last face's corner the first, while the middle two take all four.
TEST_F(LightmapperSmoothingTest, SumsReachTwoStepsAlongAChainOfFaces)
{
    Lightmapper lightmapper(true, false);
    for (int32_t i = 0; i < 4; ++i) {
        const float angle = float(i) * 30.0f * 3.14159265f / 180.0f;   // normal (sin, 0, cos)
        const Geom::Vec3 down(std::cos(angle), 0.0f, -std::sin(angle));
        ASSERT_EQ(lightmapper.AddTriangle(Triangle({0, 0, 0}, down, {0, 1, 0})), i);
    }
    lightmapper.SmoothNormals();
    const LightmapTriangle* t = lightmapper.triangles.items;
    EXPECT_EQ(t[1].normals[0], t[2].normals[0]);
    EXPECT_NE(t[0].normals[0], t[1].normals[0]);
    EXPECT_NE(t[3].normals[0], t[1].normals[0]);
    EXPECT_NE(t[0].normals[0], t[3].normals[0]);
    // Equal weights: the first corner's normal is the middle of 0, 30 and 60 degrees.
    const Geom::Vec3& first = lightmapper.normals[t[0].normals[0]];
    EXPECT_NEAR(first.x, 0.5f, 1e-5f);
    EXPECT_NEAR(first.z, 0.8660254f, 1e-5f);
}

TEST_F(LightmapperSmoothingTest, CloseResultsSnapToTheFirst)
{
    Lightmapper lightmapper(true, false);
    lightmapper.AddTriangle(Triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    lightmapper.AddTriangle(Triangle({0, 0, 10}, {1, 0, 10 - 0.0005f}, {0, 1, 10}));      // 0.0005 away
    lightmapper.AddTriangle(Triangle({0, 0, 20}, {1, 0, 20 - 0.005f}, {0, 1, 20}));       // 0.005 away
    lightmapper.SmoothNormals();
    const int32_t first = lightmapper.triangles[0].normals[0];
    EXPECT_EQ(lightmapper.normals[first].z, 1.0f);
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(lightmapper.triangles[1].normals[k], first) << k;
        EXPECT_NE(lightmapper.triangles[2].normals[k], first) << k;
    }
}

// A corner welds its result again even when an earlier corner of the same
// position had the same faces: a normal stored in between may now lie nearer.
TEST_F(LightmapperSmoothingTest, SharedPositionsWeldAgainstNormalsStoredLater)
{
    Lightmapper lightmapper(true, false);
    ASSERT_EQ(lightmapper.AddTriangle(Triangle({-10, 0, 0}, {-9, 0, 0}, {-10, 1, 0})), 0);     // q = +z
    const Geom::Vec3 shared(10, 0, 0);
    ASSERT_EQ(lightmapper.AddTriangle(Tilted(shared, 0.0008f, false)), 1);  // 0.0008 from q: snaps to q
    ASSERT_EQ(lightmapper.AddTriangle(Tilted({20, 0, 0}, 0.0014f, false)), 2);  // r: 0.0014 from q, stored
    ASSERT_EQ(lightmapper.AddTriangle(Tilted(shared, 0.0008f, true)), 3);   // 0.0006 from r
    lightmapper.SmoothNormals();
    const LightmapTriangle* t = lightmapper.triangles.items;
    EXPECT_EQ(t[1].normals[0], t[0].normals[0]);
    EXPECT_EQ(t[2].normals[0], t[2].normals[1]);
    EXPECT_NE(t[2].normals[0], t[0].normals[0]);
    EXPECT_EQ(t[3].normals[0], t[2].normals[0]);
}

// A corner that comes again before the nearer normal is stored keeps the
// normal its position's first corner took; one that comes after takes the
// nearer one.
TEST_F(LightmapperSmoothingTest, SharedPositionsWeldAsOfTheirTurn)
{
    Lightmapper lightmapper(true, false);
    ASSERT_EQ(lightmapper.AddTriangle(Triangle({-10, 0, 0}, {-9, 0, 0}, {-10, 1, 0})), 0);     // q = +z
    const Geom::Vec3 shared(10, 0, 0);
    ASSERT_EQ(lightmapper.AddTriangle(Tilted(shared, 0.0008f, false)), 1);  // snaps to q
    ASSERT_EQ(lightmapper.AddTriangle(Tilted(shared, 0.0008f, true)), 2);   // again, r not yet stored
    ASSERT_EQ(lightmapper.AddTriangle(Tilted({20, 0, 0}, 0.0014f, false)), 3);  // r, stored
    ASSERT_EQ(lightmapper.AddTriangle(Tilted(shared, 0.0008f, false)), 4);  // again, r nearer
    lightmapper.SmoothNormals();
    const LightmapTriangle* t = lightmapper.triangles.items;
    ASSERT_NE(t[3].normals[0], t[0].normals[0]);
    EXPECT_EQ(t[1].normals[0], t[0].normals[0]);
    EXPECT_EQ(t[2].normals[0], t[0].normals[0]);
    EXPECT_EQ(t[4].normals[0], t[3].normals[0]);
}

TEST_F(LightmapperSmoothingTest, CancellingFacesGiveTheXAxis)
{
    // One patch cell folded onto itself: A B D and B C D with C on A face
    // opposite ways with equal weights at every corner.
    Lightmapper lightmapper(true, false);
    LightmapInputPatch patch = FlatPatch(2, 2);
    patch.vertices[3].position = {0, 0, 0};
    ASSERT_EQ(lightmapper.AddPatch(patch), 0);
    lightmapper.AddPatchGroups();
    ASSERT_EQ(lightmapper.triangles.count, 2);
    lightmapper.SmoothNormals();
    for (const LightmapTriangle& triangle : lightmapper.triangles) {
        for (int32_t normal : triangle.normals) {
            EXPECT_EQ(lightmapper.normals[normal].x, 1.0f);
            EXPECT_EQ(lightmapper.normals[normal].y, 0.0f);
            EXPECT_EQ(lightmapper.normals[normal].z, 0.0f);
        }
    }
}
