// Static models in the map trace: placing every static model actor of the
// map, the callbacks of the model files' trees, and the three sub-queries.
//
// A model file's callbacks are bound once, however many instances it has;
// they find the instance being queried in the calling thread's
// currentStaticModel slot, which each sub-query sets before it queries a
// model's tree. Sweeps and overlap tests walk the tree in model space (an
// oriented box around the capsule) and test the triangles in world space, so
// the capsule stays upright whatever the placement's rotation and scale.
#include "core/containers/HashSet.h"
#include "core/containers/StackArray.h"
#include "core/system/Log.h"
#include "core/system/Profiler.h"
#include "core/text/HashedName.h"
#include "core/threads/ThreadLocalBlock.h"
#include "engine/model/ModelDefs.h"
#include "engine/objects/Actor.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/MapTrace.h"
#include "engine/runtime/MapTraceInternal.h"

namespace {

// Without this margin a flat model lying along the world axes would get bounds of no thickness.
constexpr float kModelBoundsMargin = 0.05f;

// Valid only after SetCurrentInstance has run on the same thread, since the slot is followed
// without a null check.
const StaticModelInstance& CurrentInstance()
{
    return *static_cast<const StaticModelInstance*>(ThreadLocalBlock::Current().currentStaticModel);
}

// The slot holds a plain pointer into staticModels, so the array must not change while a query
// runs. The const_cast only fits the slot's type; CurrentInstance hands the instance back as
// const.
void SetCurrentInstance(const StaticModelInstance& instance)
{
    ThreadLocalBlock::Current().currentStaticModel = const_cast<StaticModelInstance*>(&instance);
}

// A hit on a model's triangle of these material flags.
void SetModelHit(TraceHit& hit, float t, uint64_t material, const Geom::Vec3& normal, const Geom::Vec3& point)
{
    hit.hit = true;
    hit.fraction = t;
    // A model hit has no map triangle. The -1 keeps callers from looking up map records with a
    // model's index, and the cleared actor and trigger leave nothing behind from an earlier hit.
    hit.triangle = -1;
    hit.actor.Reset();
    hit.trigger.Reset();
    hit.flags = uint32_t(material);
    hit.flags2 = uint32_t(material >> 32);
    hit.normal = normal;
    hit.point = point;
}

Geom::Vec3 VertexPosition(const ModelFile& model, uint32_t vertex)
{
    const float* p = model.vertices[int32_t(vertex)].position;
    return Geom::Vec3(p[0], p[1], p[2]);
}

// The collision triangle's corners in world space, or false when it does not collide.
bool WorldCorners(const StaticModelInstance& instance, const TraceTriangle& triangle, Geom::Vec3* corners)
{
    if (triangle.flags & kTraceNotCollidable)
        return false;
    // Done anew for each test, because the corners are stored once per model file while each
    // instance has its own placement.
    for (int32_t k = 0; k < 3; ++k)
        corners[k] = instance.modelToWorld.TransformPoint(instance.model->collisionPositions[triangle.corners[k]]);
    return true;
}

// The instance made the thread's current one, and the model-space box of a
// world-axis capsule box of these half extents.
Geom::OrientedBox3 EnterModelSpace(const StaticModelInstance& instance, const Geom::Vec3& halfExtents)
{
    SetCurrentInstance(instance);
    Geom::OrientedBox3 box;
    box.center = Geom::Vec3(0.0f, 0.0f, 0.0f);
    box.size = halfExtents;
    // These are the world axes seen from the model, and they are not normalised here. For a
    // placement of scale 2 with an identity root transform their length is 0.5, so a half extent
    // of 16 world units spans 8 model units.
    box.axes = instance.worldToModel.ToMat3();
    return box;
}

// A triangle whose material index lies outside the table counts as having no flags; comparing
// unsigned values needs just one bound.
uint64_t MaterialFlags(const ModelFile& model, int32_t triangle)
{
    const uint32_t material = model.triangles[triangle].material;
    return material < uint32_t(model.materials.count) ? model.materials[int32_t(material)].flags : 0;
}

}  // namespace

