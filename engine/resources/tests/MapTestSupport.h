#pragma once
// What the compiled-map tests share: the modules started as the converter
// starts them, the log lines captured, a small map with every section filled,
// and streams that cannot tell their size or refuse a write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/object/Package.h"
#include "core/reflect/ClassDesc.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "engine/objects/Brush.h"
#include "engine/objects/EngineClasses.h"
#include "engine/objects/Light.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/Mover.h"
#include "engine/objects/tests/NullDelegateHooks.h"
#include "engine/resources/map/MapFile.h"
#include "geom/Geom.h"
#include "image/Image.h"

using MapBytes = std::vector<uint8_t>;

// Modules up, log lines kept (from any thread) while a test runs.
class MapFileTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        Geom::Init();
        Image::Init();
        InitEngineClasses();
        callback_.BindMethod(this, &MapFileTestBase::KeepLine);
        Log::Get()->AddCallback(callback_);
    }
    void TearDown() override
    {
        Log::Get()->RemoveCallback(callback_);
        ShutdownEngineClasses();
        Image::Shutdown();
        Geom::Shutdown();
        Core::Shutdown();
    }

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(linesMutex_);
        return lines_;
    }
    void ClearLines()
    {
        std::lock_guard<std::mutex> lock(linesMutex_);
        lines_.clear();
    }
    // The captured lines that start with prefix, in order.
    std::vector<std::string> LinesStartingWith(const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& line : Lines())
            if (line.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line);
        return found;
    }

private:
    void KeepLine(const String& line)
    {
        std::lock_guard<std::mutex> lock(linesMutex_);
        lines_.emplace_back(line.CStr());
    }

    LogCallback callback_;
    std::mutex linesMutex_;
    std::vector<std::string> lines_;
};

namespace MapTest {

// Reads the given bytes; cannot seek, so it cannot tell its size (as an inflater cannot).
class UnsizedStream : public Stream {
public:
    explicit UnsizedStream(const MapBytes& bytes) : bytes_(bytes) {}
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        transferred = std::min(size, int32_t(bytes_.size()) - position_);
        if (transferred > 0)
            std::memcpy(buffer, bytes_.data() + position_, size_t(transferred));
        position_ += transferred;
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapRead; }

private:
    const MapBytes& bytes_;
    int32_t position_ = 0;
};

// Takes at most limit bytes; a write beyond moves what still fits and reports it.
class LimitedStream : public Stream {
public:
    explicit LimitedStream(int64_t limit) : limit_(limit) {}
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override
    {
        transferred = int32_t(std::min<int64_t>(size, limit_ - int64_t(bytes.size())));
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + transferred);
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapWrite; }

    MapBytes bytes;

private:
    int64_t limit_;
};

inline MapBytes SaveMap(MapFile& map, bool compress)
{
    MemoryStream out;
    EXPECT_TRUE(map.Save(out, compress));
    return MapBytes(out.GetData(), out.GetData() + out.GetSize());
}

// The engine classes hold script delegates: their heaps load through these hooks.
inline void BindNullHooks(MapFile& map)
{
    map.objectHook.BindFunction(&NullDelegateHooks::Install);
}

inline bool LoadMap(MapFile& map, const MapBytes& bytes, bool skipLightmaps = false, bool async = false)
{
    BindNullHooks(map);
    MemoryStream in = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    return map.Load(in, skipLightmaps, async);
}

inline bool LoadMapUnsized(MapFile& map, const MapBytes& bytes)
{
    BindNullHooks(map);
    UnsizedStream in(bytes);
    return map.Load(in, false, false);
}

template <typename T>
Core::Object* AddObject(Core::Package& heap)
{
    return heap.CreateObject(T::StaticClass()->className, false);
}

// The objects of the small map's heaps, in this order: a light, a CSG_ADD
// brush of group 1, a brush of group 1, a mover of group 2, a map info.
inline void FillHeap(Core::Package& heap)
{
    AddObject<Engine::Light>(heap);
    auto* csg = static_cast<Engine::Brush*>(AddObject<Engine::Brush>(heap));
    csg->csgType = Engine::Brush::CSG_ADD;
    csg->mapBrush = 1;
    static_cast<Engine::Brush*>(AddObject<Engine::Brush>(heap))->mapBrush = 1;
    static_cast<Engine::Brush*>(AddObject<Engine::Mover>(heap))->mapBrush = 2;
    AddObject<Engine::MapInfo>(heap);
}

inline KdTree3<int32_t>::Node KdNode(float split, int32_t axis, int32_t below, int32_t above)
{
    return KdTree3<int32_t>::Node{split, axis, below, above};
}

