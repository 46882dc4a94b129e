/*
 * Answers the actors' movement queries with Bullet, in a fixed world of a floor and pseudo-random
 * boxes. TraceBox and SweepAndTouch both go through Sweep, which casts a box between two points,
 * counts the cast and returns the fraction reached, 1 for no hit. TraceBox reports the first hit;
 * SweepAndTouch slides on along what it hits. Both stop slightly short of a surface.
 */
#include "engine/objects/bench/BulletTraceWorld.h"

#include <algorithm>

namespace {

btVector3 ToBullet(const Geom::Vec3& v)
{
    return btVector3(v.x, v.y, v.z);
}

Geom::Vec3 FromBullet(const btVector3& v)
{
    return Geom::Vec3(float(v.x()), float(v.y()), float(v.z()));
}

constexpr float kBackOff = 0.001f;                    // kept from what a sweep hits, so the next starts free

}  // namespace

BulletTraceWorld::BulletTraceWorld(float halfWorld, int32_t boxCount)
    : configuration_(new btDefaultCollisionConfiguration()),
      dispatcher_(new btCollisionDispatcher(configuration_.get())),
      broadphase_(new btDbvtBroadphase()),
      world_(new btCollisionWorld(dispatcher_.get(), broadphase_.get(), configuration_.get()))
{
    auto add = [this](btCollisionShape* shape, const btVector3& at) {
        // shapes_ takes ownership; the collision object only points to the shape.
        shapes_.emplace_back(shape);
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(shape);
        btTransform place;
        place.setIdentity();
        place.setOrigin(at);
        object->setWorldTransform(place);
        world_->addCollisionObject(object.get());
        objects_.push_back(std::move(object));
    };
    // Walkers keep walking for the whole run: the floor reaches far past the boxes.
    add(new btBoxShape(btVector3(4.0f * halfWorld, 4.0f * halfWorld, 1.0f)), btVector3(0, 0, -1.0f));
    // A fixed seed gives the same sequence in each run. The upper 24 bits over 2^24 give a value
    // from 0 to just below 1, exact in a float.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int32_t i = 0; i < boxCount; ++i) {
        // This is a half extent. The floor's top is at z = 0, so a centre at z = height stands the
        // box on it.
        const float height = 0.25f + 0.75f * next();
        add(new btBoxShape(btVector3(1.0f, 1.0f, height)),
            btVector3((next() * 2 - 1) * halfWorld, (next() * 2 - 1) * halfWorld, height));
    }
    world_->updateAabbs();
}

BulletTraceWorld::~BulletTraceWorld()
{
    // The world keeps plain pointers to the objects, so they are taken out before they are
    // destroyed.
    for (auto& object : objects_)
        world_->removeCollisionObject(object.get());
}

float BulletTraceWorld::Sweep(const Geom::Box3& box, const btVector3& a, const btVector3& b, btVector3& normal)
{
    ++sweeps_;
    if ((b - a).length2() == 0.0f)
        return 1.0f;
    // Bullet's box is centred on its origin, so the box's own centre is added to both ends. The
    // minimum of 0.001 gives flat or point boxes some thickness.
    const Geom::Vec3 half = box.Size() * 0.5f;
    const btVector3 centre = ToBullet(box.Center());
    btBoxShape shape(btVector3(std::max(half.x, 0.001f), std::max(half.y, 0.001f), std::max(half.z, 0.001f)));
    btTransform from, to;
    from.setIdentity();
    to.setIdentity();
    from.setOrigin(a + centre);
    to.setOrigin(b + centre);
    btCollisionWorld::ClosestConvexResultCallback result(from.getOrigin(), to.getOrigin());
    world_->convexSweepTest(&shape, from, to, result);
    if (!result.hasHit())
        return 1.0f;
    normal = result.m_hitNormalWorld;
    return float(result.m_closestHitFraction);
}

Engine::ActorWorld::BoxHit BulletTraceWorld::TraceBox(const Geom::Box3& box, const Geom::Ray3& ray, float maxFraction,
                                                      uint32_t, Engine::Actor*)
{
    BoxHit result;
    result.fraction = maxFraction;
    const btVector3 a = ToBullet(ray.c);
    const btVector3 b = ToBullet(ray.c + ray.d * maxFraction);
    btVector3 normal(0, 0, 0);
    const float f = Sweep(box, a, b, normal);
    if (f >= 1.0f)
        return result;
    const float length = (ray.d * maxFraction).Length();
    result.hit = true;
    // Turns the fraction of the shortened ray back into one of the whole ray, less the back-off.
    // With ray.d 10 long, maxFraction 0.5 and f 0.4: 0.2 - 0.0001 = 0.1999.
    result.fraction = std::max(f * maxFraction - (length > 0 ? kBackOff * maxFraction / length : 0.0f), 0.0f);
    result.normal = FromBullet(normal);
    result.surface = 0;
    return result;
}

Geom::Vec3 BulletTraceWorld::SweepAndTouch(const Geom::Box3& box, const Geom::Ray3& ray, Geom::Vec3& velocity,
                                           float dt, uint32_t, Engine::Actor*, Geom::Vec3*)
{
    Geom::Vec3 position = ray.c;
    Geom::Vec3 move = ray.d * dt;
    // At most four sweeps; whatever move is left after the last is dropped.
    for (int32_t sweep = 0; sweep < 4 && move.LengthSq() > 0.0f; ++sweep) {
        btVector3 normal(0, 0, 0);
        const float f = Sweep(box, ToBullet(position), ToBullet(position + move), normal);
        if (f >= 1.0f) {
            position += move;
            break;
        }
        const float length = move.Length();
        const float travelled = std::max(f * length - kBackOff, 0.0f);
        position += move * (travelled / length);
        const Geom::Vec3 n = FromBullet(normal);
        // The unused part of the move continues along the surface: (1, 0, -1) stopped at f = 0.25
        // by a floor leaves (0.75, 0, -0.75), then (0.75, 0, 0).
        move = move * (1.0f - f);
        move -= n * Dot(move, n);                     // slide along what was hit
        const float into = Dot(velocity, n);
        // Only speed into the surface is removed; velocity already leaving it stays.
        if (into < 0.0f)
            velocity -= n * into;
    }
    return position;
}