// Expects staticModels and both static trees to be empty, as Setup leaves them, because each
// placed actor is appended. Without a map heap or model definitions no model is placed.
void MapTrace::SetupStaticModels()
{
    ProfileScope profile("MapTrace::SetupStaticModels");
    if (!map || !map->mapHeap || !modelDefs)
        return;
    HashSet<ModelFile*> boundModels;
    for (Core::Object* object : map->mapHeap->children) {
        if (!object || !object->IsA(Engine::Actor::StaticClass()))
            continue;
        Engine::Actor& actor = *static_cast<Engine::Actor*>(object);
        if (!PlaceStaticModel(actor))
            continue;
        // PlaceStaticModel returns true only after appending, so the last instance is the one for
        // this actor.
        ModelFile* model = staticModels.Last().model;
        if (!boundModels.Contains(model)) {
            boundModels.Add(model);
            BindModelCallbacks(*model);
        }
    }
    // The bounds were added one at a time during the walk; the trees are built once, when all of
    // them are known.
    staticRayTree.Build(2);
    staticCollisionTree.Build(2);
    LogLine::Printf("found %d static models", staticModels.count);
}

// Appends the instance of the actor's model when it is static with a tree.
bool MapTrace::PlaceStaticModel(Engine::Actor& actor)
{
    const String& name = actor.renderInfo.modelName;
    if (name.IsEmpty())
        return false;
    HashedName key(name.CStr(), name.Length());
    if (!modelDefs->LoadModel(key, false))
        return false;
    const ModelDef* def = modelDefs->Find(key);
    ModelFile* model = def ? def->model.Get() : nullptr;
    if (!model || !model->IsStatic())
        return false;
    StaticModelInstance instance;
    instance.model = model;
    instance.scale = actor.scale;
    // The two trees are independent: a model with only a ray tree stops rays but not capsules, and
    // one with only a collision tree does the reverse. A model with neither is not kept.
    instance.hasRayTree = !model->rayTree.elementIds.IsEmpty();
    instance.hasCollisionTree = !model->collisionTree.elementIds.IsEmpty();
    if (!instance.hasRayTree && !instance.hasCollisionTree)
        return false;
    Geom::Mat4 placement = Geom::Mat4::FromMat3(
        Geom::Mat3::FromAngles(actor.angles.x, actor.angles.y, actor.angles.z).Scaled(actor.scale));
    placement.SetTranslation(actor.origin);
    // Both directions are stored, because each query carries its ray or position into model space
    // and the capsule callbacks carry it back to the world.
    instance.modelToWorld = model->header.rootTransform * placement;
    instance.worldToModel = instance.modelToWorld.Inverted();
    // The bounds are taken from the placed vertices themselves, so they fit the model in its final
    // rotation and scale.
    Geom::Box3 bounds;
    for (const ModelVertex& vertex : model->vertices)
        bounds.AddPoint(instance.modelToWorld.TransformPoint(
            Geom::Vec3(vertex.position[0], vertex.position[1], vertex.position[2])));
    bounds.Inflate(kModelBoundsMargin);
    // The instance must be stored before the trees are filled, since its index is what they keep
    // and what a query gets back as a candidate. If it cannot be stored, no tree refers to it.
    const int32_t index = staticModels.Add(instance);
    if (index < 0)
        return false;
    if (instance.hasRayTree)
        staticRayTree.Add(bounds, index);
    if (instance.hasCollisionTree)
        staticCollisionTree.Add(bounds, index);
    return true;
}

// Binds just the tests the sub-queries below reach: Raycast on the ray tree, and the oriented
// sweep and overlap on the collision tree.
void MapTrace::BindModelCallbacks(ModelFile& model)
{
    model.rayTree.rayTest.BindMethod(this, &MapTrace::ModelRayTest);
    model.collisionTree.orientedSweepTest.BindMethod(this, &MapTrace::ModelSweep);
    model.collisionTree.orientedOverlapTest.BindMethod(this, &MapTrace::ModelOverlap);
}

