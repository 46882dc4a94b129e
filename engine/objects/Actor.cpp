#include "engine/objects/Actor.h"

#include "engine/objects/Model.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/objects/Registration.h"

namespace Engine {

Actor::Actor() = default;

// The actor first leaves the map leaves, then its states go and its sound
// sources return to their pools, from the ambient slot down; the members
// then go in reverse order: the strings, the particle effect's and then the
// model's reference, the leaf list and the timers; then Core::Object's
// destructor.
Actor::~Actor()
{
    if (ActorWorld* world = ActorWorld::Current())
        for (int32_t leaf : renderInfo.leaves)
            world->RemoveActorFromLeaf(leaf, this);
    state_stack.Clear();
    for (int32_t slot = kSoundSlotCount - 1; slot >= 0; --slot)
        FreeSoundSource(slot);
}

void Actor::Delete()
{
    Core::Object::Delete();
    DeleteShown();
}

// Otherwise the model would stay in the level, ticked and drawn where it was
// last put, with no actor left to move or delete it. Marked first: the
// destruction may tear the actor down.
void Actor::Destroy()
{
    DeleteShown();
    Core::Object::Destroy();
}

void Actor::DeleteShown()
{
    if (Model* model = renderInfo.model.Get())
        model->Delete();
    if (ParticleEffect* effect = renderInfo.particleEffect.Get())
        effect->Delete();
}

void Actor::RegisterClass(bool doRegister)
{
    RegisterEngineClass<Actor>(doRegister, "Engine::Actor", Core::Object::StaticClass(), 0, &RegisterProperties);
}

}  // namespace Engine
