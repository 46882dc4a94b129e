#pragma once
// The map trace tests' world, built in code with the compiled map's builder
// operations and real kd-trees (leaves of 8 for the render tree and 16 for
// the collision tree, as the map export builds them):
//
//   group 0   a 48 x 48 terrain of bumps (one poly per cell) inside four
//             walls 8 high, a ramp, four stairs, a PF_LADDER wall at x = 40,
//             a wedge of two walls at 60 degrees, and three
//             upright quads rays or sweeps pass through (PF_NO_COLLIDE,
//             PF_PORTAL, a second flag word with PF_NO_VIS_RAYCAST)
//   group 1   a cube of half size 1.5 around its origin, driven by an
//             Engine::Brush
//   models    "crate", a static cube of half size 1, placed twice
//
// Everything a test adds (actors, models) goes into the map's "*map" heap;
// the actor tree is built from the actors' boxes by BuildActorTree.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/system/Log.h"
#include "engine/editor/PolyFlags.h"
#include "engine/model/ModelDefs.h"
#include "engine/objects/Brush.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "engine/objects/tests/NullDelegateHooks.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/MapTrace.h"
#include "engine/runtime/tests/TraceMapWriter.h"

namespace TraceTest {

inline constexpr int32_t kTerrainCells = 48;
inline constexpr float kWallHeight = 8.0f;
inline constexpr float kBrushHalfSize = 1.5f;
// The query capsule of the tests: r 0.4, h 0.5.
inline const Geom::Box3 kQueryBox(Geom::Vec3(-0.4f, -0.4f, -0.9f), Geom::Vec3(0.4f, 0.4f, 0.9f));
inline constexpr uint32_t kAllShapes = kTraceWorld | kTraceBrushes | kTraceCapsules;
inline constexpr Geom::Vec3 kWedgeApex{44.0f, 40.0f, 0.0f};

inline float TerrainHeight(float x, float y)
{
    return 0.5f * std::sin(x * 0.3f) * std::cos(y * 0.25f);
}

inline void BuildWorldGroup(MapFile& map)
{
    GroupWriter writer(map);
    const float size = float(kTerrainCells);
    for (int32_t y = 0; y < kTerrainCells; ++y)
        for (int32_t x = 0; x < kTerrainCells; ++x) {
            auto at = [](int32_t px, int32_t py) {
                return Geom::Vec3(float(px), float(py), TerrainHeight(float(px), float(py)));
            };
            writer.AddPolygon({at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)});
        }
    // Walls, facing in.
    writer.AddPolygon({{0, 0, -1}, {0, size, -1}, {0, size, kWallHeight}, {0, 0, kWallHeight}});
    writer.AddPolygon({{size, 0, -1}, {size, 0, kWallHeight}, {size, size, kWallHeight}, {size, size, -1}});
    writer.AddPolygon({{0, 0, -1}, {0, 0, kWallHeight}, {size, 0, kWallHeight}, {size, 0, -1}});
    writer.AddPolygon({{0, size, -1}, {size, size, -1}, {size, size, kWallHeight}, {0, size, kWallHeight}});
    // A ramp and four stairs.
    writer.AddPolygon({{10, 10, 0}, {20, 10, 5}, {20, 14, 5}, {10, 14, 0}});
    for (int32_t step = 0; step < 4; ++step)
        AddBoxFaces(writer, Geom::Vec3(4.0f + step, 30.0f, -0.5f), Geom::Vec3(5.0f + step, 34.0f, 0.5f * (step + 1)));
    // The ladder wall, and the quads that let things through.
    writer.AddPolygon({{40, 20, 0}, {40, 24, 0}, {40, 24, 8}, {40, 20, 8}}, uint32_t(PF_LADDER));
    writer.AddPolygon({{25, 5, 0}, {25, 9, 0}, {25, 9, 4}, {25, 5, 4}}, uint32_t(PF_NO_COLLIDE));
    writer.AddPolygon({{27, 5, 0}, {27, 9, 0}, {27, 9, 4}, {27, 5, 4}}, uint32_t(PF_PORTAL));
    writer.AddPolygon({{29, 5, 0}, {29, 9, 0}, {29, 9, 4}, {29, 5, 4}}, 0, uint32_t(PF_NO_VIS_RAYCAST >> 32));
    // A wedge of two walls meeting at 60 degrees at kWedgeApex, open towards -x.
    const Geom::Vec3 arms[2] = {{-3.4641f, 2.0f, 0.0f}, {-3.4641f, -2.0f, 0.0f}};
    const Geom::Vec3 low = kWedgeApex - Geom::Vec3(0, 0, kWedgeApex.z + 1.0f);
    const Geom::Vec3 high = Geom::Vec3(kWedgeApex.x, kWedgeApex.y, kWallHeight);
    writer.AddPolygon({low, low + arms[0], high + arms[0], high});
    writer.AddPolygon({low, high, high + arms[1], low + arms[1]});
    writer.Finish(0, Geom::Vec3(0, 0, 0));
}

inline void BuildBrushGroup(MapFile& map)
{
    const int32_t firstPoly = map.polys.count;
    GroupWriter writer(map);
    const float h = kBrushHalfSize;
    AddBoxFaces(writer, Geom::Vec3(-h, -h, -h), Geom::Vec3(h, h, h), uint32_t(PF_USABLE));
    writer.Finish(firstPoly, Geom::Vec3(0, 0, 0));
}

