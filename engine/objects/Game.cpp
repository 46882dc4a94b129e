// Engine::Game and Engine::Render2D: construction and registration.
#include "engine/objects/Game.h"

#include "engine/objects/Registration.h"

namespace Engine {

Render2D::Render2D() = default;

Render2D::~Render2D() = default;

void Render2D::RegisterClass(bool doRegister)
{
    RegisterEngineClass<Render2D>(doRegister, "Engine::Render2D", Core::Object::StaticClass(), 0, nullptr);
}

Game::Game() = default;

Game::~Game() = default;

void Game::RegisterClass(bool doRegister)
{
    RegisterEngineClass<Game>(doRegister, "Engine::Game", Actor::StaticClass(), 0, nullptr);
}

}  // namespace Engine
