#pragma once
// The compiled-map export tests' fixture: the editor map of MapTest and a
// compiled map made once the modules run. Members are public, so tables of
// cases can set up and check through a reference to the fixture.
#include <memory>

#include "core/threads/JobSystem.h"
#include "engine/compiler/BspOrders.h"
#include "engine/compiler/tests/BspRoomGrid.h"
#include "engine/editor/PolyFlags.h"
#include "engine/editor/tests/EdMapTestSupport.h"
#include "engine/resources/map/MapFile.h"

// The rooms' polygons as structural polygons of group 0, its bounds refreshed.
inline void AddRoomGrid(EdMap& map, const BspRoomGrid::Spec& spec)
{
    for (const Geom::Polygon3& source : BspRoomGrid::Make(spec).polys) {
        EdPoly poly;
        for (const Geom::Vec3& p : source.points)
            poly.verts.Add(EdMapTest::Vertex(p));
        poly.plane = source.plane;
        poly.flags = BspInputFlags(source) | PF_STRUCTURAL;
        poly.UpdateBounds();
        map.groups[0]->polys.Add(poly);
    }
    map.groups[0]->ComputeBounds();
}

// Two rooms joined through a zone portal in group 0, the map's BSP built
// with visibility (the build leaves the job system stopped; it is started
// again with one worker).
inline void BuildTwoZonedRooms(EdMap& map)
{
    BspRoomGrid::Spec spec;
    spec.columns = 2;
    spec.rows = 1;
    spec.zonePortalEvery = 1;
    AddRoomGrid(map, spec);
    map.BuildBsp(1, 0, 0);
    JobSystem::Global()->Start(1);
}

class MapExportTest : public EdMapTest::MapTest {
public:
    using MapTest::lines;
    using MapTest::Logged;
    using MapTest::map;

    std::unique_ptr<MapFile> file;

protected:
    void SetUp() override
    {
        MapTest::SetUp();
        file = std::make_unique<MapFile>();
    }
    void TearDown() override
    {
        file.reset();
        MapTest::TearDown();
    }
};
