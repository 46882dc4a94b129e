// A zone's damage over time to the physics actors inside, and its place in
// the renderer's zone table.
#include <gtest/gtest.h>

#include <vector>

#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"
#include "core/object/Package.h"
#include "core/object/WeakRef.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/Registration.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/objects/tests/ScriptedQueryWorld.h"

namespace {

// A physics actor that records the damage it takes and may leave its
// package (dropping the package's reference), or destroy the instigator,
// while taking it.
class DamageRecordingActor : public Engine::PhysActor {
public:
    struct Damage {
        Core::Object* instigator;
        float amount;
        Name type;
        int32_t strongCount;                          // during the call, after any leaving
        bool instigatorAlive;                         // after any destroying
    };

    void TakeDamage(Core::Object* instigator, float amount, Name type) override
    {
        if (leavesWhenDamaged)
            package->RemoveChild(this);
        if (destroysInstigator)
            instigator->Destroy();
        taken.push_back({instigator, amount, type, Core::Object::StrongCount(this),
                         Core::Object::StrongCount(instigator) > 0});
    }

    static inline ClassDesc* staticClass = nullptr;
    static inline std::vector<Damage> taken;          // outlives the actors
    bool leavesWhenDamaged = false;
    bool destroysInstigator = false;
};

class ZoneDamageTest : public ScriptedWorldTest {
protected:
    void SetUp() override
    {
        ScriptedWorldTest::SetUp();
        Engine::RegisterEngineClass<DamageRecordingActor>(true, "Engine::DamageRecordingActor",
                                                          Engine::PhysActor::StaticClass(), 0, nullptr);
        DamageRecordingActor::taken.clear();
        zone = Make<Engine::ZoneInfo>("Engine::ZoneInfo");
        victim = Make<Engine::PhysActor>("Engine::PhysActor");
    }
    // The recording class goes after its actors and before the engine classes.
    void TearDown() override
    {
        world.reset();
        package->Release();
        Engine::RegisterEngineClass<DamageRecordingActor>(false, "", nullptr, 0, nullptr);
        EngineClassesTest::TearDown();
    }

