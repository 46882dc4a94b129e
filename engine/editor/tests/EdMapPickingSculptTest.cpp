// Picking polygons and vertices with a ray, and the sculpt brush.
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "engine/editor/PolyFlags.h"
#include "engine/editor/tests/EdMapOperationsSupport.h"

namespace {

using namespace EdMapTest;
using Geom::Vec3;

const Geom::Ray3 kDownOntoSquare(Vec3(0.5f, 0.5f, 5), Vec3(0, 0, -1));
const Geom::Ray3 kUpOntoSquare(Vec3(0.5f, 0.5f, -5), Vec3(0, 0, 1));

}  // namespace

class PickingSculpt : public MapTest {};

TEST_F(PickingSculpt, PickPolygonFollowsFacingFlagsAndOptions)
{
    struct Case {
        const char* name;
        uint64_t flags;
        bool backFacesOption;
        bool brushGroup;
        float fromAbove;
        float fromBelow;
    };
    const Case cases[] = {
        {"one-sided", 0, false, false, 5.0f, Geom::NoHit},
        {"back faces picked", 0, true, false, 5.0f, 5.0f},
        {"two-sided", PF_BOTHSIDED, false, false, 5.0f, 5.0f},
        {"hidden", PF_HIDDEN, true, false, Geom::NoHit, Geom::NoHit},
        {"in a brush group", 0, true, true, Geom::NoHit, Geom::NoHit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const int32_t g = map->AddGroup();
        if (c.brushGroup)
            map->groups[g]->flags |= kBrushCsgGroup;
        EdPoly square = BuiltSquare(0, 0);
        square.flags |= c.flags;
        Fill(*map, g, {BuiltSquare(7, 7), square});
        map->editState.options[EdMapEditState::kPickBackFaces] = c.backFacesOption ? 1 : 0;
        EdPolyRef hit{-1, -1};
        Vec3 normal(0, 0, 0);
        EXPECT_EQ(map->PickPolygon(kDownOntoSquare, 100, hit, &normal), c.fromAbove);
        if (c.fromAbove != Geom::NoHit) {
            EXPECT_EQ(hit, (EdPolyRef{g, 1}));
            EXPECT_EQ(normal, Vec3(0, 0, 1));
        } else {
            EXPECT_EQ(hit, (EdPolyRef{-1, -1}));
        }
        EXPECT_EQ(map->PickPolygon(kUpOntoSquare, 100, hit), c.fromBelow);
    }
}

TEST_F(PickingSculpt, PickPolygonKeepsTheFirstOfEqualHitsAndHonoursMaxT)
{
    Fill(*map, 0, {BuiltSquare(0, 0, 1), BuiltSquare(0, 0), BuiltSquare(0, 0, 1)});
    EdPolyRef hit{-1, -1};
    EXPECT_EQ(map->PickPolygon(kDownOntoSquare, 100, hit), 4.0f);
    EXPECT_EQ(hit, (EdPolyRef{0, 0}));
    EXPECT_EQ(map->PickPolygon(kDownOntoSquare, 3.5f, hit), Geom::NoHit);
}

// A ray lying in a tilted polygon's plane is parallel to it up to rounding;
// the near-zero determinant of the triangle test must not turn into a hit at
// a point off the polygon. Seeded squares and flat patches in random planes,
// rays along the plane passing beside or across them.
TEST_F(PickingSculpt, RaysAlongThePlaneNeverHitOffThePolygon)
{
    struct Case {
        const char* name;
        uint64_t flags;
        bool backFacesOption;
        bool patch;
    };
    const Case cases[] = {
        {"two-sided", PF_BOTHSIDED, false, false},
        {"back faces picked", 0, true, false},
        {"two-sided patch", PF_BOTHSIDED, false, true},
        {"patch, back faces picked", 0, true, true},
    };
    const int32_t g = map->AddGroup();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map->editState.options[EdMapEditState::kPickBackFaces] = c.backFacesOption ? 1 : 0;
        std::mt19937 random(2);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        int32_t offThePolygon = 0;
        for (int32_t k = 0; k < 1000; ++k) {
            Vec3 n(unit(random), unit(random), unit(random));
            if (n.LengthSq() < 0.1f)
                continue;
            n.Normalize();
            Vec3 a = Geom::Cross(n, Vec3(0.3f, 0.5f, 0.7f));
            a.Normalize();
            const Vec3 b = Geom::Cross(n, a);
            const Vec3 o(unit(random) * 50, unit(random) * 50, unit(random) * 50);
            EdPoly square = Built({o, o + a * 4, o + a * 4 + b * 4, o + b * 4});
            if (c.patch) {
                square.Init();
                square.patchWidth = 3;
                for (int32_t r = 0; r < 3; ++r)
                    for (int32_t column = 0; column < 3; ++column)
                        square.verts.Add(Vertex(o + a * (2.0f * float(column)) + b * (2.0f * float(r))));
                square.UpdateBounds();
            }
            square.flags |= c.flags;
            map->groups[g]->polys.Clear();
            Fill(*map, g, {square});
            const Geom::Plane3& plane = map->groups[g]->polys[0].plane;
            // The square spans 0..4 along a and b; the ray starts 3 before it along a.
            Vec3 start = o - a * 3 + b * (2 + unit(random) * 5);
            Vec3 dir = a + b * (unit(random) * 0.2f);
            start -= plane.n * (Geom::Dot(plane.n, start) + plane.d);
            dir -= plane.n * Geom::Dot(plane.n, dir);
            EdPolyRef hit{-1, -1};
            const float t = map->PickPolygon(Geom::Ray3(start, dir), 1000, hit);
            if (t == Geom::NoHit)
                continue;
            const Vec3 at = start + dir * t - o;
            const float alongA = Geom::Dot(at, a), alongB = Geom::Dot(at, b);
            offThePolygon += !(alongA > -0.01f && alongA < 4.01f && alongB > -0.01f && alongB < 4.01f);
        }
        EXPECT_EQ(offThePolygon, 0);
    }
}

