#pragma once
// Shared pieces of the editor-map tests: the modules started as the
// converter starts them, a map over an empty material cache, a log recorder,
// and square polygons with a texture frame and a material.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/object/Package.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdMap.h"
#include "engine/model/ModelDefs.h"
#include "engine/objects/EngineClasses.h"
#include "engine/resources/MaterialCache.h"
#include "geom/Geom.h"
#include "image/Image.h"
#include "script/module/ScriptModule.h"

namespace EdMapTest {

class MapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        Geom::Init();
        Image::Init();
        InitEngineClasses();
        Log::Get()->AddCallback(LogCallback::FromMethod(this, &MapTest::Record));
        map = std::make_unique<EdMap>(&cache, &defs);
    }
    void TearDown() override
    {
        map.reset();
        Log::Get()->RemoveCallback(LogCallback::FromMethod(this, &MapTest::Record));
        ShutdownEngineClasses();
        Image::Shutdown();
        Geom::Shutdown();
        Core::Shutdown();
    }
    void Record(const String& line) { lines.emplace_back(line.CStr()); }
    bool Logged(const std::string& line) const
    {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }

    UndoStack& Stack() { return *map->history.GetStack(); }
    int32_t StepCount() { return Stack().GetCount(); }
    std::string LastStepName() { return Stack().UndoName().CStr(); }

    MaterialCache cache;
    ModelDefs defs;
    std::unique_ptr<EdMap> map;
    std::vector<std::string> lines;
};

// A map whose actors carry script delegates, which copy and save only
// through a module, and a second map to copy into.
class ScriptedMapTest : public MapTest {
protected:
    void SetUp() override
    {
        MapTest::SetUp();
        map.reset();
        ScriptModule::Create();
        map = std::make_unique<EdMap>(&cache, &defs);
        clipboard = std::make_unique<EdMap>(&cache, &defs);
    }
    void TearDown() override
    {
        clipboard.reset();
        map.reset();
        ScriptModule::Destroy();
        MapTest::TearDown();
    }

    std::unique_ptr<EdMap> clipboard;
};

inline EdVertex Vertex(const Geom::Vec3& pos, const Geom::Vec2& uv = Geom::Vec2(0.0f, 0.0f))
{
    EdVertex v;
    v.Clear();
    v.pos = pos;
    v.uv = uv;
    return v;
}

// A polygon through the given positions, plane fitted, bounds set.
inline EdPoly Polygon(std::initializer_list<Geom::Vec3> positions, int32_t material = 0)
{
    EdPoly poly;
    for (const Geom::Vec3& p : positions)
        poly.verts.Add(Vertex(p));
    poly.FitPlane(PLANE_EPSILON);
    poly.UpdateBounds();
    poly.material = material;
    return poly;
}

// The unit square at (x, y) in the plane z, facing +z.
inline EdPoly Square(float x, float y, float z = 0.0f, int32_t material = 0)
{
    return Polygon({{x, y + 1, z}, {x + 1, y + 1, z}, {x + 1, y, z}, {x, y, z}}, material);
}

// Appends polygons to a group directly (no undo step) and refreshes its bounds.
inline void Fill(EdMap& map, int32_t group, std::initializer_list<EdPoly> polys)
{
    EdBrush& brush = *map.groups[group];
    for (const EdPoly& poly : polys)
        brush.polys.Add(poly);
    brush.ComputeBounds();
    brush.TouchPolys();                            // written outside an undo action
}

inline std::vector<EdPolyRef> SelectionOf(const EdMap& map)
{
    std::vector<EdPolyRef> refs;
    for (const auto& entry : map.selection)
        refs.push_back(entry.key);
    return refs;
}

}  // namespace EdMapTest

inline std::ostream& operator<<(std::ostream& out, const EdPolyRef& ref)
{
    return out << "(" << ref.group << ", " << ref.poly << ")";
}