// A tree over two triangles: split on x into two leaves, or one leaf.
inline void FillTree(KdTree3<int32_t>& tree, int32_t firstTriangle, bool split)
{
    tree.Clear();
    const Geom::Box3 boxes[2] = {Geom::Box3(Geom::Vec3(0, 0, 0), Geom::Vec3(16, 16, 0)),
                                 Geom::Box3(Geom::Vec3(0, 0, 0), Geom::Vec3(16, 16, 0.5f))};
    for (int32_t i = 0; i < 2; ++i) {
        tree.AddElement(boxes[i], firstTriangle + i);
        tree.bounds.AddBox(tree.elementBoxes[i]);
    }
    if (split) {
        tree.nodes.Add(KdNode(8.0f, 0, -2, -3));
        tree.leafs.Add({0, 1});
        tree.leafs.Add({1, 1});
    } else {
        tree.nodes.Add(KdNode(0.0f, 0, -2, -2));
        tree.leafs.Add({0, 2});
    }
    tree.leafElements.Add(0);
    tree.leafElements.Add(1);
}

inline MapNavMesh NavMesh(bool square)
{
    MapNavMesh mesh;
    mesh.agentRadius = square ? 0.5f : 1.0f;
    mesh.agentHeight = 2.0f;
    mesh.gridBounds = Geom::Box3(Geom::Vec3(0, 0, 0), Geom::Vec3(64, 64, 8));
    mesh.tileSize = 16;
    mesh.vertices.Add(Geom::Vec3(0, 0, 0));
    mesh.vertices.Add(Geom::Vec3(4, 0, 0));
    mesh.vertices.Add(Geom::Vec3(4, 4, 0));
    if (square) {
        mesh.vertices.Add(Geom::Vec3(0, 4, 0));
        // Edge k runs from vertex k to k + 1: the diagonal is edge 2 of the first, edge 0 of the second.
        mesh.triangles.Add(MapNavTriangle{{0, 1, 2}, {-1, -1, 1}, 0, 0});
        mesh.triangles.Add(MapNavTriangle{{0, 2, 3}, {0, -1, -1}, 0, 0});
        mesh.runs.Add(MapNavTriangleRun{0, 2, 1.0f, 0});
    } else {
        mesh.triangles.Add(MapNavTriangle{{0, 1, 2}, {-1, -1, -1}, 0, 0});
    }
    mesh.regions.Add(MapNavRegion{7, {1, 2, 3}});
    return mesh;
}

inline void FillRandom(void* bytes, size_t size, std::mt19937& random)
{
    auto* out = static_cast<uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i)
        out[i] = uint8_t(random());
}

