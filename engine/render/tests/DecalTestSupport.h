#pragma once
// What the decal tests share: a Runtime on a recording device that keeps
// the vertices each upload carried, a decal material it can bind, maps made
// by hand in the Runtime's own map (walls and triangles of the static world
// with their render tree) or loaded from the host's fixtures, and one
// collection and decal pass of a view, with its vertices.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/render/CommandBufferLayouts.h"
#include "app/render/ImmediateGeometry.h"
#include "core/io/File.h"
#include "core/reflect/ClassDesc.h"
#include "core/system/CVarTable.h"
#include "core/tests/TestFolder.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/MapInfo.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/tests/RendererTestSupport.h"
#include "engine/render/tests/VisibilityTestSupport.h"
#include "engine/resources/map/MapFile.h"
#include "geom/DVec3.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/host/FixtureMaps.h"
#include "engine/runtime/host/HostModules.h"

namespace DecalTestSupport {

inline constexpr const char* kDecalMaterial = "decal_test";
inline constexpr float kNoLifetime = -1.0f;         // a permanent decal
inline const Geom::Vec3 kRoomEye(0.0f, 0.0f, 128.0f);   // the centre of "room"

class VertexCapturingDevice : public StatsDevice {
public:
    // The dynamic vertex buffer is in the command buffer's 20-byte layout.
    bool SetVertexBufferData(const void* data, int32_t first, int32_t count) override
    {
        const auto* vertices = static_cast<const PosColorUvVertex*>(data);
        uploaded.insert(uploaded.end(), vertices, vertices + count);
        (void)first;
        return RecordingRenderDevice::SetVertexBufferData(data, first, count);
    }

