// The polygon revision of a group (EdBrush::polysRevision) moves with every
// write to its polygons outside the undo actions too; the actions themselves
// are checked with the action table in EdMapActionsTest.cpp.
#include <functional>

#include "engine/editor/tests/CsgTestSupport.h"
#include "engine/editor/tests/EdMapTestSupport.h"
#include "engine/objects/Brush.h"

namespace {

using namespace EdMapTest;
using Engine::Brush;
using Geom::Vec3;

struct DirectWriterRow {
    const char* name;
    int32_t group;                                 // whose revision must move
    std::function<void(EdMap&)> write;
};

// The box faces in group 0, as the selection a CSG brush is made of.
EdPolySet BoxFacesInGroupZero(EdMap& map)
{
    CsgTest::AddBox(map, 0, Vec3(0, 0, 0), Vec3(4, 4, 4));
    map.groups[0]->TouchPolys();
    EdPolySet set;
    for (int32_t i = 0; i < map.groups[0]->polys.count; ++i)
        set.Add(EdPolyRef{0, i});
    return set;
}

const DirectWriterRow kDirectWriterRows[] = {
    {"ResetCsgWorld", 1, [](EdMap& map) { map.ResetCsgWorld(); }},
    {"AddBoxFaces", 0,
     [](EdMap& map) { map.AddBoxFaces(*map.groups[0], Vec3(1, 1, 1), Vec3(0, 0, 0), String(), 0); }},
    {"AddRoomBox", 0, [](EdMap& map) { map.AddRoomBox(0); }},
    {"AddCsgBrush", 1,
     [](EdMap& map) {
         const EdPolySet set = BoxFacesInGroupZero(map);
         map.AddCsgBrush(Brush::CSG_ADD, set);
     }},
    {"ApplyBrushCsg", 1,
     [](EdMap& map) {
         const EdPolySet set = BoxFacesInGroupZero(map);
         map.history.BeginStep(String("Apply"));
         map.ApplyBrushCsg(Brush::CSG_SUBTRACT, set, 0, 1, false, false);
         map.history.EndStep();
     }},
    {"BuildCsgWorld", 1,
     [](EdMap& map) {
         CsgTest::AddCsgBox(map, Brush::CSG_SUBTRACT, Vec3(0, 0, 0), Vec3(8, 8, 8));
         CsgTest::AddCsgBox(map, Brush::CSG_ADD_SEMISOLID, Vec3(2, 2, 2), Vec3(4, 4, 4));
         map.BuildCsgWorld();
     }},
    {"RestorePreview", 0,
     [](EdMap& map) {
         Fill(map, 0, {Square(0, 0)});
         map.previewPolys.FindOrAdd(EdPolyRef{0, 0}).Value() = Square(9, 9);
         map.RestorePreview();
     }},
};

}  // namespace

TEST_F(MapTest, DirectWritersOfPolygonsMoveTheRevision)
{
    for (const DirectWriterRow& row : kDirectWriterRows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        const Ref<EdBrush> group = map->groups[row.group];
        const uint64_t before = group->polysRevision;
        row.write(*map);
        EXPECT_GT(group->polysRevision, before);
    }
}

TEST_F(MapTest, NewGroupsAreNeverCleanedBeforeACleanup)
{
    const int32_t g = map->AddGroup();
    EXPECT_NE(map->groups[g]->polysRevision, map->groups[g]->cleanRevision);
}
