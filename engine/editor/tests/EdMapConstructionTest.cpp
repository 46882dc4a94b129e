// A new editor map: its groups and world box, packages, tool settings,
// navigation records and busy flag; the world-box operations.
#include "engine/editor/tests/EdMapTestSupport.h"

#include <cmath>

#include "engine/objects/Brush.h"
#include "engine/objects/MapInfo.h"

namespace {

using namespace EdMapTest;

constexpr float H = kWorldBoxHalfExtent;

// Corners are listed so that (p2 - p0) x (p1 - p0) points along outward. For the first face that
// is (2H, 0, 2H) x (2H, 0, 0), which is +y.
struct WorldFace {
    Geom::Vec3 corners[4];
    Geom::Vec3 outward;
};

// The faces in their order, corners numbered by the world box's rule (bit 0 min x,
// bit 1 min y, bit 2 min z).
const WorldFace kWorldFaces[] = {
    {{{-H, H, -H}, {H, H, -H}, {H, H, H}, {-H, H, H}}, {0, 1, 0}},      // 5, 4, 0, 1
    {{{-H, -H, H}, {H, -H, H}, {H, -H, -H}, {-H, -H, -H}}, {0, -1, 0}}, // 3, 2, 6, 7
    {{{H, -H, -H}, {H, -H, H}, {H, H, H}, {H, H, -H}}, {1, 0, 0}},      // 6, 2, 0, 4
    {{{-H, -H, H}, {-H, -H, -H}, {-H, H, -H}, {-H, H, H}}, {-1, 0, 0}}, // 3, 7, 5, 1
    {{{H, -H, H}, {-H, -H, H}, {-H, H, H}, {H, H, H}}, {0, 0, 1}},      // 2, 3, 1, 0
    {{{-H, -H, -H}, {H, -H, -H}, {H, H, -H}, {-H, H, -H}}, {0, 0, -1}}, // 7, 6, 4, 5
};

// Takes facing 1 for a box whose faces look outward and -1 for one whose faces look inward; the
// same table serves both because only the sign of the normals differs.
void ExpectWorldBox(const EdBrush& group, float facing)
{
    // A failed ASSERT leaves this helper only, and the calling test carries on with its next line.
    ASSERT_EQ(group.polys.count, kWorldBoxFaceCount);
    for (int32_t f = 0; f < kWorldBoxFaceCount; ++f) {
        SCOPED_TRACE(f);
        const EdPoly& face = group.polys[f];
        ASSERT_EQ(face.verts.count, 4);
        // Corner order is compared for the outward box only; an inward face has to wind the other
        // way, so its corners cannot match the table one by one.
        if (facing > 0) {
            for (int32_t k = 0; k < 4; ++k)
                EXPECT_EQ(face.verts[k].pos, kWorldFaces[f].corners[k]);
        }
        EXPECT_EQ(face.material, 0);
        EXPECT_EQ(face.flags, uint64_t(kWorldBoxFlags) | PF_UV_MATRIX);
        EXPECT_EQ(face.plane.n, kWorldFaces[f].outward * facing);
        // The origin lies behind every outward face, at distance -H, and in front of every inward
        // one, at +H. Multiplying by facing makes both negative.
        EXPECT_LT(face.plane.Distance(Geom::Vec3(0, 0, 0)) * facing, 0.0f);
    }
}

TEST_F(MapTest, NewMapHoldsTheStandardGroupsAndTheWorldBox)
{
    ASSERT_EQ(map->groups.count, 3);
    EXPECT_EQ(map->groups[0]->flags, 0u);
    EXPECT_EQ(map->groups[1]->flags, kBrushCsgWorld);
    EXPECT_EQ(map->groups[2]->flags, kBrushReserved);
    EXPECT_EQ(map->groups[0]->polys.count, 0);
    EXPECT_EQ(map->groups[2]->polys.count, 0);
    ExpectWorldBox(*map->groups[1], 1.0f);
    EXPECT_EQ(map->groups[1]->bounds.minv, Geom::Vec3(-H, -H, -H));
    EXPECT_EQ(map->groups[1]->bounds.maxv, Geom::Vec3(H, H, H));
    // The single material is the empty name at index 0, the one that the world box faces refer to.
    ASSERT_EQ(map->materials.Count(), 1);
    EXPECT_TRUE(map->MaterialName(0).IsEmpty());
    EXPECT_EQ(map->selection.Count(), 0);
    EXPECT_TRUE(map->selectionBounds.IsEmpty());
    // Building the groups and the box must not count as an edit: there is no step to undo and no
    // recording left open.
    EXPECT_EQ(StepCount(), 0);
    EXPECT_FALSE(map->history.IsRecording());
    const BspBuildParams defaults;
    EXPECT_EQ(map->bsp.params.flags, defaults.flags);
    EXPECT_EQ(map->bsp.params.candidatePlanes, 128);
    EXPECT_EQ(map->bsp.params.splitWeight, 32.0f);
    EXPECT_TRUE(map->bsp.nodes.IsEmpty() && map->bsp.leafs.IsEmpty());
}

TEST_F(MapTest, PackagesHoldTheMapInfo)
{
    ASSERT_TRUE(map->mapPackage && map->metaPackage);
    EXPECT_EQ(map->mapPackage->name, Name("*map"));
    EXPECT_EQ(map->metaPackage->name, Name("*meta"));
    EXPECT_EQ(map->mapPackage->children.count, 0);
    ASSERT_EQ(map->metaPackage->children.count, 1);
    Core::Object* info = map->FindMetaObject();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info, map->metaPackage->children[0]);
    EXPECT_TRUE(info->IsA(Engine::MapInfo::StaticClass()));
    EXPECT_EQ(map->FindOrCreateMetaObject(), info);

