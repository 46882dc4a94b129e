// Engine::Brush: shattering glass into shard actors, each showing a
// one-triangle model of its own.
#include <algorithm>
#include <cmath>

#include "core/containers/HashMap.h"
#include "core/random/Random.h"
#include "core/system/Log.h"
#include "core/system/Profiler.h"
#include "engine/model/ModelFile.h"
#include "engine/objects/ActorWorld.h"
#include "engine/objects/Brush.h"
#include "engine/objects/Model.h"
#include "engine/resources/map/MapFile.h"
#include "engine/resources/map/MapGroup.h"
#include "geom/Ray.h"

namespace Engine {

struct Brush::GlassShatter {
    // A triangle edge of a polygon, in the orientation first met, with the
    // number of the polygon's triangles that use it (1 on the outline).
    struct Edge {
        int32_t from = 0;
        int32_t to = 0;
        int32_t uses = 0;
    };

    Name shardClass;
    Geom::Vec3 hitPos;
    Geom::Vec3 hitDir;
    float size = 0.0f;
    int32_t shards = 0;
    bool capped = false;                              // a piece was left unbroken at kMaxGlassShards
    HashMap<uint64_t, Edge> edges;                    // keyed by the unordered pair; the current polygon's
};

namespace {

// The unordered pair of packed-vertex indices.
uint64_t EdgeKey(int32_t a, int32_t b)
{
    return (uint64_t(uint32_t(std::min(a, b))) << 32) | uint32_t(std::max(a, b));
}

// A line that meets no triangle takes the triangle of the nearest centroid at
// this barycentric point.
constexpr float kFallbackBarycentric = 0.34f;
constexpr float kImpactTolerance = 0.001f;            // barycentric slack of the impact test
constexpr float kNoCentroid = 1e37f;
constexpr float kPushFromImpact = 10.0f;              // shard push per unit of distance from the impact
// Below the splits that any shard size reaches within kMaxGlassShards: a
// size too small for the floats of the positions would split without end.
constexpr int32_t kMaxSplitDepth = 64;
// Shard models leave this margin around their triangle.
constexpr float kShardBoundsMargin = 1.0f / 1152.0f;
constexpr uint32_t kShardModelFlags = 3;

// Every component: op(x, y) of the two vertices' components.
template <typename Op>
Brush::GlassVertex Combine(const Brush::GlassVertex& x, const Brush::GlassVertex& y, Op op)
{
    return {op(x.position, y.position), op(x.normal, y.normal), op(x.tangent, y.tangent), op(x.uv, y.uv),
            op(x.lightmapUv, y.lightmapUv)};
}

// a + (b - a) t, every component.
Brush::GlassVertex Lerp(const Brush::GlassVertex& a, const Brush::GlassVertex& b, float t)
{
    return Combine(a, b, [t](const auto& p, const auto& q) { return p + (q - p) * t; });
}

// a + (b - a) u + (c - a) v, every component.
Brush::GlassVertex Barycentric(const Brush::GlassVertex& a, const Brush::GlassVertex& b, const Brush::GlassVertex& c,
                               float u, float v)
{
    const Brush::GlassVertex alongB = Lerp(a, b, u);
    const Brush::GlassVertex towardC = Combine(a, c, [v](const auto& p, const auto& q) { return (q - p) * v; });
    return Combine(alongB, towardC, [](const auto& p, const auto& q) { return p + q; });
}

// The array element at index, or zero for an index outside the array (-1 names none).
template <typename T>
T ElementOrZero(const Array<T>& values, int32_t index)
{
    return index >= 0 && index < values.count ? values[index] : T{};
}

// The generator of the split points: one for the process, seeded with 0.
Random& SplitGenerator()
{
    static Random generator = [] {
        Random seeded;
        seeded.Seed(0);
        return seeded;
    }();
    return generator;
}

}  // namespace

void Brush::ShatterGlass(Name shardClass, const Geom::Vec3& hitPos, const Geom::Vec3& hitDir, float shardSize)
{
    ProfileScope scope("Brush::ShatterGlass");
    if (!(shardSize > 0.0f) || !std::isfinite(shardSize))
        return;
    const MapGroup* record = FindRecord();
    if (!record)
        return;
    GlassShatter call;
    call.shardClass = shardClass;
    call.hitPos = hitPos;
    call.hitDir = hitDir;
    call.size = shardSize;
    const MapFile& map = *ActorWorld::Current()->GetLoadedMap();
    for (int32_t i = 0; i < record->polyCount; ++i)
        ShatterPolygon(call, map, record->firstPoly + i);
    if (call.capped)
        LogLine::Printf("Brush::ShatterGlass: stopped at %d shards", kMaxGlassShards);
}

void Brush::ShatterPolygon(GlassShatter& call, const MapFile& map, int32_t polygon)
{
    const MapPoly& poly = map.polys[polygon];
    if (poly.numTriangles == 0)
        return;
    const MapTriangle* triangles = &map.triangles[poly.firstTriangle];

    call.edges.Clear();
    for (int32_t t = 0; t < poly.numTriangles; ++t) {
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t from = triangles[t].vertices[k];
            const int32_t to = triangles[t].vertices[(k + 1) % 3];
            auto entry = call.edges.FindOrAdd(EdgeKey(from, to));
            if (!entry)
                return;
            GlassShatter::Edge& edge = entry.Value();
            if (edge.uses++ == 0) {
                edge.from = from;
                edge.to = to;
            }
        }
    }