// Unlike the two capsule callbacks this one stays in model space, where the ray already is and the
// vertices are stored. It does not apply the limit it is given; RaycastStaticModels compares the
// result.
float MapTrace::ModelRayTest(uint32_t flags, uint32_t, const int32_t* id, KdTreeRayQuery* query, float)
{
    const ModelFile& model = *CurrentInstance().model;
    if (TraceRaySkips(MaterialFlags(model, *id), flags))
        return kTraceNoHit;
    const ModelTriangle& triangle = model.triangles[*id];
    float u = 0.0f, v = 0.0f;
    const float t = Geom::Ray3(query->origin, query->direction)
                        .IntersectTriangle(VertexPosition(model, triangle.vertices[0]),
                                           VertexPosition(model, triangle.vertices[1]),
                                           VertexPosition(model, triangle.vertices[2]), u, v, kTraceTriangleTolerance);
    // A negative distance stands for a miss here and is turned into the value the tree expects for
    // one.
    return t < 0.0f ? kTraceNoHit : t;
}

// The path arrives in model space and is taken back to the world to meet the placed corners. The
// returned fraction needs no conversion, as it counts lengths of the direction and not units of
// either space.
float MapTrace::ModelSweep(uint32_t, uint32_t, const int32_t* id, const Geom::OrientedBox3& box,
                           const Geom::Ray3& path, float best, Geom::Vec3* contact)
{
    const StaticModelInstance& instance = CurrentInstance();
    const TraceTriangle& triangle = instance.model->collisionTriangles[*id];
    Geom::Vec3 corners[3];
    if (!WorldCorners(instance, triangle, corners))
        return kTraceNoHit;
    // The plane comes from the placed corners, because a plane kept for the model would not fit a
    // rotated or scaled instance.
    return SweepCapsuleTriangle(corners, CollisionTrianglePlane(corners[0], corners[1], corners[2]),
                                instance.modelToWorld.TransformPoint(path.c),
                                instance.modelToWorld.TransformDirection(path.d), CapsuleOfOrientedBox(box), best,
                                triangle.ownership, contact);
}

bool MapTrace::ModelOverlap(uint32_t, uint32_t, const int32_t* id, const Geom::OrientedBox3& box,
                            const Geom::Vec3& position)
{
    const StaticModelInstance& instance = CurrentInstance();
    const TraceTriangle& triangle = instance.model->collisionTriangles[*id];
    Geom::Vec3 corners[3];
    // The order matters: corners is filled only when WorldCorners returns true, and the capsule
    // test must not read it otherwise.
    return WorldCorners(instance, triangle, corners) &&
           CapsuleTouchesTriangle(corners, CollisionTrianglePlane(corners[0], corners[1], corners[2]),
                                  instance.modelToWorld.TransformPoint(position), CapsuleOfOrientedBox(box),
                                  triangle.ownership);
}

// Each accepted hit lowers maxFraction, which is the caller's own variable, so the actors are
// later tested against the nearest hit. With a limit of 1 and models met at 0.8, 0.3 and 0.5 in
// that order, the first two are taken and the third is refused.
void MapTrace::RaycastStaticModels(int32_t context, TraceHit& hit, const Geom::Ray3& ray, float& maxFraction,
                                   uint32_t flags)
{
    StackArray<int32_t, kTraceInlineCandidates> candidates;
    staticRayTree.QueryRay(ray, candidates, maxFraction);
    for (int32_t index : candidates) {
        const StaticModelInstance& instance = staticModels[index];
        SetCurrentInstance(instance);
        // The direction keeps its changed length, so one fraction holds in both spaces. At scale 2
        // a world direction of length 10 becomes 5, and 0.5 of it is 2.5 model units, the same 5
        // world units.
        const Geom::Ray3 local(instance.worldToModel.TransformPoint(ray.c),
                               instance.worldToModel.TransformDirection(ray.d));
        const int32_t* element = nullptr;
        const float t = instance.model->rayTree.Raycast(context, flags, local, &element, maxFraction);
        if (!(t < maxFraction) || !element)
            continue;
        const ModelFile& model = *instance.model;
        const ModelTriangle& triangle = model.triangles[*element];
        Geom::Vec3 world[3];
        for (int32_t k = 0; k < 3; ++k)
            world[k] = instance.modelToWorld.TransformPoint(VertexPosition(model, triangle.vertices[k]));
        // Point and normal are given in world space: the point from the original ray, the normal
        // from the placed corners.
        SetModelHit(hit, t, MaterialFlags(model, *element), CollisionTrianglePlane(world[0], world[1], world[2]).n,
                    ray.At(t));
        maxFraction = t;
    }
}