    std::vector<PosColorUvVertex> uploaded;
};

class DecalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HostModules::Start(1);
        device = std::make_unique<VertexCapturingDevice>();
        commandBuffer = std::make_unique<CommandBufferPosColorUv>();
        runtime = Runtime::Create();
        ASSERT_NE(runtime, nullptr);
        {
            ContentDirectory content;
            runtime->Init(device.get(), commandBuffer.get(), nullptr, nullptr, nullptr);
        }
        mapRenderer = &runtime->renderer.mapRenderer;
        folder.Write("decal.mat", std::string("material ") + kDecalMaterial + " { blend alpha }\n");
        ASSERT_TRUE(runtime->renderer.materialCache.LoadFile(folder.Path("decal.mat")));
        GiveDecalMaterialAProgram();
    }
    // A map load releases the materials' device resources: the decal
    // material gets its program again after one.
    void GiveDecalMaterialAProgram()
    {
        Material* material = runtime->renderer.materialCache.FindMaterial(String(kDecalMaterial));
        ASSERT_NE(material, nullptr);
        material->programs[0] = Ref<RenderProgram>(device->CreateProgram());
        material->programs[0]->SetName(String("program:decal"));
        material->loaded = true;
    }
    void TearDown() override
    {
        if (runtime && ownInfo)
            runtime->mapFile.mapInfo = nullptr;
        ownInfo = Ref<Core::Object>();
        CVars::r_maxdecals.value = CVars::r_maxdecals.GetDefault();
        Runtime::Destroy();
        commandBuffer.reset();
        device.reset();
        HostModules::Stop();
    }

    MapFile& Map() { return runtime->mapFile; }
    Engine::MapInfo& Info() { return *runtime->mapFile.mapInfo; }

    // A fixture map loaded by the Runtime (its set-up sizes the ring by r_maxdecals).
    bool LoadFixture(const char* name)
    {
        const String path = folder.Path(std::string(name) + ".cmap");
        if (!FixtureMaps::Write(String(name), path))
            return false;
        ContentDirectory content(folder.Root().string());
        if (!runtime->LoadMap(path, false) || !runtime->mapFile.mapInfo)
            return false;
        GiveDecalMaterialAProgram();
        return true;
    }

    // Hand-made world geometry: triangles wound as given, one poly each
    // unless the wall adds two.
    int32_t AddPoint(const Geom::Vec3& point)
    {
        MapFile& map = Map();
        MapPackedVertex vertex{};
        vertex.position = map.positions.Add(point);
        vertex.normal = vertex.tangent = vertex.uv = vertex.lightmapUv = vertex.extra = -1;
        return map.packedVertices.Add(vertex);
    }
    int32_t AddPoly(const std::vector<std::array<Geom::Vec3, 3>>& triangles, uint64_t flags)
    {
        MapFile& map = Map();
        MapPoly poly{};
        poly.firstTriangle = map.triangles.count;
        poly.planeIndex = -1;
        poly.numTriangles = uint16_t(triangles.size());
        poly.lightmapPage = -1;
        poly.flags = uint32_t(flags);
        poly.flags2 = uint32_t(flags >> 32);
        const int32_t index = map.polys.Add(poly);
        for (const auto& corners : triangles) {
            MapTriangle triangle{{AddPoint(corners[0]), AddPoint(corners[1]), AddPoint(corners[2])}, index, -1};
            map.triangles.Add(triangle);
            for (const Geom::Vec3& corner : corners)
                map.polys[index].bounds.AddPoint(corner);
        }
        return index;
    }
    // A rectangle centre ± u ± v whose two triangles face along facing.
    int32_t AddWall(const Geom::Vec3& centre, const Geom::Vec3& u, const Geom::Vec3& v, const Geom::Vec3& facing,
                    uint64_t flags = 0)
    {
        Geom::Vec3 corners[4] = {centre - u - v, centre + u - v, centre + u + v, centre - u + v};
        if (Dot(Cross(corners[2] - corners[0], corners[1] - corners[0]), facing) < 0.0f)
            std::swap(corners[1], corners[3]);
        return AddPoly({{corners[0], corners[1], corners[2]}, {corners[0], corners[2], corners[3]}}, flags);
    }
    // The world group over every poly with its render tree, the poly
    // stamps sized, a map info of the test's own with a ring of ringSize.
    void FinishWorld(int32_t ringSize)
    {
        MapFile& map = Map();
        map.groups.Resize(1);
        MapGroup& world = map.groups[0];
        world.polyCount = map.polys.count;
        for (int32_t t = 0; t < map.triangles.count; ++t) {
            Geom::Box3 box;
            for (const int32_t vertex : map.triangles[t].vertices)
                box.AddPoint(map.positions[map.packedVertices[vertex].position]);
            world.renderTree.AddElement(box, t);
        }
        ASSERT_TRUE(world.renderTree.Build(4, false));
        ASSERT_TRUE(world.renderTree.SetQueryContextCount(JobSystem::Global()->GetThreadCount()));
        ownInfo = Ref<Core::Object>(ClassDesc::CreateInstance(Engine::MapInfo::StaticClass()));
        map.mapInfo = static_cast<Engine::MapInfo*>(ownInfo.Get());
        Info().decals.Resize(ringSize);
        mapRenderer->polyStamps.Resize(map.polys.count);
    }

    // The view from eye along +x on the GL basis, 64 x 48.
    static RenderView ViewFrom(const Geom::Vec3& eye, int32_t flags = 0)
    {
        return VisibilityTestSupport::MakeView(VisibilityTestSupport::LookingAlongX(eye), flags);
    }
    // Every poly stamped visible for the next collection.
    int32_t StampEveryPoly()
    {
        ++mapRenderer->frameStamp;
        mapRenderer->polyStamps.Fill(mapRenderer->frameStamp);
        return mapRenderer->frameStamp;
    }
    // One collection and decal pass of the view; the vertices drawn.
    std::vector<PosColorUvVertex> Draw(int32_t stamp, const RenderView& view)
    {
        mapRenderer->PrepareDecals(stamp, view);
        device->uploaded.clear();
        mapRenderer->RenderDecals(view);
        commandBuffer->Flush(true);
        device->TakeCalls();
        return device->uploaded;
    }

    std::unique_ptr<VertexCapturingDevice> device;
    std::unique_ptr<CommandBufferPosColorUv> commandBuffer;
    Runtime* runtime = nullptr;
    MapRenderer* mapRenderer = nullptr;
    Ref<Core::Object> ownInfo;
    TestFolder folder;
};

// The area of a planar polygon (its fan's cross products).
inline double PolygonArea(const std::vector<Geom::DVec3>& points)
{
    Geom::DVec3 sum(0.0, 0.0, 0.0);
    for (size_t i = 1; i + 1 < points.size(); ++i)
        sum += Cross(points[i] - points[0], points[i + 1] - points[0]);
    return 0.5 * std::sqrt(sum.LengthSq());
}

}  // namespace DecalTestSupport