    // The first triangle that the line meets, on either side of hitPos;
    // else the nearest by centroid.
    const Geom::Ray3 line(call.hitPos, call.hitDir);
    int32_t impactTriangle = -1;
    float u = kFallbackBarycentric;
    float v = kFallbackBarycentric;
    GlassVertex corners[3];
    for (int32_t t = 0; t < poly.numTriangles && impactTriangle < 0; ++t) {
        for (int32_t k = 0; k < 3; ++k)
            corners[k] = GetGlassVertex(map, triangles[t].vertices[k]);
        float hitU = 0.0f;
        float hitV = 0.0f;
        if (line.IntersectTriangle(corners[0].position, corners[1].position, corners[2].position, hitU, hitV,
                                   kImpactTolerance) != Geom::NoHit) {
            impactTriangle = t;
            u = hitU;
            v = hitV;
        }
    }
    if (impactTriangle < 0) {
        float nearest = kNoCentroid;
        for (int32_t t = 0; t < poly.numTriangles; ++t) {
            Geom::Vec3 centroid(0.0f, 0.0f, 0.0f);
            for (int32_t k = 0; k < 3; ++k)
                centroid += GetGlassVertex(map, triangles[t].vertices[k]).position;
            const float distance = (centroid / 3.0f - call.hitPos).LengthSq();
            if (distance < nearest) {
                nearest = distance;
                impactTriangle = t;
            }
        }
        if (impactTriangle < 0)
            return;
        for (int32_t k = 0; k < 3; ++k)
            corners[k] = GetGlassVertex(map, triangles[impactTriangle].vertices[k]);
    }
    const GlassVertex impact = Barycentric(corners[0], corners[1], corners[2], u, v);

    for (const auto& entry : call.edges) {
        if (entry.value.uses != 1)
            continue;
        EmitGlassTri(call, polygon, poly.lightmapPage, GetGlassVertex(map, entry.value.from),
                     GetGlassVertex(map, entry.value.to), impact, impact, 0);
    }
}

Brush::GlassVertex Brush::GetGlassVertex(const MapFile& map, int32_t packedVertex) const
{
    const MapPackedVertex& packed = map.packedVertices[packedVertex];
    return {LocalToWorld(map.positions[packed.position]), ElementOrZero(map.normals, packed.normal),
            ElementOrZero(map.tangents, packed.tangent), ElementOrZero(map.uvs, packed.uv),
            ElementOrZero(map.uvs, packed.lightmapUv)};
}

