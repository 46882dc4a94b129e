// An actor's destruction gives back what it took of the world: its map
// leaves, its sound sources (to the mixer's pools) and its references to the
// model and the particle effect it showed.
#include <gtest/gtest.h>

#include "engine/objects/Actor.h"
#include "engine/objects/Model.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/objects/tests/SoundActorWorld.h"

class ActorDestructionTest : public ActorSoundTestBase {};

TEST_F(ActorDestructionTest, GivesBackLeavesSourcesModelAndEffect)
{
    Define("hum", 0);
    Define("click");
    auto* model = Make<Engine::Model>("Engine::Model");
    auto* effect = Make<Engine::ParticleEffect>("Engine::ParticleEffect");
    model->AddRef();
    effect->AddRef();
    const int32_t modelCount = model->strongCount;
    const int32_t effectCount = effect->strongCount;

    Engine::Actor* actor = Make();
    actor->AddRef();
    actor->origin = Geom::Vec3(4.0f, 4.0f, 4.0f);
    actor->renderInfo.localBox = Geom::Box3(Geom::Vec3(-1.0f, -0.2f, -0.2f), Geom::Vec3(1.0f, 0.2f, 0.2f));
    actor->renderInfo.model = model;
    actor->renderInfo.particleEffect = effect;
    actor->UpdateRenderTransform();
    actor->ambientSound.sound = String("hum");
    actor->Tick(0.1f);
    actor->PlaySound(String("click"), 2);
    MixBlock();
    ASSERT_GE(world->ActorLeafCount(actor), 3);
    ASSERT_EQ(SourcesMade(), 2);
    ASSERT_EQ(model->strongCount, modelCount + 1);
    ASSERT_EQ(effect->strongCount, effectCount + 1);

    package->RemoveChild(actor);
    actor->Release();
    EXPECT_EQ(world->ActorLeafCount(actor), 0);
    EXPECT_EQ(SourcesMade(), 0);
    EXPECT_EQ(model->strongCount, modelCount);
    EXPECT_EQ(effect->strongCount, effectCount);
    MixBlock();                                       // the mixer no longer reaches the freed sources
    model->Release();
    effect->Release();
}
