#pragma once
// What the physics actor tests share: the engine classes started, a
// deferred-call queue bound to PostDeferredCall (drained by the test), a
// scripted trace world, and physics actors made through the class system
// (the events hold counted references, so actors must be owned).
#include <mutex>
#include <string>
#include <vector>

#include "core/reflect/ClassDesc.h"
#include "core/reflect/ClassRegistry.h"
#include "core/system/Core.h"
#include "engine/objects/PhysActor.h"
#include "engine/objects/PhysActorEvents.h"
#include "engine/objects/Registration.h"
#include "engine/objects/tests/EngineTestSupport.h"
#include "engine/objects/tests/ScriptedTraceWorld.h"

// A physics actor that records its event operations in one journal shared
// by all ("rider.BumpInto(base)"), which outlives the actors.
class RecordingPhysActor : public Engine::PhysActor {
public:
    void Think() override { Note("Think()"); }
    void Bump(PhysActor* other) override { Note("Bump(" + Label(other) + ")"); }
    void BumpInto(PhysActor* other) override { Note("BumpInto(" + Label(other) + ")"); }
    void Bounce(Geom::Vec3& n) override { Note("Bounce(" + std::to_string(int(n.z)) + ")"); }
    void ToggleWater(bool entering) override { Note(entering ? "ToggleWater(true)" : "ToggleWater(false)"); }

    void Note(const std::string& call) { journal.push_back(label + "." + call); }
    static std::string Label(const PhysActor* actor)
    {
        return actor ? static_cast<const RecordingPhysActor*>(actor)->label : std::string("null");
    }

    static inline ClassDesc* staticClass = nullptr;
    static inline std::vector<std::string> journal;
    std::string label;
};

// The holders of one kind of deferred event that are alive, over the kind's eight pools.
template <typename Event>
int32_t LiveEventHolders()
{
    PoolShards& pools = LambdaWrapper<Event>::Pools();
    int32_t live = 0;
    for (uint32_t i = 0; i < Pool::kShardCount; ++i)
        live += pools.Shard(i).LiveCount();
    return live;
}

class PhysActorTest : public EngineClassesTest {
protected:
    void SetUp() override
    {
        EngineClassesTest::SetUp();
        Engine::RegisterEngineClass<RecordingPhysActor>(true, "Engine::RecordingPhysActor",
                                                        Engine::PhysActor::StaticClass(), 0, nullptr);
        RecordingPhysActor::journal.clear();
        PostDeferredCall.BindLambda([this](const DeferredCall& call) {
            std::lock_guard<std::mutex> hold(queueLock);
            queue.push_back(call);
        });
    }
    void TearDown() override
    {
        queue.clear();
        PostDeferredCall.Reset();
        Engine::RegisterEngineClass<RecordingPhysActor>(false, "", nullptr, 0, nullptr);
        EngineClassesTest::TearDown();
    }

    template <typename T = Engine::PhysActor>
    static Ref<T> Make(const char* label = "")
    {
        Ref<T> actor(static_cast<T*>(ClassDesc::CreateInstance(T::staticClass)));   // its one reference
        if constexpr (std::is_same_v<T, RecordingPhysActor>)
            actor->label = label;
        return actor;
    }

    // Runs the posted calls in posting order; returns how many ran.
    size_t Drain()
    {
        std::vector<DeferredCall> calls;
        {
            std::lock_guard<std::mutex> hold(queueLock);
            calls.swap(queue);
        }
        for (const DeferredCall& call : calls)
            call.Invoke();
        return calls.size();
    }
    size_t Posted()
    {
        std::lock_guard<std::mutex> hold(queueLock);
        return queue.size();
    }

    std::mutex queueLock;
    std::vector<DeferredCall> queue;
};
