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
//
// Step, the movement step, runs on job workers inside its island's job; what
// scripts see of it is posted as deferred events (PhysActorEvents.h) and
// runs later on the main thread. The natives' bodies: PhysActorNatives.h.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "core/object/WeakRef.h"
#include "core/text/Name.h"
#include "engine/objects/Actor.h"
#include "geom/Box3.h"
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

    static constexpr float kGravity = 19.62f;         // units per second squared, along -z

    PhysActor();
    // Leaves its base, leaves the runtime's actor tree, then drops its references.
    ~PhysActor() override;

    // Behaviour a script class deriving from Engine::PhysActor may override
    // (its script event has the same name). Engine code calls the
    // dispatchers below; the natives of the same names call these.
    void Tick(float seconds) override;                // render smoothing, the actor's Tick, the think timer
    void Loaded() override;                           // physics state from the placement, a think phase
    virtual void Think();                             // the children's
    virtual void TickPhysics(float seconds);          // the children's
    virtual void Step(float seconds);                 // one movement step, then the children's
    virtual void Bump(PhysActor* other);              // nothing
    virtual void BumpInto(PhysActor* other);          // nothing
    virtual void Bounce(Geom::Vec3& normal);          // nothing
    virtual void TakeDamage(Core::Object* instigator, float amount, Name damageType);  // health falls
    virtual Geom::Box3 GetSweptBounds();              // the shape's box at origin and prevOrigin
    virtual void Jump(float strength);                // from the ground upwards; off a ladder
    virtual void ToggleWater(bool entering);          // nothing
    virtual Geom::Box3 GetMoveBounds(float seconds);  // what one step of seconds can reach

    // Dispatchers: the script override for an instance of a script class on
    // the calling thread's context, else the operation above (Landed has
    // no engine operation).
    void CallThink();
    void CallTickPhysics(float seconds);
    void CallBump(PhysActor* other);
    void CallBumpInto(PhysActor* other);
    void CallBounce(Geom::Vec3& normal);
    void CallLanded(Core::Object* ground, Geom::Vec3& velocity, float distance);
    void CallTakeDamage(Core::Object* instigator, float amount, Name damageType);
    void CallJump(float strength);
    void CallToggleWater(bool entering);

    // The event indices of the script class Engine::PhysActor (0 for an
    // event it lacks). Run after every build of the script program.
    static void ResolveScriptEvents();
    enum ScriptEvent : int32_t {
        kEventTickPhysics, kEventThink, kEventToggleWater, kEventBump, kEventBumpInto,
        kEventBounce, kEventLanded, kEventJump, kEventTakeDamage,
        kScriptEventCount
    };
    static inline int32_t scriptEventIndices[kScriptEventCount] = {};

    // Rides on base (null: on nothing): leaves the old base's list, joins
    // the new one's, wakes both and posts BaseChangedEvent. Nothing when
    // base is the current one.
    void SetBaseActor(PhysActor* base);
    // The swept bounds into the runtime's actor tree at treeSlot.
    void UpdateTreeBounds();
    // The zone holding movement.origin is water.
    bool IsInWater() const;
    // The box of half extents (radius, radius, height) that traces move, relative to movement.origin.
    Geom::Box3 ActorBox() const;

    static void RegisterClass(bool doRegister);
    static void RegisterProperties(ClassDesc* classDesc, const PhysActor& sample);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;
    // The object as a physics actor; null for null and for any other object.
    static PhysActor* FromObject(Core::Object* object);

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

private:
    static constexpr Geom::Vec3 kZeroVector{0.0f, 0.0f, 0.0f};

    // The modes of the movement step, each after the common start.
    void StepWalking(float seconds, bool noClip);
    void StepClimbing(float seconds);
    void StepSwimming(float seconds);
    void StepFlying(float seconds);
    void StepBouncing(float seconds);
    // Walking's stages (PhysActorWalk.cpp).
    struct WalkState;
    void ProbeGround(ActorWorld& world, WalkState& walk);
    void StandOnGround(float seconds, WalkState& walk);
    Geom::Vec3 StepMove(ActorWorld& world, float seconds, Geom::Vec3& ladder);
    Geom::Vec3 AirMove(ActorWorld& world, float seconds, WalkState& walk, Geom::Vec3& ladder);
    // The controller's input along the rows of the smoothed angles' rotation (not yet clamped to length 1).
    Geom::Vec3 InputDirection(bool yawOnly) const;
    static Geom::Vec3 AtMostUnitLength(Geom::Vec3 v);
    // The sleeping check: true when the step is to return at once; wakes the actor otherwise.
    bool StaysAsleep(const Geom::Vec3& wish);
    // velocity += wish * the missing part of speed along wish, at most acceleration * seconds of it.
    void Accelerate(const Geom::Vec3& wish, float speed, float seconds);
    float TopSpeed() const { return controller.speed * movement.speed; }
    // The foot cube at the lower sphere's centre, relative to movement.origin.
    Geom::Box3 FootCube() const;
    Geom::Vec3 FootOffset() const;
    void FallAsleep();                                // at movement.origin
    void PostLanded(Core::Object* ground, const Geom::Vec3& velocityAtStart, float distanceAtStart);
    void PostInWaterEvent(bool wake);                 // when the origin's zone is water

protected:
    // The current world, else one without a map (nothing to hit).
    static ActorWorld& PhysicsWorld();
};

inline const char* ReflectedTypeName(const PhysActor*) { return "Engine::PhysActor"; }
inline const char* ReflectedTypeName(const PhysActor::CollisionShape*) { return "Engine::PhysActor::CollisionShape"; }
inline const char* ReflectedTypeName(const PhysActor::MoveType*) { return "Engine::PhysActor::MoveType"; }
inline const char* ReflectedTypeName(const PhysActor::Collision*) { return "Engine::PhysActor::Collision"; }
inline const char* ReflectedTypeName(const PhysActor::Movement*) { return "Engine::PhysActor::Movement"; }
inline const char* ReflectedTypeName(const PhysActor::Controller*) { return "Engine::PhysActor::Controller"; }
inline const char* ReflectedTypeName(const PhysActor::Senses*) { return "Engine::PhysActor::Senses"; }

}  // namespace Engine