// A static cube of half size 1 with its trees and collision cache.
inline Ref<ModelFile> MakeCrateModel()
{
    Ref<ModelFile> model(new ModelFile);
    model->header.flags = kModelFlagStatic;
    for (int32_t k = 0; k < 8; ++k) {
        ModelVertex vertex;
        vertex.position[0] = (k & 1) ? 1.0f : -1.0f;
        vertex.position[1] = (k & 2) ? 1.0f : -1.0f;
        vertex.position[2] = (k & 4) ? 1.0f : -1.0f;
        model->vertices.Add(vertex);
    }
    const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
    for (const auto& face : faces) {
        model->triangles.Add(ModelTriangle{{face[0], face[1], face[2]}, 0});
        model->triangles.Add(ModelTriangle{{face[0], face[2], face[3]}, 0});
    }
    ModelMaterial material;
    material.name = String("crate");
    material.flags = PF_USABLE;
    model->materials.Add(material);
    ModelSubmesh submesh;
    submesh.triangleCount = uint32_t(model->triangles.count);
    model->submeshes.Add(submesh);
    model->BuildTrees(0);
    model->RebuildCollisionCache();
    return model;
}

struct StaticPlacement {
    Geom::Vec3 origin;
    Geom::Vec3 angles;
    float scale;
};

// Engine and map set up; the world and brush groups built; the trace not yet set up.
class TraceWorldTest : public EngineClassesTest {
protected:
    void SetUp() override
    {
        EngineClassesTest::SetUp();
        logCallback_.BindMethod(this, &TraceWorldTest::KeepLine);
        Log::Get()->AddCallback(logCallback_);
        map = new MapFile;
        modelDefs = new ModelDefs;
        trace = new MapTrace;
        map->objectHook.BindFunction(&NullDelegateHooks::Install);
        map->CreateObjectHeaps();
        BuildWorldGroup(*map);
        BuildBrushGroup(*map);
        map->FinishVertexBuffer();
        trace->SetMap(map);
        trace->SetModelDefs(modelDefs);
    }
    void TearDown() override
    {
        delete trace;
        crate.Reset();
        delete modelDefs;
        delete map;
        Log::Get()->RemoveCallback(logCallback_);
        EngineClassesTest::TearDown();
    }

    template <typename T>
    T* Make(const char* className)
    {
        return static_cast<T*>(map->mapHeap->CreateObject(Name(className), false));
    }

    Engine::PhysActor* AddCapsule(const Geom::Vec3& origin, float radius, float height, bool trigger = false)
    {
        auto* actor = Make<Engine::PhysActor>("Engine::PhysActor");
        actor->collision.shape = trigger ? Engine::PhysActor::CS_CAPSULE_TRIGGER : Engine::PhysActor::CS_CAPSULE;
        actor->collision.radius = radius;
        actor->collision.height = height;
        actor->movement.origin = actor->movement.prevOrigin = origin;
        actors.push_back(actor);
        return actor;
    }

    Engine::Brush* AddBrush(const Geom::Vec3& origin, const Geom::Vec3& angles)
    {
        auto* brush = Make<Engine::Brush>("Engine::Brush");
        brush->collision.shape = Engine::PhysActor::CS_BRUSH;
        brush->mapBrush = 1;
        brush->movement.origin = brush->movement.prevOrigin = origin;
        brush->movement.angles = brush->movement.prevAngles = angles;
        actors.push_back(brush);
        return brush;
    }

    void AddCrateDefinition()
    {
        ModelDef* def = modelDefs->AddDefinition(String("crate"));
        crate = MakeCrateModel();
        def->model = crate;
    }

    Engine::Actor* PlaceCrate(const StaticPlacement& placement)
    {
        auto* actor = Make<Engine::Actor>("Engine::Actor");
        actor->renderInfo.modelName = String("crate");
        actor->origin = placement.origin;
        actor->angles = placement.angles;
        actor->scale = placement.scale;
        return actor;
    }

    // The actor tree over every actor added, each under a box that holds it.
    void BuildActorTree(MapTrace::ActorTree& tree, const std::vector<Engine::PhysActor*>& members)
    {
        tree.Clear();
        for (Engine::PhysActor* actor : members) {
            const float reach = actor->collision.shape == Engine::PhysActor::CS_BRUSH
                                    ? kBrushHalfSize * 1.7321f
                                    : std::max(actor->collision.radius, actor->collision.height);
            const Geom::Vec3 origin = actor->movement.origin;
            tree.Add(Geom::Box3(origin - Geom::Vec3(reach, reach, reach), origin + Geom::Vec3(reach, reach, reach)),
                     actor);
        }
        tree.Build(2);
    }
    void BuildActorTree() { BuildActorTree(trace->actorTree, actors); }

    std::vector<std::string> Lines() const { return lines_; }

    MapFile* map = nullptr;
    ModelDefs* modelDefs = nullptr;
    Ref<ModelFile> crate;
    MapTrace* trace = nullptr;
    std::vector<Engine::PhysActor*> actors;

private:
    void KeepLine(const String& line) { lines_.emplace_back(line.CStr()); }

    LogCallback logCallback_;
    std::vector<std::string> lines_;
};

}  // namespace TraceTest