    // After Destroy the earlier info pointer must not be used again. The lookup has to return null
    // and not the destroyed object, and FindOrCreateMetaObject then makes one that the lookup
    // finds.
    map->metaPackage->children[0]->Destroy();
    EXPECT_EQ(map->FindMetaObject(), nullptr);
    Core::Object* made = map->FindOrCreateMetaObject();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(map->FindMetaObject(), made);
}

TEST_F(MapTest, EditStateStartsWithItsDefaults)
{
    const EdMapEditState& s = map->editState;
    EXPECT_EQ(s.mode, 1);
    EXPECT_STREQ(s.actorClass.CStr(), "DummyActor");
    const float values[] = {180.0f, 5.0f, 5.0f, 0.9f, 1.0f};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(s.toolValues[i], values[i]);
    EXPECT_EQ(s.toolDirection, Geom::Vec3(1, 0, 0));
    EXPECT_EQ(s.toolItem, -1);
    EXPECT_EQ(s.toolStep, 0);
    EXPECT_EQ(s.revolveSteps, 8);
    EXPECT_EQ(s.revolveAngle, 90);
    EXPECT_EQ(s.revolvePitch, 0.0f);
    EXPECT_EQ(s.sculptRadius, 4.0f);
    EXPECT_EQ(s.sculptStrength, 0.05f);
    EXPECT_EQ(s.sculptFalloff, 1.0f);
    // Only options 9 and 14 start switched on.
    for (int32_t i = 0; i < EdMapEditState::kOptionCount; ++i)
        EXPECT_EQ(s.options[i], (i == 9 || i == 14) ? 1 : 0) << "option " << i;
    EXPECT_EQ(map->toolVector, Geom::Vec3(0, 0, 0));
    EXPECT_EQ(map->extrudeDepth, 0.5f);
}

