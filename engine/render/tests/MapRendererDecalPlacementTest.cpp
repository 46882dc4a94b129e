// Placing decals on hand-made walls, read back from the map info's stores:
// the decal's frame and texture mapping for a direction and an angle, the
// faces that take a decal and those that refuse it, one piece per triangle
// cut, the two stores, the script native's way in; and the stored pieces of
// seeded random placements against the wall's part inside the box, computed
// here in double precision from a frame of the test's own.
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "engine/editor/PolyFlags.h"
#include "engine/objects/Actor.h"
#include "engine/render/tests/DecalTestSupport.h"
#include "geom/DVec3.h"

using namespace DecalTestSupport;

namespace {

using Geom::DVec3;
using Geom::Vec3;

DVec3 ToDouble(const Vec3& v) { return DVec3(v.x, v.y, v.z); }

// The decal's box rows in double: X along the direction, Y and Z turned by
// angle about it (right-handed), each of length size.
struct TruthFrame {
    DVec3 x, y, z;

    TruthFrame(const DVec3& direction, double size, double angleDegrees)
    {
        const DVec3 d = direction * (1.0 / std::sqrt(direction.LengthSq()));
        const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
        const int32_t major = ax >= ay && ax >= az ? 0 : (ay >= az ? 1 : 2);
        DVec3 e(0.0, 0.0, 0.0);
        e[(major + 1) % 3] = 1.0;
        DVec3 row2 = e - d * Dot(e, d);
        row2 = row2 * (1.0 / std::sqrt(row2.LengthSq()));
        const DVec3 row1 = Cross(row2, d);
        const double turn = angleDegrees * 3.14159265358979323846 / 180.0;
        const auto rotate = [&](const DVec3& v) {
            return v * std::cos(turn) + Cross(d, v) * std::sin(turn) + d * (Dot(d, v) * (1.0 - std::cos(turn)));
        };
        x = d * size;
        y = rotate(row1) * size;
        z = rotate(row2) * size;
    }
    // (u, v) of a point for the decal at centre, unclamped.
    std::pair<double, double> Map(const DVec3& centre, const DVec3& point) const
    {
        const DVec3 origin = centre + y + z;
        return {Dot(y, point - origin) / (-2.0 * y.LengthSq()), Dot(z, point - origin) / (-2.0 * z.LengthSq())};
    }
    // How far out of the box a point lies, in box units (0: inside).
    double Outside(const DVec3& centre, const DVec3& point) const
    {
        double worst = 0.0;
        for (const DVec3* axis : {&x, &y, &z})
            worst = std::max(worst, std::fabs(Dot(point - centre, *axis)) / axis->LengthSq() - 1.0);
        return worst;
    }
    // The convex polygon's part inside the box.
    std::vector<DVec3> Clip(std::vector<DVec3> polygon, const DVec3& centre) const
    {
        for (const DVec3* axis : {&x, &y, &z})
            for (const double sign : {1.0, -1.0}) {
                const DVec3 n = *axis * sign;
                const double limit = n.LengthSq();
                std::vector<DVec3> kept;
                for (size_t i = 0; i < polygon.size(); ++i) {
                    const DVec3& a = polygon[i];
                    const DVec3& b = polygon[(i + 1) % polygon.size()];
                    const double da = Dot(a - centre, n) - limit, db = Dot(b - centre, n) - limit;
                    if (da <= 0.0)
                        kept.push_back(a);
                    if ((da < 0.0 && db > 0.0) || (da > 0.0 && db < 0.0))
                        kept.push_back(a + (b - a) * (da / (da - db)));
                }
                polygon = kept;
            }
        return polygon;
    }
};

double Clamp01(double value) { return value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value); }

std::vector<DVec3> PiecePoints(const Engine::MapInfo::Decal& decal)
{
    std::vector<DVec3> points;
    for (int32_t i = 0; i < decal.vertexCount; ++i)
        points.push_back(ToDouble(decal.vertex[i].pos));
    return points;
}

}  // namespace

class MapRendererDecalPlacementTest : public DecalTest {
protected:
    void Place(const Vec3& position, const Vec3& direction, float size, float angle, float lifetime = kNoLifetime,
               float fadeTime = 0.0f)
    {
        mapRenderer->PlaceDecal(String(kDecalMaterial), position, direction, size, angle, lifetime, fadeTime);
    }
    std::vector<const Engine::MapInfo::Decal*> PiecesOfPoly(int32_t poly)
    {
        std::vector<const Engine::MapInfo::Decal*> pieces;
        for (const Engine::MapInfo::Decal& decal : Info().permanentDecals)
            if (decal.pi == poly)
                pieces.push_back(&decal);
        return pieces;
    }
};

