// Arbitrary bytes as a compiled map's navigation mesh (MapNavMesh::Read),
// then, when it was accepted, as the queries the game runs on it: the bytes
// after the record drive at most kNavQueries of the nearest-triangle
// searches, FindRoute (which funnels and refines its path), PickRandomPoint,
// Raycast, RefinePath and Funnel on their own, areas switched off and on,
// and the per-frame merge of the route cache. Points are raw floats or lie
// near a vertex of the mesh; random points start from the generator's first
// state, so that a run repeats. Every query must end; a route's path and its
// triangles must match and name triangles of the mesh. Nothing may be left
// allocated.
//
// Seeds: fuzz/seeds/NavMeshQueryFuzz.py writes small meshes followed by
// queries of every kind.
// fuzz-libraries: engine_runtime
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/NavRandomSource.h"
#include "engine/runtime/NavSystem.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int32_t kNavQueries = 16;
constexpr int32_t kNavFuzzPathPoints = 16;      // of RefinePath and Funnel called on their own

// The query bytes; missing bytes read as zero.
class NavQueryBytes {
public:
    NavQueryBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    float Float()
    {
        float v = 0.0f;
        if (size_ - at_ >= sizeof v) {
            memcpy(&v, data_ + at_, sizeof v);
            at_ += sizeof v;
        } else {
            at_ = size_;
        }
        return v;
    }
    // A triangle of the mesh, or -1 (also for counts past the mesh).
    int32_t Triangle(int32_t count)
    {
        const int32_t pick = int32_t(Byte()) - 1;
        return pick < count ? pick : -1;
    }
    // Raw floats, or a vertex of the mesh moved by up to two units.
    Geom::Vec3 Point(const MapNavMesh& mesh)
    {
        const uint8_t how = Byte();
        if ((how & 1) == 0 || mesh.vertices.IsEmpty()) {
            const float x = Float(), y = Float();
            return Geom::Vec3(x, y, Float());
        }
        const Geom::Vec3& vertex = mesh.vertices[(how >> 1) % mesh.vertices.count];
        const float dx = float(int8_t(Byte())) / 64.0f, dy = float(int8_t(Byte())) / 64.0f;
        return vertex + Geom::Vec3(dx, dy, float(int8_t(Byte())) / 64.0f);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

void CheckTriangle(int32_t triangle, int32_t count)
{
    FuzzCheck(triangle >= -1 && triangle < count);
}

void QueryRoute(NavSystem& nav, const MapNavMesh& mesh, NavQueryBytes& bytes)
{
    const Geom::Vec3 start = bytes.Point(mesh), goal = bytes.Point(mesh);
    const int32_t startTriangle = bytes.Triangle(mesh.triangles.count);
    const int32_t goalTriangle = bytes.Triangle(mesh.triangles.count);
    Array<Geom::Vec3> path;
    NavRouteDetails details;
    const bool found = nav.FindRoute(0, start, goal, path, startTriangle, goalTriangle, &details);
    FuzzCheck(found == (path.count >= 2));
    if (!found)
        return;
    FuzzCheck(details.pathTriangles.count == path.count);
    for (int32_t triangle : details.pathTriangles)
        CheckTriangle(triangle, mesh.triangles.count);
    for (int32_t triangle : details.corridor)
        FuzzCheck(triangle >= 0 && triangle < mesh.triangles.count);
}

// Points and their triangles as Funnel hands them to RefinePath.
void QueryRefine(NavSystem& nav, const MapNavMesh& mesh, NavQueryBytes& bytes)
{
    Array<Geom::Vec3> points;
    Array<int32_t> triangles;
    const int32_t count = bytes.Byte() % kNavFuzzPathPoints;
    for (int32_t i = 0; i < count; ++i) {
        points.Add(bytes.Point(mesh));
        triangles.Add(bytes.Triangle(mesh.triangles.count));
    }
    nav.RefinePath(0, points, triangles);
    FuzzCheck(points.count == triangles.count && points.count <= count);
}

void QueryFunnel(const MapNavMesh& mesh, NavQueryBytes& bytes)
{
    Array<NavPortal> portals;
    const int32_t count = bytes.Byte() % kNavFuzzPathPoints;
    for (int32_t i = 0; i < count; ++i) {
        NavPortal portal;
        portal.left = bytes.Point(mesh);
        portal.right = bytes.Point(mesh);
        portal.leftTriangle = bytes.Triangle(mesh.triangles.count);
        portal.rightTriangle = bytes.Triangle(mesh.triangles.count);
        portals.Add(portal);
    }
    Array<Geom::Vec3> points;
    Array<int32_t> triangles;
    NavSystem::Funnel(portals, points, triangles);
    FuzzCheck(points.count == triangles.count);
}

void RunNavQueries(MapFile& map, NavQueryBytes& bytes, std::vector<DeferredCall>& deferred)
{
    NavSystem nav;
    nav.SetMap(&map);
    MapNavMesh& mesh = map.navMeshes[0];
    for (int32_t query = 0; query < kNavQueries && !bytes.Empty(); ++query) {
        switch (bytes.Byte() % 9) {
        case 0:
            CheckTriangle(nav.FindNearestTriangleFast(0, bytes.Point(mesh)), mesh.triangles.count);
            break;
        case 1:
            CheckTriangle(nav.FindNearestTriangle(0, bytes.Point(mesh)), mesh.triangles.count);
            break;
        case 2:
            QueryRoute(nav, mesh, bytes);
            break;
        case 3: {
            const Geom::Vec3 centre = bytes.Point(mesh);
            const float radius = bytes.Float();
            nav.PickRandomPoint(0, centre, radius, bytes.Byte() & 1);
            break;
        }
        case 4: {
            const int32_t startTriangle = bytes.Triangle(mesh.triangles.count);
            const Geom::Vec3 from = bytes.Point(mesh), to = bytes.Point(mesh);
            const float maxFraction = bytes.Float();
            Geom::Vec3 wallNormal;
            nav.Raycast(0, startTriangle, Geom::Ray3(from, to - from), maxFraction, &wallNormal,
                        bytes.Triangle(mesh.triangles.count));
            break;
        }
        case 5:
            QueryRefine(nav, mesh, bytes);
            break;
        case 6:
            QueryFunnel(mesh, bytes);
            break;
        case 7: {
            const int32_t area = int32_t(bytes.Byte()) - 1;
            nav.SetAreaEnabled(area, bytes.Byte() & 1);
            break;
        }
        default: {
            // The frame's end: deferred clears, then the merge.
            std::vector<DeferredCall> calls;
            calls.swap(deferred);
            for (const DeferredCall& call : calls)
                call.Invoke();
            mesh.MergeWriteCache();
            break;
        }
        }
    }
}

void NavMeshQueries(const uint8_t* data, size_t size)
{
    MapFile map;
    if (!map.navMeshes.Resize(1))
        return;
    MemoryStream source = MemoryStream::FromBuffer(data, int32_t(size));
    if (!map.navMeshes[0].Read(source))
        return;
    const size_t read = size_t(source.Tell());
    NavRandomSource::Global().Restart();          // the same points on every run of an input
    NavQueryBytes bytes(data + read, size - read);
    std::vector<DeferredCall> deferred;
    PostDeferredCall.BindLambda([&deferred](const DeferredCall& call) { deferred.push_back(call); });
    RunNavQueries(map, bytes, deferred);
    PostDeferredCall.Reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Core::Init(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    FuzzTrapOnLeak([=] { NavMeshQueries(data, size); });
    return 0;
}
