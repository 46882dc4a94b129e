// The five geometry plugins of the carried archive, built through the host
// against a map whose selection bounds are the box they fill.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/gui/CheckBox.h"
#include "app/gui/Edit.h"
#include "app/gui/Layout.h"
#include "engine/editor/EdMap.h"
#include "engine/model/ModelDefs.h"
#include "engine/resources/MaterialCache.h"
#include "tools/converter/PluginHost.h"
#include "tools/converter/tests/PluginFixtures.h"
#include "tools/converter/tests/T3dConversionSupport.h"

namespace {

// Registration order of the carried archive.
enum GeometryPlugin : int32_t { kCylinder = 0, kCone = 1, kStairs = 2, kCircle = 3, kSphere = 4 };

// Runs geometry plugins inside a given box and checks the polygons they add to a map. Each test
// creates its own GeometryPluginRun, so it starts from an empty map. Build selects the plugin,
// fills in its options by label, sets the map's selection bounds to the box and lets the host
// build. The tests then read polygon counts, vertex counts and bounds back from the map's first
// group, or the printed extent from the converter's lines.
struct Option {
    const char* label;
    const char* text;   // an edit field's text, or "true"/"false" for a check box
};

// A started converter over the carried archive and a fresh map; Build selects
// the plugin, sets its options as the conversion run sets the importer's and
// builds inside the box.
class GeometryPluginRun {
public:
    GeometryPluginRun() : converter_(T3dConversion::EmbeddedArchiveBytes()) {}

    bool Build(int32_t plugin, Geom::Box3 box, const std::vector<Option>& options)
    {
        PluginHost* host = PluginHost::Current();
        VertLayout panel(0, 0);
        // The panel is handed over before the plugin is selected, and the options come after both,
        // because SetOption looks the fields up in the host's tables, which must be filled by
        // then.
        host->SetGuiPanel(&panel);
        host->SelectPlugin(plugin);
        for (const Option& option : options)
            SetOption(*host, option);
        map.selectionBounds = box;
        // Leaves only the lines of this build, so that a search by prefix cannot find an earlier
        // one.
        converter_.ClearLines();
        const bool built = host->Build(&map, plugin);
        // The panel ends with this method, so the host must not keep its address. The tables are
        // emptied as well, so a later Build cannot find this plugin's fields under the same
        // labels.
        host->SetGuiPanel(nullptr);
        host->textFields.Clear();
        host->checkBoxes.Clear();
        return built;
    }

    int32_t PolygonCount() const { return map.groups[0]->polys.count; }
    std::vector<int32_t> VertexCounts() const
    {
        std::vector<int32_t> counts;
        for (int32_t i = 0; i < PolygonCount(); i++)
            counts.push_back(map.groups[0]->polys[i].verts.count);
        return counts;
    }
    Geom::Box3 Bounds() const
    {
        // Takes in the vertices of all polygons; with none built, the box stays as it was
        // constructed.
        Geom::Box3 bounds;
        for (int32_t i = 0; i < PolygonCount(); i++)
            for (const EdVertex& v : map.groups[0]->polys[i].verts)
                bounds.AddPoint(v.pos);
        return bounds;
    }
    int32_t StepCount() { return map.history.GetStack()->GetCount(); }
    const std::vector<std::string>& Lines() const { return converter_.Lines(); }

private:
    static void SetOption(PluginHost& host, const Option& option)
    {
        // Text fields are searched first and check boxes second, so a label found in both would
        // set the text field.
        if (Edit** edit = host.textFields.FindValue(String(option.label))) {
            (*edit)->SetText(String(option.text));
            return;
        }
        CheckBox** box = host.checkBoxes.FindValue(String(option.label));
        // An unknown label fails the test here, but the assertion leaves just this method and
        // Build still goes on.
        ASSERT_NE(box, nullptr) << "no field " << option.label;
        // Any text other than "true" switches the box off. The change event is invoked explicitly
        // after the state is set, so its handlers run with the new value.
        const bool on = std::string(option.text) == "true";
        (*box)->SetChecked(on);
        (*box)->checkChanged.Invoke(*box, on);
    }