// Direction +x, size s: Y = (0, 0, -s), Z = (0, s, 0), O = P + (0, s, -s),
// so u rises with z and v falls with y; turned 90 degrees, u falls with y
// and v with z. The wall's two triangles each take a piece of the square.
TEST_F(MapRendererDecalPlacementTest, TheFrameAndTheMappingFollowTheDirectionAndTheAngle)
{
    AddWall(Vec3(100, 0, 0), Vec3(0, 200, 0), Vec3(0, 0, 200), Vec3(-1, 0, 0));
    FinishWorld(8);
    const Vec3 p(100.0f, 10.0f, 20.0f);
    const float s = 8.0f;
    struct Row {
        float angle;
        std::function<double(const Vec3&)> u, v;
    };
    const Row rows[] = {
        {0.0f, [&](const Vec3& q) { return (q.z - p.z + s) / (2 * s); },
         [&](const Vec3& q) { return (p.y + s - q.y) / (2 * s); }},
        {90.0f, [&](const Vec3& q) { return (p.y + s - q.y) / (2 * s); },
         [&](const Vec3& q) { return (p.z + s - q.z) / (2 * s); }},
    };
    for (const Row& row : rows) {
        Info().permanentDecals.Clear();
        Place(p, Vec3(1, 0, 0), s, row.angle);
        ASSERT_EQ(Info().permanentDecals.count, 2) << row.angle;
        double area = 0.0;
        Geom::Box3 bounds;
        for (const Engine::MapInfo::Decal& decal : Info().permanentDecals) {
            area += PolygonArea(PiecePoints(decal));
            EXPECT_EQ(decal.mi, 0);
            EXPECT_EQ(decal.bi, -1);
            EXPECT_EQ(decal.pi, 0);
            for (int32_t i = 0; i < decal.vertexCount; ++i) {
                const Vec3& q = decal.vertex[i].pos;
                bounds.AddPoint(q);
                EXPECT_NEAR(q.x, 100.0f, 1e-4f);
                EXPECT_NEAR(decal.vertex[i].uv.x, row.u(q), 1e-5) << row.angle << " at " << q.y << " " << q.z;
                EXPECT_NEAR(decal.vertex[i].uv.y, row.v(q), 1e-5) << row.angle << " at " << q.y << " " << q.z;
            }
        }
        EXPECT_NEAR(area, 4.0 * s * s, 1e-3) << row.angle;
        EXPECT_EQ(Info().permanentDecals[0].ti + Info().permanentDecals[1].ti, 1) << "triangles 0 and 1";
        for (int32_t axis = 1; axis < 3; ++axis) {
            EXPECT_NEAR(bounds.minv[axis], p[axis] - s, 1e-4f) << row.angle;
            EXPECT_NEAR(bounds.maxv[axis], p[axis] + s, 1e-4f) << row.angle;
        }
    }
    EXPECT_EQ(Info().decalMaterials.count, 1);
}

// Each wall passes through its own point with the given normal; the decal
// comes along +x. Faces turned against the direction by less than the
// limit, and sky, invisible and no-decal polys, take none.
TEST_F(MapRendererDecalPlacementTest, OnlyFacesTurnedAgainstTheDirectionTakeDecals)
{
    struct Row {
        const char* name;
        float dot;                                   // of the face's normal with the direction
        uint64_t flags;
        bool takes;
    };
    const Row rows[] = {
        {"facing", -1.0f, 0, true},
        {"at right angles", 0.0f, 0, false},
        {"at right angles, both-sided", 0.0f, PF_BOTHSIDED, true},
        {"turned away, both-sided", 0.9f, PF_BOTHSIDED, true},
        {"dot -0.21", -0.21f, 0, true},
        {"dot -0.19", -0.19f, 0, false},
        {"sky", -1.0f, PF_SKY, false},
        {"invisible", -1.0f, PF_INVISIBLE, false},
        {"no decals", -1.0f, PF_NO_DECALS, false},
        {"no decals, both-sided", 0.0f, PF_NO_DECALS | PF_BOTHSIDED, false},
    };
    std::vector<int32_t> polys;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const float dot = rows[i].dot;
        const Vec3 normal(dot, std::sqrt(1.0f - dot * dot), 0.0f);
        const Vec3 along(normal.y, -normal.x, 0.0f);
        polys.push_back(AddWall(Vec3(0.0f, 1000.0f * float(i), 0.0f), along * 50.0f, Vec3(0, 0, 50), normal,
                                rows[i].flags));
    }
    FinishWorld(8);
    for (size_t i = 0; i < std::size(rows); ++i) {
        Place(Vec3(0.0f, 1000.0f * float(i), 0.0f), Vec3(1, 0, 0), 4.0f, 0.0f);
        EXPECT_EQ(!PiecesOfPoly(polys[i]).empty(), rows[i].takes) << rows[i].name;
    }
}

