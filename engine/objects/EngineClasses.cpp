/*
 * Registers the engine classes by walking one table of functions forward and withdraws them by
 * walking it backward, so a parent is there before its children and leaves after them. The script
 * hooks are bound once the whole table is in and cleared before the first class goes, so they are
 * not set while the table is half done.
 */
#include "engine/objects/EngineClasses.h"

#include <iterator>

#include "engine/objects/Brush.h"
#include "engine/objects/DynamicLight.h"
#include "engine/objects/EngineScriptHooks.h"
#include "engine/objects/Game.h"
#include "engine/objects/Light.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/Model.h"
#include "engine/objects/Mover.h"
#include "engine/objects/NavAgent.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/objects/PathNode.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/Registration.h"
#include "engine/objects/ZoneInfo.h"

namespace Engine {

namespace {

// Every parent comes before its children.
using EngineClassRegistration = void (*)(bool doRegister);
const EngineClassRegistration kEngineClassTable[] = {
    &Actor::RegisterClass,     &Backdrop::RegisterClass,       &Light::RegisterClass,
    &PhysActor::RegisterClass, &PlayerStart::RegisterClass,    &MapInfo::RegisterClass,
    &ZoneInfo::RegisterClass,  &Brush::RegisterClass,          &Mover::RegisterClass,
    &PathNode::RegisterClass,  &Model::RegisterClass,          &ParticleEffect::RegisterClass,
    &DynamicLight::RegisterClass, &NavAgent::RegisterClass,    &Render2D::RegisterClass,
    &Game::RegisterClass,
};
// Adding or dropping an entry means changing this count too, or the build stops.
static_assert(std::size(kEngineClassTable) == 16);

}  // namespace

// Ends the object's life through its virtual destructor and leaves the memory alone.
void DestroyInPlace(Core::Object* object) { object->~Object(); }

}  // namespace Engine

void InitEngineClasses()
{
    for (Engine::EngineClassRegistration registration : Engine::kEngineClassTable)
        registration(true);
    BindEngineScriptHooks();
}

void ShutdownEngineClasses()
{
    UnbindEngineScriptHooks();
    // Game, the last entry, goes first; Actor, its parent and the first entry, goes last.
    for (auto it = std::rbegin(Engine::kEngineClassTable); it != std::rend(Engine::kEngineClassTable); ++it)
        (*it)(false);
}