// Three groups (the world, a brush, a mover) of one quad each in buffers of
// 4 vertices, a BSP of three nodes and two leafs with PVS runs, two 16 x 16
// pages of two layers with four cells, five cell lights of two lights, two
// nav meshes, both heaps filled (FillHeap) and two strings.
inline void BuildSmallMap(MapFile& map)
{
    std::mt19937 random(51);
    BindNullHooks(map);
    map.CreateObjectHeaps();
    FillHeap(*map.mapHeap);
    FillHeap(*map.metaHeap);

    const Geom::Vec3 quads[3][4] = {
        {{0, 0, 0}, {16, 0, 0}, {16, 16, 0}, {0, 16, 0}},
        {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}},
        {{0, 1, 0}, {4, 1, 0}, {4, 1, 4}, {0, 1, 4}},
    };
    for (const auto& quad : quads)
        for (const Geom::Vec3& p : quad)
            map.positions.Add(p);
    map.normals.Add(Geom::Vec3(0, 0, 1));
    map.normals.Add(Geom::Vec3(0, -1, 0));
    map.tangents.Add(Geom::Vec4(1, 0, 0, 1));
    const Geom::Vec2 uvs[8] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}};
    for (const Geom::Vec2& uv : uvs)
        map.uvs.Add(uv);
    map.planes.Add(Geom::Plane3(Geom::Vec3(0, 0, 1), 0));
    map.planes.Add(Geom::Plane3(Geom::Vec3(0, -1, 0), 0));
    map.planes.Add(Geom::Plane3(Geom::Vec3(0, -1, 0), 1));

    const Geom::Vec3 origins[3] = {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}};
    for (int32_t g = 0; g < 3; ++g) {
        const int32_t base = 4 * g;
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t lightmapUv = g == 0 ? k : g == 1 ? 4 + k : -1;
            map.packedVertices.Add(MapPackedVertex{base + k, g == 0 ? 0 : 1, g == 2 ? -1 : 0, k, lightmapUv,
                                                   0xFF000000u, -1, 0});
        }
        map.vertexBufferSizes.Add(4);
        map.triangles.Add(MapTriangle{{base, base + 1, base + 2}, g, g == 0 ? 0 : 1});
        map.triangles.Add(MapTriangle{{base, base + 2, base + 3}, g, g == 2 ? -1 : g});
        Geom::Box3 bounds;
        for (const Geom::Vec3& p : quads[g])
            bounds.AddPoint(p);
        map.polys.Add(MapPoly{2 * g, g, 2, uint16_t(g % 2), int16_t(g == 2 ? -1 : g), uint16_t(g), 0x2u,
                              g == 1 ? 0x100u : 0u, bounds});
        MapGroup& group = map.groups[map.groups.Add(MapGroup())];
        group.firstPoly = g;
        group.polyCount = 1;
        group.bounds = bounds;
        group.origin = origins[g];
        if (g == 1)
            group.pointPairs.Add(MapPointPair{Geom::Vec3(1, 2, 3), Geom::Vec3(4, 5, 6)});
        FillTree(group.renderTree, 2 * g, g == 0);
        FillTree(group.collisionTree, 2 * g, false);
    }

    // indices: portal winding 0-3, leaf polys 4 and 5, zone ids 6, cell
    // light lists 7-11, light lists 12-16.
    for (uint32_t index : {0u, 1u, 2u, 3u, 0u, 0u, 0u, 0u, 1u, 2u, 3u, 4u, 0u, 2u, 3u, 1u, 4u})
        map.indices.Add(index);
    map.bspNodes.Add(MapBspNode{-1, 1, 2, -1, 0});
    map.bspNodes.Add(MapBspNode{0, -1, -1, 0, 0});
    map.bspNodes.Add(MapBspNode{0, -1, -1, 1, 0});
    map.portals.Add(MapPortal{0, 4, 0, 0, Geom::Box3(Geom::Vec3(0, 0, 0), Geom::Vec3(16, 16, 0))});
    map.visPortals.Add(MapVisPortal{0, 0, 1, 0, 0, 1});
    map.visPortals.Add(MapVisPortal{0, 1, 0, 1, 2, 3});
    for (uint8_t byte : {0x03, 0x00, 0x02, 0x00, 0x00})
        map.pvsData.Add(byte);
    const Geom::Box3 leafBounds[2] = {Geom::Box3(Geom::Vec3(0, 0, -8), Geom::Vec3(16, 16, 0)),
                                      Geom::Box3(Geom::Vec3(0, 0, 0), Geom::Vec3(16, 16, 8))};
    map.leafs.Add(MapLeaf{0, 0, 1, 4, 0, 0, 2, 0, 0, leafBounds[0], 4, 1});
    map.leafs.Add(MapLeaf{0, 1, 1, 5, 0, 2, 3, 0, 0, leafBounds[1], 5, 1});
    map.zonePortals.Add(MapZonePortal{0, 0, 0, 1, 2, {0, 0}});
    map.zones.Add(MapZone{6, 1, 0, 2});

    for (int32_t p = 0; p < 2; ++p) {
        MapLightmapPage& page = map.lightmapPages[map.lightmapPages.Add(MapLightmapPage())];
        page.width = 16;
        page.height = 16;
        page.kind = kMapLightmapPageStored;
        page.offset = 2048 * p;
        page.layer0Size = 1024;
        page.layer1Size = 1024;
    }
    map.lightmapData.SetCount(4096);
    FillRandom(map.lightmapData.items, 4096, random);
    map.lightmapSizeRaw = map.lightmapSizeStored = 4096;
    const int32_t cells[4][4] = {{0, 0, 7, 2}, {0, 3, 9, 1}, {1, 1, 10, 1}, {1, 2, 11, 1}};
    for (const auto& c : cells) {
        MapLightmapCell& cell = map.lightmapCells[map.lightmapCells.Add(MapLightmapCell())];
        cell.page = c[0];
        cell.index = c[1];
        cell.firstLight = c[2];
        cell.lightCount = c[3];
    }
    const int32_t cellLights[5][2] = {{0, 0}, {0, 1}, {1, 0}, {2, 0}, {3, 1}};
    for (const auto& c : cellLights) {
        MapCellLight& cellLight = map.cellLights[map.cellLights.Add(MapCellLight())];
        cellLight.cell = c[0];
        cellLight.light = c[1];
        FillRandom(cellLight.texels, sizeof(cellLight.texels), random);
    }
    map.lights.Add(MapLight{12, 3, 1.0f});
    map.lights.Add(MapLight{15, 2, 1.0f});

    map.navMeshes.Add(NavMesh(true));
    map.navMeshes.Add(NavMesh(false));
    map.strings.Add(String("Materials/stone"));
    map.strings.Add(String("Materials/wood"));
}

// Equal bytes of two arrays of plain records.
template <typename T>
bool SameRecords(const Array<T>& a, const Array<T>& b)
{
    return a.count == b.count && (a.count == 0 || std::memcmp(a.items, b.items, sizeof(T) * size_t(a.count)) == 0);
}

}  // namespace MapTest