// Two one-triangle walls meet at the corner the decal hits diagonally: one
// piece on each, in its wall's plane.
TEST_F(MapRendererDecalPlacementTest, ABoxOverACornerLeavesOnePiecePerTriangleItCuts)
{
    const int32_t wallX = AddPoly({{Vec3(100, 100, -300), Vec3(100, 100, 300), Vec3(100, -500, 0)}}, 0);
    const int32_t wallY = AddPoly({{Vec3(100, 100, -300), Vec3(-500, 100, 0), Vec3(100, 100, 300)}}, 0);
    FinishWorld(8);
    const float diagonal = std::sqrt(0.5f);
    Place(Vec3(100, 100, 0), Vec3(diagonal, diagonal, 0), 16.0f, 0.0f);
    ASSERT_EQ(Info().permanentDecals.count, 2);
    for (const auto& [poly, axis] : {std::pair{wallX, 0}, std::pair{wallY, 1}}) {
        const std::vector<const Engine::MapInfo::Decal*> pieces = PiecesOfPoly(poly);
        ASSERT_EQ(pieces.size(), 1u) << poly;
        EXPECT_EQ(pieces[0]->ti, poly);
        EXPECT_GE(pieces[0]->vertexCount, 3);
        for (int32_t i = 0; i < pieces[0]->vertexCount; ++i)
            EXPECT_NEAR(pieces[0]->vertex[i].pos[axis], 100.0f, 1e-4f) << poly;
    }
}

// A negative lifetime goes to the permanent store with itself as the fade
// time; others go to the ring with the fade time given. A second material
// is appended once.
TEST_F(MapRendererDecalPlacementTest, LifetimeChoosesTheStoreAndTheFadeTime)
{
    const int32_t wall = AddWall(Vec3(100, 0, 0), Vec3(0, 200, 0), Vec3(0, 0, 200), Vec3(-1, 0, 0));
    FinishWorld(8);
    const Vec3 offDiagonal(100.0f, 60.0f, -60.0f);   // inside one triangle
    struct Row {
        const char* material;
        float lifetime, fadeTime;
        bool permanent;
        float lifetimeMin;
        int32_t mi;
    };
    const Row rows[] = {
        {"first", -1.0f, 5.0f, true, -1.0f, 0},
        {"second", 10.0f, 2.0f, false, 2.0f, 1},
        {"first", 0.0f, 3.0f, false, 3.0f, 0},
        {"second", -4.0f, 0.0f, true, -4.0f, 1},
    };
    int32_t permanent = 0, timed = 0;
    for (const Row& row : rows) {
        mapRenderer->PlaceDecal(String(row.material), offDiagonal, Vec3(1, 0, 0), 4.0f, 0.0f, row.lifetime,
                                row.fadeTime);
        (row.permanent ? permanent : timed) += 1;
        ASSERT_EQ(Info().permanentDecals.count, permanent) << row.material << " " << row.lifetime;
        const Engine::MapInfo::Decal& decal =
            row.permanent ? Info().permanentDecals.Last() : Info().decals[Info().decalIndex];
        EXPECT_EQ(decal.vertexCount, 4);
        EXPECT_EQ(decal.lifetime, row.lifetime);
        EXPECT_EQ(decal.lifetimeMin, row.lifetimeMin);
        EXPECT_EQ(decal.mi, row.mi);
        EXPECT_EQ(decal.pi, wall);
        const Geom::Box3 square(Vec3(100, 56, -64), Vec3(100, 64, -56));
        for (int32_t axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(decal.box.minv[axis], square.minv[axis], 1e-5f);
            EXPECT_NEAR(decal.box.maxv[axis], square.maxv[axis], 1e-5f);
        }
    }
    EXPECT_EQ(Info().decalIndex, timed);
    EXPECT_EQ(Info().decalMaterials.count, 2);
}

