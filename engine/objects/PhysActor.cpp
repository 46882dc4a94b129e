// Engine::PhysActor: construction, destruction and reflected properties.
#include "engine/objects/PhysActor.h"

#include "engine/objects/Registration.h"

namespace Engine {

namespace {

// collisionCategory and collisionMask are not listed, so this description leaves them out; a new
// field of Collision likewise stays unreflected until it gets a line here.
void AddCollisionProperties(StructDesc& s, const PhysActor::Collision& c)
{
    s.AddProperty(&c, &c.shape, "shape", 1, nullptr)
        .AddProperty(&c, &c.radius, "radius", 1, nullptr)
        .AddProperty(&c, &c.entityRadiusScale, "entityRadiusScale", 1, nullptr)
        .AddProperty(&c, &c.height, "height", 1, nullptr);
}

// Covers every field of Movement, the settings as well as the state that changes while the actor
// moves. Each call pairs the address of the struct with that of a member, so both must come from
// the same object m.
void AddMovementProperties(StructDesc& s, const PhysActor::Movement& m)
{
    s.AddProperty(&m, &m.type, "type", 1, nullptr)
        .AddProperty(&m, &m.speed, "speed", 1, nullptr)
        .AddProperty(&m, &m.acceleration, "acceleration", 1, nullptr)
        .AddProperty(&m, &m.stepSize, "stepSize", 1, nullptr)
        .AddProperty(&m, &m.slopeLimit, "slopeLimit", 1, nullptr)
        .AddProperty(&m, &m.groundNormal, "groundNormal", 0, nullptr)
        .AddProperty(&m, &m.offGroundDistance, "offGroundDistance", 0, nullptr)
        .AddProperty(&m, &m.ladderMoveDistance, "ladderMoveDistance", 0, nullptr)
        .AddProperty(&m, &m.origin, "origin", 0, nullptr)
        .AddProperty(&m, &m.prevOrigin, "prevOrigin", 0, nullptr)
        .AddProperty(&m, &m.angles, "angles", 0, nullptr)
        .AddProperty(&m, &m.prevAngles, "prevAngles", 0, nullptr)
        .AddProperty(&m, &m.ladderNormal, "ladderNormal", 0, nullptr)
        .AddProperty(&m, &m.bounceVelocity, "bounceVelocity", 1, nullptr)
        .AddProperty(&m, &m.restitution, "restitution", 1, nullptr)
        .AddProperty(&m, &m.onGround, "onGround", 0, nullptr)
        .AddProperty(&m, &m.canClimb, "canClimb", 1, "can climb ladders?")
        .AddProperty(&m, &m.canSwim, "canSwim", 1, nullptr);
}

// The latches are listed beside the plain flags as separate properties, so a script can reach each
// of the two on its own.
void AddControllerProperties(StructDesc& s, const PhysActor::Controller& c)
{
    s.AddProperty(&c, &c.forward, "forward", 0, nullptr)
        .AddProperty(&c, &c.backward, "backward", 0, nullptr)
        .AddProperty(&c, &c.left, "left", 0, nullptr)
        .AddProperty(&c, &c.right, "right", 0, nullptr)
        .AddProperty(&c, &c.speed, "speed", 0, nullptr)
        .AddProperty(&c, &c.jumpLatch, "jumpLatch", 0, nullptr)
        .AddProperty(&c, &c.jump, "jump", 0, nullptr)
        .AddProperty(&c, &c.fireLatch, "fireLatch", 0, nullptr)
        .AddProperty(&c, &c.fire, "fire", 0, nullptr)
        .AddProperty(&c, &c.useLatch, "useLatch", 0, nullptr)
        .AddProperty(&c, &c.use, "use", 0, nullptr)
        .AddProperty(&c, &c.crouchLatch, "crouchLatch", 0, nullptr)
        .AddProperty(&c, &c.crouch, "crouch", 0, nullptr)
        .AddProperty(&c, &c.flashlightLatch, "flashlightLatch", 0, nullptr)
        .AddProperty(&c, &c.flashlight, "flashlight", 0, nullptr)
        .AddProperty(&c, &c.setWeaponLatch, "setWeaponLatch", 0, nullptr)
        .AddProperty(&c, &c.switchWeaponLatch, "switchWeaponLatch", 0, nullptr);
}

void AddSensesProperties(StructDesc& s, const PhysActor::Senses& v)
{
    s.AddProperty(&v, &v.fov, "fov", 1, nullptr)
        .AddProperty(&v, &v.sightRange, "sightRange", 1, nullptr)
        .AddProperty(&v, &v.hearRange, "hearRange", 1, nullptr);
}

}  // namespace

// The initialisers in the class give the starting state: -1 in the island and tree slots, which
// the destructor relies on to tell an actor that never entered the tree.
PhysActor::PhysActor() = default;

// The members then go in reverse order: the inventory's strong references,
// the base actor's and the riding actors' weak ones; then the actor.
PhysActor::~PhysActor()
{
    // Done while baseActor is still alive, since the members go only after this body. It takes
    // this actor out of its base's list of riders; without a base it does nothing.
    SetBaseActor(nullptr);
    // Slot 0 is a valid slot, hence the test against -1's side of zero and not for a non-zero
    // value. The world may already be gone when a late actor dies, and then there is no tree left
    // to leave. treeSlot is not reset, because the object ends here.
    if (treeSlot >= 0)
        if (ActorWorld* world = ActorWorld::Current())
            world->RemoveActor(treeSlot);
}

// The null test comes first because IsA is called on the object itself. IsA then vouches for the
// type, which static_cast does not check. The result is a plain pointer and adds no reference, so
// the caller must keep the object alive.
PhysActor* PhysActor::FromObject(Core::Object* object)
{
    return object && object->IsA(StaticClass()) ? static_cast<PhysActor*>(object) : nullptr;
}

void PhysActor::RegisterClass(bool doRegister)
{
    // Actor::StaticClass() is read at the moment of this call, so Actor has to be registered
    // earlier for its descriptor to be passed as the parent.
    RegisterEngineClass<PhysActor>(doRegister, "Engine::PhysActor", Actor::StaticClass(), 0, &RegisterProperties);
}

// The island and tree slots, the sleeping state and the start points of render interpolation are
// left out on purpose of this list: they get no property, and a slot number has meaning only to
// the runtime that assigned it.
void PhysActor::RegisterProperties(ClassDesc* classDesc, const PhysActor& p)
{
    // Each enumerator is paired with its name by hand. A value added to CollisionShape or MoveType
    // needs a pair here as well, or it has no reflected name.
    RegisterEnum<CollisionShape>(classDesc, {{"CS_NONE", CS_NONE}, {"CS_BRUSH", CS_BRUSH}, {"CS_CAPSULE", CS_CAPSULE},
                                             {"CS_CAPSULE_TRIGGER", CS_CAPSULE_TRIGGER}});
    RegisterEnum<MoveType>(classDesc, {{"MT_NONE", MT_NONE}, {"MT_BRUSH", MT_BRUSH}, {"MT_WALKING", MT_WALKING},
                                       {"MT_CLIMBING", MT_CLIMBING}, {"MT_GHOST", MT_GHOST}, {"MT_FLYING", MT_FLYING},
                                       {"MT_SWIMMING", MT_SWIMMING}, {"MT_BOUNCING", MT_BOUNCING}});
    // The four nested structs are described ahead of the properties collision, movement,
    // controller and senses, which have these types.
    RegisterNestedStruct<Collision>(classDesc, &AddCollisionProperties);
    RegisterNestedStruct<Movement>(classDesc, &AddMovementProperties);
    RegisterNestedStruct<Controller>(classDesc, &AddControllerProperties);
    RegisterNestedStruct<Senses>(classDesc, &AddSensesProperties);
    classDesc->AddProperty(&p, &p.collision, "collision", 1, nullptr)
        .AddProperty(&p, &p.mass, "mass", 1, nullptr)
        .AddProperty(&p, &p.movement, "movement", 1, nullptr)
        .AddProperty(&p, &p.controller, "controller", 0, nullptr)
        .AddProperty(&p, &p.senses, "senses", 1, nullptr)
        .AddProperty(&p, &p.basedActors, "basedActors", 0, nullptr)
        .AddProperty(&p, &p.baseActor, "baseActor", 0, nullptr)
        .AddProperty(&p, &p.inventory, "inventory", 0, nullptr)
        .AddProperty(&p, &p.health, "health", 1, nullptr)
        .AddProperty(&p, &p.maxHealth, "maxHealth", 1, nullptr)
        .AddProperty(&p, &p.toThink, "toThink", 0, nullptr)
        .AddProperty(&p, &p.thinkPeriod, "thinkPeriod", 1, nullptr);
}

}  // namespace Engine
