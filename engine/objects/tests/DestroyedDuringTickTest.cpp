// Actors whose own tick goes on after the base actor's tick: a child, a
// timer or the state code run by the base tick may destroy the actor, and
// the rest of its tick must still run on live memory. A model actor ticks
// while it loads, and goes on after that tick.
#include <gtest/gtest.h>

#include <string>

#include "core/object/Object.h"
#include "core/reflect/ClassRegistry.h"
#include "engine/objects/DynamicLight.h"
#include "engine/objects/Model.h"
#include "engine/objects/Mover.h"
#include "engine/objects/NavAgent.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/objects/tests/EngineTestSupport.h"

namespace {

// A child that destroys its parent while the parent ticks it.
class ParentDestroyingChild : public Engine::Actor {
public:
    void Tick(float) override { outer->Destroy(); }
};

void TickOnce(Engine::Actor& actor) { actor.CallTick(0.1f); }
void Load(Engine::Actor& actor) { actor.CallLoaded(false); }

}  // namespace

class DestroyedDuringTickTest : public EngineClassesTest {};

// Each actor is set up so that its tick has work left after the base tick.
TEST_F(DestroyedDuringTickTest, TheRestOfTheTickRunsBeforeTheActorIsTornDown)
{
    struct Row {
        const char* className;
        void (*setUp)(Engine::Actor&);
        void (*run)(Engine::Actor&);
    };
    const Row rows[] = {
        {"Engine::PhysActor",
         [](Engine::Actor& actor) {
             auto& phys = static_cast<Engine::PhysActor&>(actor);
             phys.thinkPeriod = 1.0f;
             phys.toThink = 0.0f;
         },
         TickOnce},
        {"Engine::Model", [](Engine::Actor& actor) { static_cast<Engine::Model&>(actor).modelName = "missing"; },
         TickOnce},
        {"Engine::Model", [](Engine::Actor& actor) { static_cast<Engine::Model&>(actor).modelName = "missing"; },
         Load},
        {"Engine::DynamicLight",
         [](Engine::Actor& actor) { static_cast<Engine::DynamicLight&>(actor).lifeTime = 0.05f; },
         TickOnce},
        {"Engine::ParticleEffect",
         [](Engine::Actor& actor) { static_cast<Engine::ParticleEffect&>(actor).particleEffectName = "missing"; },
         TickOnce},
        {"Engine::NavAgent",
         [](Engine::Actor& actor) { static_cast<Engine::NavAgent&>(actor).navigation.navigating = true; },
         TickOnce},
        {"Engine::Mover", [](Engine::Actor& actor) { static_cast<Engine::Mover&>(actor).moverDelay = 1.0f; },
         TickOnce},
        {"Engine::ZoneInfo",
         [](Engine::Actor& actor) { static_cast<Engine::ZoneInfo&>(actor).damagePerSecond = 5.0f; },
         TickOnce},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.className) + (row.run == Load ? " loading" : " ticking"));
        Core::Object* holder = ClassRegistry::Get()->CreateObject(Name("Core::Object"));
        holder->AddRef();
        auto* actor = static_cast<Engine::Actor*>(ClassRegistry::Get()->CreateObject(Name(row.className)));
        ASSERT_NE(actor, nullptr);
        ASSERT_TRUE(holder->AddChild(actor));        // the actor's only strong reference
        row.setUp(*actor);
        ParentDestroyingChild child;
        child.classDesc = Engine::Actor::StaticClass();
        child.AddRef();                               // the test's, as a stack object
        ASSERT_TRUE(actor->AddChild(&child));

        row.run(*actor);                              // a sanitizer build reports any read after teardown
        EXPECT_EQ(holder->children.count, 0);
        EXPECT_EQ(child.outer, nullptr);
        holder->Release();
    }
}