TEST_F(PickingSculpt, PickVertexReachesOnlyALittleBehindTheSurface)
{
    // The surface: a square at z 0 under the ray (its corners are far from the ray).
    Fill(*map, 0, {BuiltSquare(0, 0, 0, 1)});
    const int32_t brush = map->AddGroup();
    map->groups[brush]->flags |= kBrushCsgGroup;
    struct Case {
        const char* name;
        Vec3 corner;                               // a triangle's first corner, near the ray
        bool inBrushGroup;
        bool found;
    };
    const Case cases[] = {
        {"just behind the surface", Vec3(0.55f, 0.5f, -0.5f), false, true},
        {"past 8 radii behind it", Vec3(0.55f, 0.5f, -1.0f), false, false},
        {"in front, in a brush group", Vec3(0.5f, 0.45f, 2.0f), true, true},
        {"off the ray", Vec3(0.7f, 0.5f, 2.0f), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t g = c.inBrushGroup ? brush : 0;
        map->groups[g]->polys.Add(Polygon({c.corner, c.corner + Vec3(3, 0, 0), c.corner + Vec3(3, 3, 0)}));
        Vec3 position(9, 9, 9);
        EXPECT_EQ(map->PickVertex(kDownOntoSquare, position, 0.1f), c.found);
        EXPECT_EQ(position, c.found ? c.corner : Vec3(9, 9, 9));
        map->groups[g]->polys.RemoveAt(map->groups[g]->polys.count - 1);
    }
}

TEST_F(PickingSculpt, NearestVertexOnRayTakesTheNearestInFrontOfTheOrigin)
{
    const EdPoly poly = Polygon({{0.5f, 0.5f, 9}, {0.5f, 0.52f, 1}, {0.52f, 0.5f, 3}});
    Vec3 position(0, 0, 0);
    // The first corner is behind the origin (z 5); the third is two units down.
    EXPECT_EQ(EdMap::NearestVertexOnRay(kDownOntoSquare, poly, position, 0.1f), 2.0f * 2.0f + 0.02f * 0.02f);
    EXPECT_EQ(position, Vec3(0.52f, 0.5f, 3));
    EXPECT_EQ(EdMap::NearestVertexOnRay(kDownOntoSquare, poly, position, 0.01f), Geom::NoHit);
}

TEST_F(PickingSculpt, SculptModesOnOneVertex)
{
    struct Case {
        const char* name;
        int32_t mode;
        bool invert;
        uint16_t alphaBefore;
        float zAfter;
        uint16_t alphaAfter;
    };
    const Case cases[] = {
        {"raise", 0, false, 0, 1.0f, 0},
        {"lower", 0, true, 0, -1.0f, 0},
        {"tint to the top", 5, false, 65000, 0.0f, 65535},
        {"untint to nothing", 5, true, 100, 0.0f, 0},
        {"tint part way", 5, false, 100, 0.0f, 8292},
        {"an unknown mode", 4, false, 100, 0.0f, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        EdPoly square = BuiltSquare(0, 0, 0, 4);
        for (EdVertex& v : square.verts)
            v.alpha = c.alphaBefore;
        Fill(*map, 0, {square});
        map->selection.Add(EdPolyRef{0, 0});
        map->editState.sculptMode = c.mode;
        map->editState.sculptStrength = 1.0f;
        map->editState.sculptRadius = 1.0f;
        // Right on vertex 3, (0, 0, 0): weight 1 there, the others out of reach.
        map->SculptStroke(Vec3(0, 0, 0), c.invert);
        const EdPoly& after = map->groups[0]->polys[0];
        EXPECT_EQ(after.verts[3].pos.z, c.zAfter);
        EXPECT_EQ(after.verts[3].alpha, c.alphaAfter);
        EXPECT_EQ(after.verts[1].pos, square.verts[1].pos);
        EXPECT_EQ(after.verts[1].alpha, c.alphaBefore);
        EXPECT_EQ(map->previewPolys.Count(), c.mode == 4 ? 0 : 1);
    }
}

TEST_F(PickingSculpt, PushNeedsAPlaneThroughThreePoints)
{
    Fill(*map, 0, {BuiltSquare(0, 0, 0, 4)});
    map->selection.Add(EdPolyRef{0, 0});
    map->editState.sculptMode = 1;
    map->editState.sculptRadius = 1.0f;            // one corner in reach
    map->SculptStroke(Vec3(0, 0, 0), false);
    EXPECT_EQ(PositionsOf(map->groups[0]->polys[0]), PositionsOf(BuiltSquare(0, 0, 0, 4)));
    EXPECT_FALSE(map->IsPreviewActive());

    // Every corner in reach: the fitted plane faces +z like the square.
    map->editState.sculptRadius = 10.0f;
    map->editState.sculptStrength = 1.0f;
    map->SculptStroke(Vec3(2, 2, 0), false);
    for (const Vec3& p : PositionsOf(map->groups[0]->polys[0]))
        EXPECT_GT(p.z, 0.5f);
}

TEST_F(PickingSculpt, ASecondStrokeKeepsTheFirstBackup)
{
    Fill(*map, 0, {BuiltSquare(0, 0, 0, 4)});
    map->selection.Add(EdPolyRef{0, 0});
    map->editState.options[EdMapEditState::kSculptPaintsMaterial] = 1;
    map->SetDefaultMaterial(String("rock"));
    const EdPoly before = map->groups[0]->polys[0];
    map->SculptStroke(Vec3(0, 0, 0), false);
    map->SculptStroke(Vec3(0, 0, 0), false);
    // The second dab meets the corner 0.05 above its centre (radius 4, strength 0.05).
    EXPECT_NEAR(map->groups[0]->polys[0].verts[3].pos.z, 0.05f + (1.0f - 0.05f / 4.0f) * 0.05f, 1e-6f);
    EXPECT_EQ(map->MaterialName(map->groups[0]->polys[0].material), String("rock"));
    ASSERT_TRUE(map->IsPreviewActive());
    map->RestorePreview();
    EXPECT_EQ(PositionsOf(map->groups[0]->polys[0]), PositionsOf(before));
    EXPECT_EQ(map->groups[0]->polys[0].material, before.material);
}

// A patch is picked on its tessellated triangles: from its front at the
// surface's distance with the front's normal, from behind only when back
// faces are picked or it is two-sided, never when hidden.
TEST_F(PickingSculpt, PickPolygonMeetsPatchesOnTheirTessellation)
{
    struct Case {
        const char* name;
        uint64_t flags;
        bool backFacesOption;
        float fromFront;
        float fromBehind;
    };
    const Case cases[] = {
        {"one-sided", 0, false, 5.0f, Geom::NoHit},
        {"back faces picked", 0, true, 5.0f, 5.0f},
        {"two-sided", PF_BOTHSIDED, false, 5.0f, 5.0f},
        {"hidden", PF_HIDDEN, true, Geom::NoHit, Geom::NoHit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        EdPoly patch;
        patch.patchWidth = 3;
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t k = 0; k < 3; ++k)
                patch.verts.Add(Vertex(Vec3(float(k), float(r), 0.0f)));
        patch.SetPatchTess(2);
        patch.flags |= c.flags;
        patch.UpdateBounds();
        ASSERT_GE(patch.tessWidth, 2);
        const Vec3 front = patch.plane.n;
        ASSERT_EQ(std::fabs(front.z), 1.0f);
        Fill(*map, 0, {patch});
        map->editState.options[EdMapEditState::kPickBackFaces] = c.backFacesOption ? 1 : 0;
        const Vec3 point(0.6f, 1.3f, 0.0f);
        EdPolyRef hit{-1, -1};
        Vec3 normal(0, 0, 0);
        EXPECT_EQ(map->PickPolygon(Geom::Ray3(point + front * 5.0f, -front), 100, hit, &normal), c.fromFront);
        if (c.fromFront != Geom::NoHit) {
            EXPECT_EQ(hit, (EdPolyRef{0, 0}));
            EXPECT_EQ(normal, front);
            EXPECT_EQ(map->PickPolygon(Geom::Ray3(point + front * 5.0f, -front), 4.5f, hit), Geom::NoHit);
        }
        normal = Vec3(0, 0, 0);
        EXPECT_EQ(map->PickPolygon(Geom::Ray3(point - front * 5.0f, front), 100, hit, &normal), c.fromBehind);
        if (c.fromBehind != Geom::NoHit) {
            EXPECT_EQ(normal, front);
        }
    }
}

// With back faces picked a ray through a bump crosses its surface twice:
// the nearer crossing is the one picked, from either side.
TEST_F(PickingSculpt, PickPolygonTakesTheNearerCrossingOfAPatch)
{
    Fill(*map, 0, {BumpPatch(0, 0)});
    map->editState.options[EdMapEditState::kPickBackFaces] = 1;
    EdPolyRef hit{-1, -1};
    const float fromLeft = map->PickPolygon(Geom::Ray3(Vec3(-5, 1, 0.1f), Vec3(1, 0, 0)), 100, hit);
    const float fromRight = map->PickPolygon(Geom::Ray3(Vec3(7, 1, 0.1f), Vec3(-1, 0, 0)), 100, hit);
    EXPECT_GT(fromLeft, 5.0f);
    EXPECT_LT(fromLeft, 6.0f);
    EXPECT_GT(fromRight, 5.0f);
    EXPECT_LT(fromRight, 6.0f);
    EXPECT_NEAR(fromLeft, fromRight, 1e-4f);                 // the bump is symmetric about x = 1
}

// The per-polygon move and scale steps refit a plain polygon's plane; a
// patch keeps the plane of its tessellation, which its control grid (no
// loop) cannot give: an evenly spaced flat grid has no Newell normal at all.
TEST_F(PickingSculpt, MoveAndScaleKeepAPatchOnItsTessellatedPlane)
{
    EdPoly patch;
    patch.patchWidth = 3;
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
            patch.verts.Add(Vertex(Vec3(float(c), float(r), 0.0f)));
    patch.UpdateBounds();
    ASSERT_EQ(patch.plane.n, Vec3(0, 0, -1));
    const Geom::Box3 reference(Vec3(0, 0, 0), Vec3(2, 2, 0));
    map->selectionBounds = reference;
    struct Case {
        const char* name;
        std::function<void(EdPoly&)> apply;
    };
    const Case cases[] = {
        {"move", [&](EdPoly& p) { map->MovePolygon(p, Vec3(1, 2, 3)); }},
        {"scale", [&](EdPoly& p) { map->ScalePolygonInto(p, patch, Vec3(2, 0, 0), reference, Vec3(5, 1, 0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdPoly moved(patch);
        c.apply(moved);
        EXPECT_EQ(moved.plane.n, Vec3(0, 0, -1));
    }
}