void Brush::EmitGlassTri(GlassShatter& call, int32_t polygon, int32_t lightmapPage, const GlassVertex& a,
                         const GlassVertex& b, const GlassVertex& c, const GlassVertex& impact, int32_t depth)
{
    ProfileScope scope("Brush::EmitGlassTri");
    if (call.shards >= kMaxGlassShards) {
        call.capped = true;
        return;
    }
    const Geom::Vec3 centroid = (a.position + b.position + c.position) / 3.0f;
    const Geom::Vec3 push = call.hitDir + (centroid - impact.position) * kPushFromImpact;
    const float fromImpact = (impact.position - centroid).Length();
    // Shards are at least a tenth of the size near the impact, the full size
    // from a third of a unit on.
    const float threshold = call.size * std::min(1.0f, std::max(0.1f, 3.0f * fromImpact));

    const GlassVertex* corners[3] = {&a, &b, &c};
    float longest = threshold;
    int32_t edge = -1;
    for (int32_t k = 0; k < 3; ++k) {
        const float length = (corners[(k + 1) % 3]->position - corners[k]->position).Length();
        if (length > longest) {
            longest = length;
            edge = k;
        }
    }
    if (edge >= 0 && depth < kMaxSplitDepth) {
        const float s = 0.25f + 0.5f * (float(SplitGenerator().Next()) / 4294967296.0f);
        const GlassVertex& start = *corners[edge];
        const GlassVertex& next = *corners[(edge + 1) % 3];
        const GlassVertex& opposite = *corners[(edge + 2) % 3];
        const GlassVertex split = Lerp(start, next, s);
        EmitGlassTri(call, polygon, lightmapPage, split, next, opposite, impact, depth + 1);
        EmitGlassTri(call, polygon, lightmapPage, opposite, start, split, impact, depth + 1);
        return;
    }

    Core::Object* object = package ? package->CreateObject(call.shardClass, false) : nullptr;
    if (!object)
        return;
    if (!object->IsA(Actor::StaticClass())) {
        // Taken out of the package as well, so that nothing is left behind.
        object->Destroy();
        return;
    }
    ++call.shards;
    auto* shard = static_cast<Actor*>(object);
    shard->origin = centroid;
    const float k = std::min(1.0f, std::max(0.1f, (1.0f - fromImpact * fromImpact) * 0.5f));
    shard->velocity = push * k;
    if (shard->IsA(PhysActor::StaticClass())) {
        auto* physActor = static_cast<PhysActor*>(shard);
        physActor->movement.origin = centroid;
        physActor->movement.prevOrigin = centroid;
    }
    shard->CallLoaded(false);
    shard->renderInfo.lightmapIndex = lightmapPage;
    shard->renderInfo.lightmapOffset = Geom::Vec4(0.0f, 0.0f, 1.0f, 1.0f);
    Model* model = BuildTriangleMesh(*ActorWorld::Current()->GetLoadedMap(), polygon, a, b, c, shard->origin);
    if (!model)
        return;
    shard->renderInfo.model = model;
    shard->SyncModel();
}

Model* Brush::BuildTriangleMesh(const MapFile& map, int32_t polygon, const GlassVertex& a, const GlassVertex& b,
                                const GlassVertex& c, const Geom::Vec3& origin)
{
    ProfileScope scope("Brush::BuildTriangleMesh");
    const MapPoly& poly = map.polys[polygon];
    const GlassVertex* corners[3] = {&a, &b, &c};
    auto* model = static_cast<Model*>(package->CreateObject(Model::StaticClass()->className, false));
    if (!model)
        return nullptr;
    ActorWorld* world = ActorWorld::Current();
    {
        ProfileScope fileScope("Brush::BuildTriangleMesh [modelFile]");
        model->model = Ref<ModelFile>(new ModelFile);
        ModelFile& file = *model->model;
        file.lightmapCallback = world->GetModelLightmapCallback();
        file.header.flags = kShardModelFlags;
        file.materials.Add(ModelMaterial{map.strings[poly.materialIndex], uint64_t(poly.flags2) << 32 | poly.flags});
        for (const GlassVertex* corner : corners) {
            const Geom::Vec3 position = corner->position - origin;
            file.header.bounds.AddPoint(position);
            file.vertices.Add(
                MakeStaticModelVertex(position, corner->uv, corner->normal, corner->tangent, corner->lightmapUv));
        }
        file.triangles.Add(ModelTriangle{{0, 1, 2}, 0});
        file.submeshes.Add(ModelSubmesh{0, 0, 1, -1});
        file.submeshGroups.Add(ModelSubmeshGroup{0, 1});
        file.rangeRecords.Add(ModelRangeRecord{0, 0, 1e37f});
        file.SetName("*glass_shard");
        world->CreateModelRenderData(file);
    }
    model->model->header.bounds.Inflate(kShardBoundsMargin);
    model->origin = origin;
    model->renderInfo.localBox = model->model->header.bounds;
    model->UpdateRenderTransform();
    return model;
}

}  // namespace Engine