TEST_F(MapTest, NavigationRecordsCarryTheHullDefaults)
{
    for (const NavMeshBuilder& nav : map->navMeshes) {
        const Engine::MapInfo::NavAgentHull& h = nav.hull;
        // Paired with want by position, so both lists must keep the same order. The wanted values
        // are exact in binary, which makes the plain float comparison sound.
        const float got[] = {h.voxelSize,       h.voxelHeight, h.maxSlope, h.agentRadius,      h.agentHeight,
                             h.agentStepHeight, h.minRegionSurface, h.cellSize, h.simplifyThreshold};
        const float want[] = {0.25f, 0.125f, 45.0f, 0.5f, 2.0f, 0.375f, 16.0f, 16.0f, 0.5f};
        for (int32_t i = 0; i < 9; ++i)
            EXPECT_EQ(got[i], want[i]) << "setting " << i;
        EXPECT_EQ(nav.optimise, 1);
        EXPECT_TRUE(nav.inputTriangles.IsEmpty() && nav.vertices.IsEmpty() && nav.triangles.IsEmpty() &&
                    nav.regions.IsEmpty() && nav.spans.IsEmpty() && nav.cellHeads.IsEmpty());
        EXPECT_EQ(nav.width, 0);
        EXPECT_EQ(nav.tileSize, 0);
        EXPECT_TRUE(nav.progress.IsEmpty());
    }
}

TEST_F(MapTest, BusyFlagFlipsAndJobDoneClearsIt)
{
    EXPECT_EQ(map->busy, 0);
    EXPECT_FALSE(map->IsBusy());
    map->SetBusy();
    EXPECT_EQ(map->busy, 1);
    EXPECT_TRUE(map->IsBusy());
    // Nothing is bound in the test, so a new map must already have its own handler on the delegate
    // that clears the flag.
    map->onJobDone.Invoke();
    EXPECT_FALSE(map->IsBusy());
    map->SetBusy();
    map->ClearBusy();
    EXPECT_EQ(map->busy, 0);
}

TEST_F(MapTest, ResetCsgWorldKeepsOnlyTheBoxAndNoOtherGroup)
{
    // Every group gets polygons, so the test shows both that group 1 loses its own two and that
    // the others keep theirs.
    Fill(*map, 0, {Square(0, 0)});
    Fill(*map, 1, {Square(1, 1), Square(2, 2)});
    Fill(*map, 2, {Square(3, 3)});
    const int32_t brush = map->AddGroup();
    Fill(*map, brush, {Square(4, 4)});
    // Marks the world group's bounds as stale, so the exact flag comparison below fails if the
    // reset leaves that mark behind.
    map->groups[1]->InvalidateBounds();

    map->ResetCsgWorld();
    ASSERT_EQ(map->groups.count, 4);
    ExpectWorldBox(*map->groups[1], 1.0f);
    EXPECT_EQ(map->groups[1]->flags, kBrushCsgWorld);   // the stale mark cleared by the refresh
    EXPECT_EQ(map->groups[0]->polys.count, 1);
    EXPECT_EQ(map->groups[2]->polys.count, 1);
    EXPECT_EQ(map->groups[brush]->polys.count, 1);
    EXPECT_EQ(map->materials.Count(), 1);                // the empty name found again
}

TEST_F(MapTest, RoomBoxFacesInward)
{
    const int32_t room = map->AddGroup();
    map->AddRoomBox(room);
    ExpectWorldBox(*map->groups[room], -1.0f);
    // Turning the faces inward leaves the extent as it was, so the bounds equal those of the world
    // box.
    EXPECT_EQ(map->groups[room]->bounds.maxv, Geom::Vec3(H, H, H));
}

