// Brushes that enclose no volume or carry broken faces, applied after a
// carved room: the build ends, and the room keeps its six faces whole.
#include <cmath>
#include <functional>

#include "engine/editor/tests/CsgSolidOracle.h"

namespace {

using namespace EdMapTest;
using namespace CsgTest;
using Engine::Brush;

// An axis-aligned box from lo along the three extents (any of them 0).
ModelBrush BoxBrush(int32_t csgType, const DVec& lo, const DVec& extent)
{
    // Each axis is a full edge vector of the box, so a zero extent gives a zero axis and flattens
    // the brush: one zero makes a sheet, two a line, three a point.
    Frame f;
    f.axes[0] = DVec{extent.x, 0.0, 0.0};
    f.axes[1] = DVec{0.0, extent.y, 0.0};
    f.axes[2] = DVec{0.0, 0.0, extent.z};
    f.origin = lo;
    return MakeBrush(csgType, false, f);
}

// A brush given by its extents, plus a change made to its faces after they are built. This allows
// damage that no choice of extents could produce.
struct DegenerateCase {
    const char* name;
    int32_t csgType;
    DVec extent;
    std::function<void(ModelBrush&)> spoil;      // breaks the faces, or nothing
};

TEST_F(MapTest, DegenerateBrushesLeaveTheRoomWhole)
{
    const auto none = [](ModelBrush&) {};
    const DegenerateCase cases[] = {
        {"a flat subtraction", Brush::CSG_SUBTRACT, {2, 2, 0}, none},
        {"a subtraction collapsed to a line", Brush::CSG_SUBTRACT, {2, 0, 0}, none},
        {"a subtraction collapsed to a point", Brush::CSG_SUBTRACT, {0, 0, 0}, none},
        {"a subtraction far below the tolerances", Brush::CSG_SUBTRACT, {1e-4, 1e-4, 1e-4}, none},
        {"an addition far below the tolerances", Brush::CSG_ADD, {1e-4, 1e-4, 1e-4}, none},
        {"a subtraction with a face repeated", Brush::CSG_SUBTRACT, {2, 2, 2},
         [](ModelBrush& b) { b.faces.push_back(b.faces[0]); }},
        {"a subtraction with a face of two corners", Brush::CSG_SUBTRACT, {2, 2, 2},
         [](ModelBrush& b) { b.faces[0].resize(2); }},
        {"a subtraction with a face of no corners", Brush::CSG_SUBTRACT, {2, 2, 2},
         [](ModelBrush& b) { b.faces[0].clear(); }},
        {"a subtraction with an infinite corner", Brush::CSG_SUBTRACT, {2, 2, 2},
         [](ModelBrush& b) { b.faces[0][0].x = INFINITY; }},
    };
    for (const DegenerateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh map, so one brush cannot affect the next case.
        TearDown();
        lines.clear();
        SetUp();
        AddModelBrush(*map, BoxBrush(Brush::CSG_SUBTRACT, {0, 0, 0}, {8, 8, 8}));
        // The room is the last group only until the tested brush is added, so its index is taken
        // now.
        const int32_t room = map->groups.count - 1;
        // With extents of at most 2, the undamaged brush spans 3 to 5 at most, well clear of the
        // room's walls at 0 and 8.
        ModelBrush brush = BoxBrush(c.csgType, {3, 3, 3}, c.extent);
        c.spoil(brush);
        AddModelBrush(*map, brush);
        map->BuildCsgWorld();
        // Measures only the faces that come from the room's group, so fragments of the tested
        // brush do not count. An 8-unit cube gives 6 * 64 = 384 of area and 8 * 8 * 8 = 512 of
        // carved volume; a wall that was split, lost or doubled would change one of the three
        // numbers.
        const WorldMeasure walls = Measure(*map, 1, kWorldBoxFaceCount, room);
        EXPECT_EQ(walls.visible, 6);
        EXPECT_NEAR(walls.area, 384.0, 1e-3);
        EXPECT_NEAR(walls.carved, 512.0, 1e-3);
    }
}

}  // namespace