    Engine::ZoneInfo* zone = nullptr;
    Engine::PhysActor* victim = nullptr;
};

// Frames of 0.4 s in single precision: one damage per second of accumulated time.
TEST_F(ZoneDamageTest, DamageComesOncePerAccumulatedSecond)
{
    zone->damagePerSecond = 5.0f;
    zone->OnEnter(victim);
    std::vector<int32_t> damagedFrames;
    for (int32_t frame = 1; frame <= 15; ++frame) {
        const float before = victim->health;
        zone->Tick(0.4f);
        if (victim->health != before) {
            EXPECT_EQ(before - victim->health, 5.0f);
            damagedFrames.push_back(frame);
        }
    }
    EXPECT_EQ(damagedFrames, (std::vector<int32_t>{1, 3, 5, 8, 10, 13, 15}));
}

TEST_F(ZoneDamageTest, AZoneWithoutDamageNeverCountsDown)
{
    zone->damageCounter = 0.3f;
    zone->OnEnter(victim);
    for (int32_t frame = 0; frame < 10; ++frame)
        zone->Tick(0.4f);
    EXPECT_EQ(zone->damageCounter, 0.3f);
    EXPECT_EQ(victim->health, 100.0f);
}

// Only physics actors take damage; a destroyed actor's entry becomes null
// and another actor's exit still finds its own entry.
TEST_F(ZoneDamageTest, DestroyedActorsAreSkippedAndTheirEntriesNulled)
{
    Engine::PhysActor* doomed = Make<Engine::PhysActor>("Engine::PhysActor");
    Engine::Actor* plain = Make<Engine::Actor>("Engine::Actor");
    zone->damagePerSecond = 2.5f;
    zone->OnEnter(doomed);
    zone->OnEnter(plain);
    zone->OnEnter(victim);
    package->RemoveChild(doomed);                     // the package held its only strong reference
    ASSERT_EQ(Core::Object::StrongCount(doomed), 0);

    zone->Tick(0.1f);
    EXPECT_EQ(victim->health, 97.5f);
    ASSERT_EQ(zone->actors.count, 3);
    EXPECT_EQ(zone->actors[0].Peek(), nullptr);
    EXPECT_EQ(zone->actors[1].Get(), plain);

    zone->OnExit(victim);
    ASSERT_EQ(zone->actors.count, 2);
    EXPECT_EQ(zone->actors[1].Get(), plain);
}

// The zone is the instigator and its damage type is passed on; an actor
// that leaves its package while taking damage stays alive for the call.
TEST_F(ZoneDamageTest, DamageNamesTheZoneAndTheTypeAndHoldsTheActorForTheCall)
{
    auto* leaving = Make<DamageRecordingActor>("Engine::DamageRecordingActor");
    leaving->leavesWhenDamaged = true;
    zone->damagePerSecond = 5.0f;
    zone->damageType = Name("Fire");
    zone->OnEnter(leaving);
    zone->Tick(0.5f);
    ASSERT_EQ(DamageRecordingActor::taken.size(), 1u);
    const DamageRecordingActor::Damage& damage = DamageRecordingActor::taken[0];
    EXPECT_EQ(damage.instigator, zone);
    EXPECT_EQ(damage.amount, 5.0f);
    EXPECT_EQ(damage.type, Name("Fire"));
    EXPECT_EQ(damage.strongCount, 1);
    EXPECT_EQ(zone->actors[0].Get(), nullptr);       // released after the call

    auto* untyped = Make<DamageRecordingActor>("Engine::DamageRecordingActor");
    zone->damageType = Name();
    zone->OnEnter(untyped);
    zone->Tick(1.0f);
    ASSERT_EQ(DamageRecordingActor::taken.size(), 2u);
    EXPECT_TRUE(DamageRecordingActor::taken[1].type.IsNone());
}

// A child of the zone that destroys the zone while the zone ticks it.
class ZoneDestroyingChild : public Engine::Actor {
public:
    void Tick(float) override { outer->Destroy(); }
};

// A zone destroyed by a damage handler, or by a child during the actor part
// of its tick, lives until its tick returns: the damage still reaches the
// actors after it. The weak reference keeps the zone's memory readable to
// see when it went.
TEST_F(ZoneDamageTest, AZoneDestroyedDuringItsTickLivesUntilTheTickReturns)
{
    for (const bool byChild : {false, true}) {
        SCOPED_TRACE(byChild ? "by a child" : "by a damage handler");
        DamageRecordingActor::taken.clear();
        auto* zoneToGo = Make<Engine::ZoneInfo>("Engine::ZoneInfo");
        auto* first = Make<DamageRecordingActor>("Engine::DamageRecordingActor");
        auto* second = Make<DamageRecordingActor>("Engine::DamageRecordingActor");
        first->destroysInstigator = !byChild;
        ZoneDestroyingChild child;
        child.classDesc = Engine::Actor::StaticClass();
        child.AddRef();                               // the test's, as a stack object
        if (byChild)
            ASSERT_TRUE(zoneToGo->AddChild(&child));
        WeakRef<Engine::ZoneInfo> watched(zoneToGo);
        zoneToGo->damagePerSecond = 5.0f;
        zoneToGo->OnEnter(first);
        zoneToGo->OnEnter(second);
        zoneToGo->CallTick(0.5f);
        ASSERT_EQ(DamageRecordingActor::taken.size(), 2u);
        EXPECT_TRUE(DamageRecordingActor::taken[0].instigatorAlive);
        EXPECT_TRUE(DamageRecordingActor::taken[1].instigatorAlive);
        EXPECT_EQ(DamageRecordingActor::taken[1].instigator, zoneToGo);
        EXPECT_EQ(watched.Get(), nullptr);
    }
}

TEST_F(ZoneDamageTest, LoadingAssignsTheZoneAndLogsAFailure)
{
    LogLineRecorder log;
    const LogCallback callback = LogCallback::FromMethod(&log, &LogLineRecorder::Record);
    Log::Get()->AddCallback(callback);
    zone->name = Name("Lava");
    zone->Loaded();
    EXPECT_TRUE(log.lines.empty());
    world->assignSucceeds = false;
    zone->Loaded();
    Log::Get()->RemoveCallback(callback);
    EXPECT_EQ(log.Count("Failed to assign zone Lava"), 1);
    EXPECT_EQ(world->assignedZones, (std::vector<Engine::ZoneInfo*>{zone, zone}));
}

}  // namespace