TEST_F(MapTest, BoxFacesTakeCentreMaterialAndFlags)
{
    const int32_t group = map->AddGroup();
    // The first vector holds half extents and the second the centre: the box reaches from 9 to 11
    // in x, -2 to 2 in y and -3 to 3 in z.
    map->AddBoxFaces(*map->groups[group], Geom::Vec3(1, 2, 3), Geom::Vec3(10, 0, 0), String("stone"), PF_PORTAL);
    const EdBrush& box = *map->groups[group];
    ASSERT_EQ(box.polys.count, 6);
    EXPECT_TRUE(box.bounds.IsEmpty());                   // the group's bounds are the caller's
    for (const EdPoly& face : box.polys) {
        EXPECT_EQ(face.flags, PF_PORTAL | PF_UV_MATRIX);
        EXPECT_STREQ(map->MaterialName(face.material).CStr(), "stone");
        // The centre is behind each face, so these faces look outward like those of the world box.
        EXPECT_LT(face.plane.Distance(Geom::Vec3(10, 0, 0)), 0.0f);
        for (const EdVertex& v : face.verts) {
            EXPECT_EQ(std::abs(v.pos.x - 10.0f), 1.0f);
            EXPECT_EQ(std::abs(v.pos.y), 2.0f);
            EXPECT_EQ(std::abs(v.pos.z), 3.0f);
            // Texture coordinates are the projection through the frame.
            const Geom::Vec3 d = v.pos - face.texOrigin;
            EXPECT_EQ(v.uv.x, Geom::Dot(d, face.texU));
            EXPECT_EQ(v.uv.y, Geom::Dot(d, face.texV));
        }
    }
    // Face 0 is the +y side, as in the world box table, so its lowest corner is (10 - 1, 2, -3).
    EXPECT_EQ(box.polys[0].bounds.minv, Geom::Vec3(9, 2, -3));
}

TEST_F(MapTest, EditModeCallsOnlyOnChange)
{
    std::vector<int32_t> calls;
    // The lambda holds a reference to the local vector, so the mode must not change again once
    // calls is gone.
    map->editState.onModeChanged.BindLambda([&calls](int32_t mode) { calls.push_back(mode); });
    map->editState.toolItem = 4;
    map->editState.toolStep = 2;
    // A new map starts in mode 1, so asking for 1 changes nothing: no callback, and the tool's
    // item and step stay. A real change makes one call and resets them to -1 and 0.
    map->editState.SetEditMode(1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(map->editState.toolItem, 4);
    map->editState.SetEditMode(3);
    EXPECT_EQ(calls, std::vector<int32_t>{3});
    EXPECT_EQ(map->editState.mode, 3);
    EXPECT_EQ(map->editState.toolItem, -1);
    EXPECT_EQ(map->editState.toolStep, 0);
}

TEST_F(MapTest, PlanePointsGiveThePlaneOnceAToolPlacedThem)
{
    EdMapEditState& s = map->editState;
    s.planePoints[0] = Geom::Vec3(0, 0, 2);
    s.planePoints[1] = Geom::Vec3(0, 1, 2);
    s.planePoints[2] = Geom::Vec3(1, 0, 2);
    // The three points are already set, but with toolItem at -1 they do not count and the plane
    // comes back as all zeros.
    const Geom::Plane3 none = s.GetPlane();              // toolItem -1
    EXPECT_EQ(none.n, Geom::Vec3(0, 0, 0));
    EXPECT_EQ(none.d, 0.0f);
    s.toolItem = 1;
    // (p2 - p0) x (p1 - p0) = (1, 0, 0) x (0, 1, 0) = +z; d = -2.
    Geom::Plane3 plane = s.GetPlane();
    EXPECT_EQ(plane.n, Geom::Vec3(0, 0, 1));
    EXPECT_EQ(plane.d, -2.0f);
    s.toolStep = 2;
    // Points 0 and 2 trade places and point 1 stays, which reverses the winding; the step goes
    // back to 0.
    s.FlipPlanePoints();
    EXPECT_EQ(s.planePoints[0], Geom::Vec3(1, 0, 2));
    EXPECT_EQ(s.planePoints[2], Geom::Vec3(0, 0, 2));
    EXPECT_EQ(s.toolStep, 0);
    plane = s.GetPlane();
    // Now p2 - p0 = (-1, 0, 0) and p1 - p0 = (-1, 1, 0), whose cross product is -z. The plane is
    // the same one seen from the other side, so d changes sign too.
    EXPECT_EQ(plane.n, Geom::Vec3(0, 0, -1));
    EXPECT_EQ(plane.d, 2.0f);
    s.planePoints[1] = s.planePoints[0];                 // degenerate: the zero normal stays
    EXPECT_EQ(s.GetPlane().n, Geom::Vec3(0, 0, 0));
}

}  // namespace