    // Declared ahead of the map and its caches, so it is constructed before them and destroyed
    // after them.
    PluginFixture::StartedConverter converter_;

public:
    MaterialCache cache;
    ModelDefs defs;
    // Takes the addresses of cache and defs, so it has to stay declared below them.
    EdMap map{&cache, &defs};
};

Geom::Box3 MakeBox(Geom::Vec3 minv, Geom::Vec3 maxv)
{
    // The corners are stored as given, without sorting, so callers must pass the lower one first.
    Geom::Box3 box;
    box.minv = minv;
    box.maxv = maxv;
    return box;
}

// The three numbers after a "builtBox_max: " style prefix, or false.
bool ReadBuiltBoxLine(const std::vector<std::string>& lines, const char* prefix, Geom::Vec3& out)
{
    // The first line with the prefix decides. Fewer than three numbers after it give false, though
    // out may then be partly overwritten.
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            return std::sscanf(line.c_str() + std::string(prefix).size(), "%f %f %f", &out.x, &out.y, &out.z) == 3;
    return false;
}

TEST(GeometryPlugins, StairsWithOneStepGiveBackWallFloorAndFourStepPolygons)
{
    GeometryPluginRun run;
    ASSERT_TRUE(run.Build(kStairs, MakeBox({0, 0, 0}, {64, 128, 32}), {{"Num steps", "1"}}));
    EXPECT_EQ(run.PolygonCount(), 6);
    // With parentheses this is six entries of 4, one quad for each polygon; braces would make a
    // list of the two numbers 6 and 4.
    EXPECT_EQ(run.VertexCounts(), std::vector<int32_t>(6, 4));
    const Geom::Box3 bounds = run.Bounds();
    EXPECT_FLOAT_EQ(bounds.maxv.y, 128.0f);
    EXPECT_FLOAT_EQ(bounds.maxv.z, 32.0f);
}

TEST(GeometryPlugins, CylinderWithThreeStepsPrintsTheUnfittedExtent)
{
    GeometryPluginRun run;
    ASSERT_TRUE(run.Build(kCylinder, MakeBox({0, 0, 0}, {100, 100, 10}),
                          {{"Tesselation", "3"}, {"Align to side", "true"}}));
    EXPECT_EQ(run.VertexCounts(), (std::vector<int32_t>{3, 3, 4, 4, 4})) << "two triangles, then three quads";

    // The rings at 60, 180 and 300 degrees: x from 0 to 75, y 50 -+ 43.30.
    Geom::Vec3 builtMax{}, builtMin{};
    ASSERT_TRUE(ReadBuiltBoxLine(run.Lines(), "builtBox_max: ", builtMax));
    ASSERT_TRUE(ReadBuiltBoxLine(run.Lines(), "builtBox_min: ", builtMin));
    // With radius 50 round (50, 50), x reaches 50 + 50 * cos 60 = 75 and y reaches 50 + 50 * sin
    // 60 = 93.30127. The lowest y is 50 - 43.30127 = 6.69873, so the printed extent is smaller
    // than the 100 by 100 box.
    EXPECT_NEAR(builtMax.x, 75.0f, 1e-3f);
    EXPECT_NEAR(builtMax.y, 93.30127f, 1e-3f);
    EXPECT_NEAR(builtMax.z, 10.0f, 1e-3f);
    EXPECT_NEAR(builtMin.x, 0.0f, 1e-3f);
    EXPECT_NEAR(builtMin.y, 6.69873f, 1e-3f);
    EXPECT_NEAR(builtMin.z, 0.0f, 1e-3f);
}

TEST(GeometryPlugins, CircleWithTwoStepsBuildsNothingAndAddsNoUndoStep)
{
    GeometryPluginRun run;
    const int32_t stepsBefore = run.StepCount();
    // Too few steps are not reported as an error: Build still returns true, and only the unchanged
    // map and history show that nothing was made.
    EXPECT_TRUE(run.Build(kCircle, MakeBox({0, 0, 0}, {64, 64, 64}), {{"Tesselation", "2"}}));
    EXPECT_EQ(run.PolygonCount(), 0);
    EXPECT_EQ(run.StepCount(), stepsBefore);
}

TEST(GeometryPlugins, CircleLiesOnTheBoxTopWithTheBoxsExtent)
{
    GeometryPluginRun run;
    const Geom::Box3 box = MakeBox({10, 20, 0}, {110, 220, 10});
    // No options are set, so the 16 corners expected below are the plugin's default.
    ASSERT_TRUE(run.Build(kCircle, box, {}));
    ASSERT_EQ(run.VertexCounts(), std::vector<int32_t>{16});
    const Geom::Box3 bounds = run.Bounds();
    // Lowest and highest z are both 10, the top of the box, so the polygon is flat.
    EXPECT_FLOAT_EQ(bounds.minv.z, 10.0f);
    EXPECT_FLOAT_EQ(bounds.maxv.z, 10.0f);
    EXPECT_NEAR(bounds.minv.x, 10.0f, 1e-3f);
    EXPECT_NEAR(bounds.maxv.x, 110.0f, 1e-3f);
    EXPECT_NEAR(bounds.minv.y, 20.0f, 1e-3f);
    EXPECT_NEAR(bounds.maxv.y, 220.0f, 1e-3f);
}

TEST(GeometryPlugins, SphereAwayFromTheOriginStaysCentredOnTheBox)
{
    GeometryPluginRun run;
    // Far from the origin on every axis, so a fit scaled about the origin instead of the box
    // centre would show up as a shift. The three half extents differ, so mixed-up axes would show
    // as well.
    const Geom::Vec3 centre{1000, -2000, 300};
    const Geom::Vec3 half{50, 80, 40};
    ASSERT_TRUE(run.Build(kSphere, MakeBox(centre - half, centre + half), {}));
    // 8 bands of 16 quads, each mirrored, and the two caps.
    ASSERT_EQ(run.PolygonCount(), 8 * 16 * 2 + 2);
    const Geom::Box3 bounds = run.Bounds();
    const Geom::Vec3 mid = (bounds.minv + bounds.maxv) * 0.5f;
    EXPECT_NEAR(mid.x, centre.x, 1e-2f);
    EXPECT_NEAR(mid.y, centre.y, 1e-2f);
    EXPECT_NEAR(mid.z, centre.z, 1e-2f);
    // Fitted to what was built: the sphere spans the box.
    EXPECT_NEAR(bounds.maxv.x - bounds.minv.x, 2 * half.x, 1e-2f);
    EXPECT_NEAR(bounds.maxv.y - bounds.minv.y, 2 * half.y, 1e-2f);
    EXPECT_NEAR(bounds.maxv.z - bounds.minv.z, 2 * half.z, 1e-2f);
    // Every polygon of the equator band sits symmetrically round the centre
    // column: each ring's mean lies on it.
    for (int32_t ring = 0; ring < 2; ring++) {
        // The quads of a band and their mirrored partners alternate: ring 0 reads polygons 0, 2 to
        // 30 and ring 1 reads 1, 3 to 31. The same corner of 16 evenly spaced quads cancels out
        // round the axis, so the mean must be the centre in x and y.
        Geom::Vec3 sum{0, 0, 0};
        for (int32_t j = 0; j < 16; j++)
            sum = sum + run.map.groups[0]->polys[2 * j + ring].verts[3].pos;
        EXPECT_NEAR(sum.x / 16.0f, centre.x, 1e-2f);
        EXPECT_NEAR(sum.y / 16.0f, centre.y, 1e-2f);
    }
}

}  // namespace
