#pragma once
// Engine::PhysActor: the actor that collides and moves: a collision shape,
// a movement state, a controller that scripts fill, senses, health, a think
// timer, the actor it rides on and those riding on it, and the slots the
// game runtime's physics keeps in it (island, trace-tree slots, sleeping).
//
// References: `baseActor` and `basedActors` are weak (they read null once
// their actor is destroyed); `inventory` holds strong references. The
// runtime fills the island and tree slots and the base links; a constructed
// or loaded actor has -1 in the slots and no base.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "core/object/WeakRef.h"
#include "engine/objects/Actor.h"
#include "geom/Vec3.h"

namespace Engine {

class PhysActor : public Actor {
public:
    enum CollisionShape : int32_t { CS_NONE = 0, CS_BRUSH = 1, CS_CAPSULE = 2, CS_CAPSULE_TRIGGER = 3 };
    enum MoveType : int32_t {
        MT_NONE = 0,
        MT_BRUSH = 1,
        MT_WALKING = 2,
        MT_CLIMBING = 3,
        MT_GHOST = 4,
        MT_FLYING = 5,
        MT_SWIMMING = 6,
        MT_BOUNCING = 7,
    };

    struct Collision {
        CollisionShape shape = CS_CAPSULE;
        float radius = 0.5f;                          // horizontal half extent
        float entityRadiusScale = 1.0f;
        float height = 1.0f;                          // vertical half extent
        uint16_t collisionCategory = 8;               // group bits that traces select
        uint16_t collisionMask = 15;                  // the flags of the actor's own traces
    };

    struct Movement {
        MoveType type = MT_WALKING;
        float speed = 15.6f;                          // top speed for controller input
        float acceleration = 10.0f;                   // per second, towards the top speed
        float stepSize = 0.125f;                      // steps that walking climbs
        float slopeLimit = 0.708f;                    // least ground normal z that is standing ground
        Geom::Vec3 groundNormal{0.0f, 0.0f, 0.0f};
        float offGroundDistance = 0.0f;
        float ladderMoveDistance = 0.0f;
        Geom::Vec3 origin{0.0f, 0.0f, 0.0f};          // physics position
        Geom::Vec3 prevOrigin{0.0f, 0.0f, 0.0f};
        Geom::Vec3 angles{0.0f, 0.0f, 0.0f};
        Geom::Vec3 prevAngles{0.0f, 0.0f, 0.0f};
        Geom::Vec3 ladderNormal{0.0f, 0.0f, 0.0f};
        float bounceVelocity = 1.0f;                  // least speed that raises Bounce
        float restitution = 0.0f;
        bool onGround = false;
        bool canClimb = false;
        bool canSwim = false;
    };

    struct Controller {
        float forward = 0.0f;
        float backward = 0.0f;
        float left = 0.0f;
        float right = 0.0f;
        float speed = 1.0f;                           // input speed factor
        bool jumpLatch = false;
        bool jump = false;
        bool fireLatch = false;
        bool fire = false;
        bool useLatch = false;
        bool use = false;
        bool crouchLatch = false;
        bool crouch = false;
        bool flashlightLatch = false;
        bool flashlight = false;
        int8_t setWeaponLatch = -1;
        int8_t switchWeaponLatch = 0;
    };

    struct Senses {
        float fov = 90.0f;                            // degrees
        float sightRange = 300.0f;
        float hearRange = 300.0f;
    };

    PhysActor();
    ~PhysActor() override;

    static void RegisterClass(bool doRegister);
    static void RegisterProperties(ClassDesc* classDesc, const PhysActor& sample);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;

    // Spatial questions for scripts, answered by the world's trace; none
    // changes the actor. Without a world they find nothing.
    // The box of half extents (|radius|, |radius|, |height|) at position
    // overlaps the map or another actor; flags go to the trace unchanged.
    bool TestCapsuleAt(const Geom::Vec3& position, float radius, float height, uint32_t flags);
    // out is emptied (its references released, its storage kept), then gets
    // a strong reference to each actor found, in the trace's order.
    void GetCollidingActors(Array<Ref<Core::Object>>& out);            // overlapping the shape's box
    void GetActorsInRadius(float radius, Array<Ref<Core::Object>>& out);  // capsules and brushes only
    // The nearest actor of the class seen from the eye (origin raised by
    // the collision height) within senses.fov and senses.sightRange.
    Ref<Actor> CanSee(Name className);
    // Where a projectile fired from position along direction leaves the
    // capsule grown by margin; position itself when outside it.
    Geom::Vec3 AdjustProjectile(const Geom::Vec3& position, const Geom::Vec3& direction, float margin) const;

    Collision collision;
    float mass = 100.0f;
    Movement movement;
    Controller controller;
    Senses senses;
    Array<WeakRef<PhysActor>> basedActors;            // the actors riding on this one
    WeakRef<PhysActor> baseActor;                     // the actor this one stands on
    Array<Ref<Core::Object>> inventory;               // items held
    float health = 100.0f;
    float maxHealth = 100.0f;
    float toThink = 0.0f;                             // seconds until the next Think
    float thinkPeriod = 0.0f;                         // <= 0: no think timer
    Geom::Vec3 startLerpOrigin{0.0f, 0.0f, 0.0f};     // another start of render interpolation
    Geom::Vec3 startLerpAngles{0.0f, 0.0f, 0.0f};
    int32_t islandIndex = -1;
    int32_t treeSlot = -1;
    int32_t islandTreeSlot = -1;
    bool sleeping = false;
    Geom::Vec3 sleepOrigin{0.0f, 0.0f, 0.0f};
};

inline const char* ReflectedTypeName(const PhysActor*) { return "Engine::PhysActor"; }
inline const char* ReflectedTypeName(const PhysActor::CollisionShape*) { return "Engine::PhysActor::CollisionShape"; }
inline const char* ReflectedTypeName(const PhysActor::MoveType*) { return "Engine::PhysActor::MoveType"; }
inline const char* ReflectedTypeName(const PhysActor::Collision*) { return "Engine::PhysActor::Collision"; }
inline const char* ReflectedTypeName(const PhysActor::Movement*) { return "Engine::PhysActor::Movement"; }
inline const char* ReflectedTypeName(const PhysActor::Controller*) { return "Engine::PhysActor::Controller"; }
inline const char* ReflectedTypeName(const PhysActor::Senses*) { return "Engine::PhysActor::Senses"; }

}  // namespace Engine