// The script native: an empty material or a size of 0 places nothing, and
// neither does a map without a map info; a whole call reaches the stores
// through the runtime's world.
TEST_F(MapRendererDecalPlacementTest, TheNativeSkipsEmptyDecalsAndAMapWithoutInfoTakesNone)
{
    AddWall(Vec3(100, 0, 0), Vec3(0, 200, 0), Vec3(0, 0, 200), Vec3(-1, 0, 0));
    FinishWorld(8);
    Ref<Core::Object> held(ClassDesc::CreateInstance(Engine::Actor::StaticClass()));
    auto* actor = static_cast<Engine::Actor*>(held.Get());
    const Vec3 at(100.0f, 60.0f, -60.0f);
    actor->PlaceDecal(String(""), at, Vec3(1, 0, 0), 4.0f, 0.0f, -1.0f, 0.0f);
    actor->PlaceDecal(String(kDecalMaterial), at, Vec3(1, 0, 0), 0.0f, 0.0f, -1.0f, 0.0f);
    EXPECT_EQ(Info().permanentDecals.count, 0);
    EXPECT_EQ(Info().decalMaterials.count, 0);
    actor->PlaceDecal(String(kDecalMaterial), at, Vec3(1, 0, 0), 4.0f, 0.0f, -1.0f, 0.0f);
    EXPECT_EQ(Info().permanentDecals.count, 1);

    Engine::MapInfo* info = Map().mapInfo;
    Map().mapInfo = nullptr;
    actor->PlaceDecal(String(kDecalMaterial), at, Vec3(1, 0, 0), 4.0f, 0.0f, -1.0f, 0.0f);
    Map().mapInfo = info;
    EXPECT_EQ(Info().permanentDecals.count, 1);
}

// Seeded placements of every size, angle and slant on a flat wall: the
// stored pieces tile exactly the wall's part inside the box, each point in
// the box and on the wall, with the mapping's (u, v).
TEST_F(MapRendererDecalPlacementTest, RandomPlacementsTileTheWallInsideTheBox)
{
    const float wallX = 100.0f;
    AddWall(Vec3(wallX, 0, 0), Vec3(0, 64, 0), Vec3(0, 0, 64), Vec3(-1, 0, 0));
    FinishWorld(8);
    const std::vector<DVec3> wall = {{wallX, -64, -64}, {wallX, 64, -64}, {wallX, 64, 64}, {wallX, -64, 64}};
    std::mt19937 random(1152);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int32_t placementsWithPieces = 0;
    for (int32_t n = 0; n < 40; ++n) {
        const float size = 2.0f + 38.0f * unit(random);
        const Vec3 position(wallX + (unit(random) - 0.5f) * size, (unit(random) - 0.5f) * 150.0f,
                            (unit(random) - 0.5f) * 150.0f);
        Vec3 direction(1.0f, 2.0f * unit(random) - 1.0f, 2.0f * unit(random) - 1.0f);
        direction.Normalize();
        const float angle = 360.0f * unit(random);
        Info().permanentDecals.Clear();
        Place(position, direction, size, angle);

        const TruthFrame frame(ToDouble(direction), size, angle);
        const DVec3 centre = ToDouble(position);
        const double truth = PolygonArea(frame.Clip(wall, centre));
        double stored = 0.0;
        for (const Engine::MapInfo::Decal& decal : Info().permanentDecals) {
            stored += PolygonArea(PiecePoints(decal));
            for (int32_t i = 0; i < decal.vertexCount; ++i) {
                const DVec3 q = ToDouble(decal.vertex[i].pos);
                EXPECT_LE(frame.Outside(centre, q), 1e-4) << n;
                EXPECT_NEAR(q.x, wallX, 1e-4) << n;
                const auto [u, v] = frame.Map(centre, q);
                EXPECT_NEAR(decal.vertex[i].uv.x, Clamp01(u), 1e-4) << n;
                EXPECT_NEAR(decal.vertex[i].uv.y, Clamp01(v), 1e-4) << n;
            }
        }
        EXPECT_NEAR(stored, truth, 1e-4 * std::max(truth, 1.0)) << n;
        placementsWithPieces += Info().permanentDecals.count > 0;
    }
    EXPECT_GT(placementsWithPieces, 20) << "most placements reach the wall";
}