// hit.fraction is both the limit and the result: it comes in from the world sweep and shrinks with
// each nearer model.
void MapTrace::SweepStaticModels(TraceHit& hit, const Geom::Box3& box, const Geom::Ray3& ray, uint32_t flags)
{
    if (!(hit.fraction > 0.0f))
        return;
    StackArray<int32_t, kTraceInlineCandidates> candidates;
    // Gathered once with the limit at entry; later hits only shorten the sweep, so no further
    // candidate can be needed.
    staticCollisionTree.Query(SweptCandidateBounds(box, ray, hit.fraction), candidates);
    const TraceCapsule capsule = CapsuleOfBox(box);
    const int32_t context = TraceQueryContext();
    for (int32_t index : candidates) {
        const StaticModelInstance& instance = staticModels[index];
        // A hit at 0 cannot be beaten, so the remaining candidates fall through.
        if (!instance.hasCollisionTree || !(hit.fraction > 0.0f))
            continue;
        // The half height includes the round ends: radius 16 and halfHeight 24 give half extents
        // of 16, 16 and 40.
        const Geom::OrientedBox3 query = EnterModelSpace(
            instance, Geom::Vec3(capsule.radius, capsule.radius, capsule.radius + capsule.halfHeight));
        const Geom::Ray3 local(instance.worldToModel.TransformPoint(ray.c),
                               instance.worldToModel.TransformDirection(ray.d));
        const int32_t* element = nullptr;
        Geom::Vec3 contact(0.0f, 0.0f, 0.0f);
        const float t =
            instance.model->collisionTree.SweepOriented(context, flags, query, local, hit.fraction, &element, &contact);
        // An equal fraction does not replace the hit, so on a tie the world's triangle or the
        // earlier model stays.
        if (!(t < hit.fraction) || !element)
            continue;
        // The element indexes collisionTriangles, not the model's drawn triangles, so the flags
        // come from that record and not through MaterialFlags. The contact the sweep reports is
        // the normal.
        SetModelHit(hit, t, instance.model->collisionTriangles[*element].flags, contact, ray.At(t));
    }
}

// Needs no nearest result, so the first instance that overlaps ends the search.
bool MapTrace::TestStaticModels(const Geom::Box3& box, const Geom::Vec3& position, uint32_t flags)
{
    StackArray<int32_t, kTraceInlineCandidates> candidates;
    staticCollisionTree.Query(PlacedCandidateBounds(box, position), candidates);
    const TraceCapsule capsule = CapsuleOfBox(box);
    const int32_t context = TraceQueryContext();
    for (int32_t index : candidates) {
        const StaticModelInstance& instance = staticModels[index];
        if (!instance.hasCollisionTree)
            continue;
        // Here the half height is read from the box itself: a box from 0 to 80 in z gives 40.
        const Geom::OrientedBox3 query =
            EnterModelSpace(instance, Geom::Vec3(capsule.radius, capsule.radius, (box.maxv.z - box.minv.z) * 0.5f));
        // The position goes into model space for the walk through the tree, and ModelOverlap takes
        // it back to the world for the triangle test.
        if (instance.model->collisionTree.TestOverlapOriented(context, flags, query,
                                                              instance.worldToModel.TransformPoint(position)))
            return true;
    }
    return false;
}
