// Smoothed vertex normals on a cube, across groups, welded results and
// cancelling faces.
#include <cmath>
#include <vector>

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

// A crumpled fan of 40 faces around the origin (more than the 32 a bit mask
// holds) of two groups, several smoothing angles and one patch's faces:
// every corner's normal is the one the smoothing rule gives, worked out in
// double precision from the same plane normals and positions.
TEST_F(LightmapperSmoothingTest, CrowdedPositionsFollowTheRule)
{
    constexpr int32_t kFaces = 40;
    const int32_t angles[6] = {0, 1, 2, 5, 6, 7};
    Lightmapper lightmapper(true, false);
    for (int32_t i = 0; i < kFaces; ++i) {
        const auto rim = [](int32_t r) {
            const double turn = 2.0 * 3.14159265358979 * double(r % kFaces) / kFaces;
            return Geom::Vec3(float(std::cos(turn)), float(std::sin(turn)), 0.15f * float((r * 7) % 5));
        };
        const int32_t flags = angles[i % 6] << kLightmapSmoothingShift;
        ASSERT_EQ(lightmapper.AddTriangle(Triangle({0, 0, 0}, rim(i), rim(i + 1), "mat", i % 4 == 3, flags)), i);
    }
    for (int32_t i = 10; i < 15; ++i)
        lightmapper.triangles[i].owner = 0;          // as the faces of one patch
    const Array<LightmapTriangle> before = lightmapper.triangles;
    lightmapper.SmoothNormals();

    struct Face {
        double normal[3];
        double cosine;
    };
    std::vector<Face> faces;
    for (const LightmapTriangle& t : before) {
        const Geom::Vec3& n = lightmapper.normals[t.planeNormal];
        faces.push_back({{n.x, n.y, n.z}, SmoothingAngleCosines[(t.flags >> kLightmapSmoothingShift) & 7]});
    }
    const auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const auto within = [&](int32_t t, int32_t u, double cosine) {
        const double d = dot(faces[t].normal, faces[u].normal);
        EXPECT_GT(std::fabs(d - cosine), 1e-4) << "faces " << t << " and " << u << " lie on the limit";
        return d >= cosine;
    };
    const auto sameSurface = [&](int32_t t, int32_t u) {
        return t == u || (before[t].owner >= 0 && before[u].owner == before[t].owner);
    };
    // Area times the angle between the two edges leaving the position.
    const auto weight = [&](int32_t u, int32_t position) {
        const LightmapTriangle& t = before[u];
        int32_t k = 0;
        while (t.positions[k] != position)
            ++k;
        double edges[2][3], lengths[2];
        for (int32_t e = 0; e < 2; ++e) {
            const Geom::Vec3& a = lightmapper.positions[t.positions[(k + 1 + e) % 3]];
            const Geom::Vec3& p = lightmapper.positions[position];
            const double v[3] = {double(a.x) - p.x, double(a.y) - p.y, double(a.z) - p.z};
            lengths[e] = std::sqrt(dot(v, v));
            for (int32_t c = 0; c < 3; ++c)
                edges[e][c] = v[c];
        }
        const double cross[3] = {edges[0][1] * edges[1][2] - edges[0][2] * edges[1][1],
                                 edges[0][2] * edges[1][0] - edges[0][0] * edges[1][2],
                                 edges[0][0] * edges[1][1] - edges[0][1] * edges[1][0]};
        const double angle = std::acos(dot(edges[0], edges[1]) / (lengths[0] * lengths[1]));
        return 0.5 * std::sqrt(dot(cross, cross)) * angle;
    };
    int32_t checked = 0;
    for (int32_t t = 0; t < before.count; ++t) {
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t position = before[t].positions[k];
            std::vector<int32_t> around, collected;
            for (int32_t u = 0; u < before.count; ++u)
                for (int32_t position2 : before[u].positions)
                    if (position2 == position && before[u].group == before[t].group)
                        around.push_back(u);
            for (int32_t u : around)
                if (sameSurface(t, u) || within(t, u, faces[t].cosine))
                    collected.push_back(u);
            double sum[3] = {0, 0, 0};
            for (int32_t u : around) {
                bool qualifies = sameSurface(t, u);
                for (size_t c = 0; c < collected.size() && !qualifies; ++c)
                    qualifies = within(u, collected[c], faces[t].cosine);
                if (qualifies)
                    for (int32_t c = 0; c < 3; ++c)
                        sum[c] += faces[u].normal[c] * weight(u, position);
            }
            const double length = std::sqrt(dot(sum, sum));
            const Geom::Vec3& n = lightmapper.normals[lightmapper.triangles[t].normals[k]];
            EXPECT_NEAR(n.x, sum[0] / length, 1e-4) << t << " " << k;
            EXPECT_NEAR(n.y, sum[1] / length, 1e-4) << t << " " << k;
            EXPECT_NEAR(n.z, sum[2] / length, 1e-4) << t << " " << k;
            checked += position == before[0].positions[0];
        }
    }
    EXPECT_EQ(checked, kFaces);                      // the corners at the centre, one run of 40
}
