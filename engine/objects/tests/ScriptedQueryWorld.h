/*
 * Gives engine tests a world whose answers come from public members that a test fills before
 * running the code under check. The query overrides push their arguments onto vectors and then
 * reply from a queue, a flag or a fixed list, without testing shapes or positions, so a test
 * compares the recorded boxes, spheres and views itself. The fixture creates the world after the
 * base set-up and destroys it before the base teardown.
 */
#pragma once
// A recording world that also answers the baked-light tables, zone
// assignment and the physics actors' queries: answers are set beforehand
// (queued per call where a test needs several), and every call is recorded
// with its arguments.
#include <deque>
#include <memory>
#include <vector>

#include "engine/objects/tests/EngineTestSupport.h"
#include "engine/objects/tests/RecordingActorWorld.h"

class ScriptedQueryWorld : public RecordingActorWorld {
public:
    struct BoxQuery {
        Geom::Box3 box;
        Geom::Vec3 position{0.0f, 0.0f, 0.0f};
        uint32_t flags = 0;
        Engine::Actor* actor = nullptr;
    };
    struct SphereQuery {
        Geom::Vec4 sphere{0.0f, 0.0f, 0.0f, 0.0f};
        Engine::Actor* actor = nullptr;
    };
    struct SightQuery {
        Name className;
        Geom::Vec3 eye{0.0f, 0.0f, 0.0f};
        Geom::Vec3 view{0.0f, 0.0f, 0.0f};
        float fov = 0.0f;
        Engine::Actor* actor = nullptr;
    };

    // The spans point into the test's own vectors, so adding records after this call can leave
    // them dangling. cellLightCount follows the size of cellLightCells, while cellCount has to be
    // set separately.
    BakedLights GetBakedLights() override
    {
        BakedLights baked;
        baked.lights = std::span<BakedLightRecord>(bakedLights.data(), bakedLights.size());
        baked.indices = std::span<const uint32_t>(bakedIndices.data(), bakedIndices.size());
        baked.cellLightCount = int32_t(cellLightCells.size());
        baked.cellCount = cellCount;
        return baked;
    }
    // at() throws for an index past the table; a negative one turns into a huge size_t and throws
    // too.
    int32_t GetCellLightCell(int32_t cellLight) override { return cellLightCells.at(size_t(cellLight)); }
    void MarkCellDirty(int32_t cell) override { markedCells.push_back(cell); }
    bool AssignZone(Engine::ZoneInfo* zone) override
    {
        // Recorded before the flag is consulted, so a refused zone is listed as well.
        assignedZones.push_back(zone);
        return assignSucceeds;
    }
    bool TestBox(const Geom::Box3& box, const Geom::Vec3& position, uint32_t flags, Engine::Actor* actor) override
    {
        boxTests.push_back({box, position, flags, actor});
        // With true, false queued, the calls get true, false and then false from there on.
        return NextAnswer(testBoxAnswers, false);
    }
    void GetActorsInBox(const Geom::Box3& box, Array<Ref<Core::Object>>& out, Engine::Actor* actor) override
    {
        // Shares BoxQuery with TestBox; this search takes no position or flags, so both are stored
        // as zero.
        boxSearches.push_back({box, Geom::Vec3(0.0f, 0.0f, 0.0f), 0, actor});
        // Appends the whole list in order, neither clearing out first nor comparing the actors
        // with the box.
        for (Core::Object* found : actorsFound)
            out.Add(Ref<Core::Object>(found));
    }
    void GetActorsInRadius(const Geom::Vec4& sphere, Array<Ref<Core::Object>>& out, Engine::Actor* actor) override
    {
        sphereSearches.push_back({sphere, actor});
        for (Core::Object* found : actorsFound)
            out.Add(Ref<Core::Object>(found));
    }
    Ref<Engine::Actor> CanSee(Name className, const Geom::Vec3& eye, const Geom::Vec3& view, float fov,
                              Engine::Actor* actor) override
    {
        sightQueries.push_back({className, eye, view, fov, actor});
        // Eye, fov and the asking actor are recorded but have no effect on the answer.
        const bool seen = actorSeen != nullptr && view.LengthSq() != 0.0f && actorSeen->IsAName(className);
        return Ref<Engine::Actor>(seen ? actorSeen : nullptr);
    }

    std::vector<BakedLightRecord> bakedLights;
    std::vector<uint32_t> bakedIndices;
    std::vector<int32_t> cellLightCells;              // the cell of each cell-light record
    int32_t cellCount = 0;
    std::vector<int32_t> markedCells;

    bool assignSucceeds = true;
    std::vector<Engine::ZoneInfo*> assignedZones;

    std::deque<bool> testBoxAnswers;                  // then false
    std::vector<Core::Object*> actorsFound;           // listed by both searches
    Engine::Actor* actorSeen = nullptr;               // seen by a view of non-zero length for its class
    std::vector<BoxQuery> boxTests;
    std::vector<BoxQuery> boxSearches;
    std::vector<SphereQuery> sphereSearches;
    std::vector<SightQuery> sightQueries;

private:
    template <typename T>
    static T NextAnswer(std::deque<T>& answers, T otherwise)
    {
        if (answers.empty())
            return otherwise;
        // Copied before the pop, which destroys the element that front refers to.
        const T answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Engine classes started, a package for the actors and the scripted world
// installed as the current one.
class ScriptedWorldTest : public ActorPackageTest {
protected:
    void SetUp() override
    {
        ActorPackageTest::SetUp();
        world = std::make_unique<ScriptedQueryWorld>();
    }
    void TearDown() override
    {
        world.reset();
        ActorPackageTest::TearDown();
    }

    std::unique_ptr<ScriptedQueryWorld> world;
};
