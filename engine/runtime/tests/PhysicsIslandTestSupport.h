#pragma once
// What the physics step's tests share: a physics actor whose reach, step
// and handlers the test controls and notes, a deferred-call queue that
// records how many calls ran, and a Runtime fixture with a map made in
// place and both on it.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/system/Core.h"
#include "engine/objects/PhysActor.h"
#include "engine/runtime/tests/RuntimeTestSupport.h"

// A physics actor for the island tests. With fixedReach its reach box is
// `reach`; its step then only moves it by stepMove (and posts a call naming
// it when postInStep), else it is the real step. Every step, TickPhysics and
// handler is noted; handlers run on the main thread.
// One physics step at 60 Hz.
inline constexpr float kPhysicsTestStep = 1.0f / 60.0f;

class IslandProbeActor : public Engine::PhysActor {
public:
    static inline ClassDesc* staticClass = nullptr;
    static inline std::mutex stepMutex;
    static inline std::vector<int32_t> stepIslands;   // the islandIndex of each step, in step order
    static inline std::vector<std::string> handled;   // main thread: the handlers' and posted calls' notes

    Geom::Box3 GetMoveBounds(float seconds) override
    {
        return fixedReach ? reach : PhysActor::GetMoveBounds(seconds);
    }
    void Step(float seconds) override
    {
        steps.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(stepMutex);
            stepIslands.push_back(islandIndex);
        }
        if (!fixedReach) {
            PhysActor::Step(seconds);
            return;
        }
        movement.origin += stepMove;
        if (postInStep)
            PostDeferredCall.Invoke(DeferredCall::FromLambda([this] { Note("posted"); }));
    }
    void TickPhysics(float) override { ++tickPhysicsCalls; }
    void Bump(PhysActor* other) override { Note("bump", other); }
    void BumpInto(PhysActor* other) override { Note("bumpInto", other); }
    void Bounce(Geom::Vec3& normal) override
    {
        Note("bounce " + std::to_string(normal.x) + " " + std::to_string(normal.y) + " " + std::to_string(normal.z));
    }

    void Note(const std::string& what, PhysActor* other = nullptr)
    {
        const int32_t otherId = other && other->IsA(staticClass) ? static_cast<IslandProbeActor*>(other)->id : -1;
        handled.push_back(std::to_string(id) + " " + what + (other ? " " + std::to_string(otherId) : ""));
    }

    int32_t id = 0;
    bool fixedReach = true;
    Geom::Box3 reach;
    Geom::Vec3 stepMove{0.0f, 0.0f, 0.0f};
    bool postInStep = false;
    std::atomic<int32_t> steps{0};
    int32_t tickPhysicsCalls = 0;
};

// PostDeferredCall and RunDeferredCalls bound to a queue that any thread
// posts to and the main thread drains, in posting order.
class TestCallQueue {
public:
    void Bind()
    {
        PostDeferredCall.BindMethod(this, &TestCallQueue::Post);
        RunDeferredCalls.BindMethod(this, &TestCallQueue::Drain);
    }
    static void Unbind()
    {
        PostDeferredCall.Reset();
        RunDeferredCalls.Reset();
    }
    void Post(const DeferredCall& call)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    void Drain()
    {
        std::vector<DeferredCall> running;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running.swap(calls_);
        }
        for (const DeferredCall& call : running)
            call.Invoke();
        ran += int32_t(running.size());
    }
    int32_t Pending()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return int32_t(calls_.size());
    }

    int32_t ran = 0;

private:
    std::mutex mutex_;
    std::vector<DeferredCall> calls_;
};

class PhysicsIslandTest : public RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        Engine::RegisterEngineClass<IslandProbeActor>(true, "Engine::IslandProbeActor",
                                                      Engine::PhysActor::StaticClass(), 0, nullptr);
        IslandProbeActor::stepIslands.clear();
        IslandProbeActor::handled.clear();
        queue.Bind();
        InitRuntime();
        MakeMapInPlace();
    }
    void TearDown() override
    {
        Runtime::Destroy();                          // the actors go before their class
        TestCallQueue::Unbind();
        Engine::RegisterEngineClass<IslandProbeActor>(false, "", nullptr, 0, nullptr);
        RuntimeTest::TearDown();
    }

    // An actor whose reach is the box from lo to hi, at the box's centre.
    IslandProbeActor* AddProbe(const Geom::Vec3& lo, const Geom::Vec3& hi)
    {
        auto* actor = AddToMap<IslandProbeActor>();
        actor->id = int32_t(probes.size());
        actor->reach = Geom::Box3(lo, hi);
        actor->movement.origin = actor->movement.prevOrigin = (lo + hi) * 0.5f;
        probes.push_back(actor);
        return actor;
    }
    // A unit cube of reach at (x, y, 0).
    IslandProbeActor* AddCube(float x, float y = 0.0f)
    {
        return AddProbe(Geom::Vec3(x, y, 0.0f), Geom::Vec3(x + 1.0f, y + 1.0f, 1.0f));
    }

    // The island numbers a union-find over this step's neighbour lists
    // gives: components numbered in ascending order of their smallest
    // collection index, per actor in collection order.
    std::vector<int32_t> UnionFindIslands()
    {
        const int32_t n = runtime->physicsActors.count;
        std::vector<int32_t> parent(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            parent[size_t(i)] = i;
        auto find = [&parent](int32_t x) {
            while (parent[size_t(x)] != x)
                x = parent[size_t(x)] = parent[size_t(parent[size_t(x)])];
            return x;
        };
        std::unordered_map<const Engine::PhysActor*, int32_t> index;
        for (int32_t i = 0; i < n; ++i)
            index[runtime->physicsActors[i]] = i;
        for (int32_t i = 0; i < n; ++i)
            for (const Engine::PhysActor* other : runtime->islandNeighbours[i]) {
                const int32_t a = find(i), b = find(index.at(other));
                if (a != b)
                    parent[size_t(std::max(a, b))] = std::min(a, b);
            }
        std::vector<int32_t> number(static_cast<size_t>(n), -1), islands(static_cast<size_t>(n));
        int32_t next = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t root = find(i);
            if (number[size_t(root)] < 0)
                number[size_t(root)] = next++;
            islands[size_t(i)] = number[size_t(root)];
        }
        return islands;
    }
    std::vector<int32_t> IslandIndices()
    {
        std::vector<int32_t> found;
        for (const Engine::PhysActor* actor : runtime->physicsActors)
            found.push_back(actor->islandIndex);
        return found;
    }

    TestCallQueue queue;
    std::vector<IslandProbeActor*> probes;
};
