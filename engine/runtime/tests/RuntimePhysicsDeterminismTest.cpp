// The physics step gives the same world at any worker count: 2,000 walking,
// falling and bouncing actors in separate rooms, 100 steps at 1, 2 and 8
// workers, end bit for bit alike (origins, velocities, islands, sleeping)
// and run the same handlers in the same order; every actor is stepped once
// per step.
#include <cstring>
#include <random>

#include "core/threads/JobSystem.h"
#include "engine/runtime/tests/PhysicsIslandTestSupport.h"
#include "engine/runtime/tests/TraceMapWriter.h"

namespace {

using Engine::PhysActor;
using TraceTest::AddBoxFaces;
using TraceTest::GroupWriter;

constexpr int32_t kSceneActors = 2000;
constexpr int32_t kSceneSteps = 100;
constexpr int32_t kRoomsPerSide = 6;
constexpr float kRoomSize = 14.0f;
// A room with its outer walls is 16 wide (14 plus 1 on each side), so 6 units of empty space lie
// between neighbours.
constexpr float kRoomPitch = 22.0f;                   // rooms apart by more than any reach
constexpr float kRoomWallHeight = 4.0f;

struct ActorState {
    uint32_t bits[6];                                 // origin, velocity
    int32_t islandIndex;
    bool sleeping;
    bool operator==(const ActorState& other) const
    {
        return std::memcmp(bits, other.bits, sizeof(bits)) == 0 && islandIndex == other.islandIndex &&
               sleeping == other.sleeping;
    }
};

// The handled names keep their order. islands is the sum of the island counts over all steps, so a
// difference in any one step can show up in it.
struct SceneResult {
    std::vector<ActorState> actors;
    std::vector<std::string> handled;
    int32_t callsRun = 0;
    int32_t islands = 0;
};

class RuntimePhysicsDeterminismTest : public PhysicsIslandTest {
protected:
    // Rooms with a floor, four walls and a pillar, each apart from the others.
    void BuildRooms()
    {
        GroupWriter writer(runtime->mapFile);
        for (int32_t ry = 0; ry < kRoomsPerSide; ++ry)
            for (int32_t rx = 0; rx < kRoomsPerSide; ++rx) {
                const float x0 = float(rx) * kRoomPitch, y0 = float(ry) * kRoomPitch;
                const float x1 = x0 + kRoomSize, y1 = y0 + kRoomSize;
                // The floor's top is at z = 0 and it reaches 1 unit past the room on each side, so
                // it also lies under the walls.
                AddBoxFaces(writer, Geom::Vec3(x0 - 1, y0 - 1, -1), Geom::Vec3(x1 + 1, y1 + 1, 0));
                AddBoxFaces(writer, Geom::Vec3(x0 - 1, y0 - 1, 0), Geom::Vec3(x0, y1 + 1, kRoomWallHeight));
                AddBoxFaces(writer, Geom::Vec3(x1, y0 - 1, 0), Geom::Vec3(x1 + 1, y1 + 1, kRoomWallHeight));
                AddBoxFaces(writer, Geom::Vec3(x0, y0 - 1, 0), Geom::Vec3(x1, y0, kRoomWallHeight));
                AddBoxFaces(writer, Geom::Vec3(x0, y1, 0), Geom::Vec3(x1, y1 + 1, kRoomWallHeight));
                // The pillar shifts with the room: rx = 3, ry = 4 gives 7 % 5 = 2, so it starts 6
                // units in. The largest shift ends it at 9.5 of 14, inside the walls.
                const float px = x0 + 4.0f + float((rx + ry) % 5), py = y0 + 6.0f;
                AddBoxFaces(writer, Geom::Vec3(px, py, 0), Geom::Vec3(px + 1.5f, py + 1.5f, 1.0f));
            }
        writer.Finish(0, Geom::Vec3(0, 0, 0));
        runtime->mapFile.FinishVertexBuffer();
        runtime->trace.Setup();
    }

    // A third walks on the floor, a third falls from above it, a third
    // bounces; crowded rooms first, the last ones nearly empty.
    void Populate()
    {
        // The generator is local and its seed fixed, so every call draws the same numbers and
        // builds the same scene. Adding, dropping or moving a draw changes all actors after it.
        std::mt19937 random(20261216);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int32_t i = 0; i < kSceneActors; ++i) {
            const float u = unit(random);
            // Squaring u crowds the low rooms: u = 0.5 gives room 9 of 36. Room 0 takes every u
            // below 1/6, about 333 actors, while room 35 needs about 0.986 or more, some 28
            // actors.
            const int32_t room = int32_t(u * u * float(kRoomsPerSide * kRoomsPerSide));
            // The remainder is the column and the quotient the row: room 8 is column 2, row 1. The
            // 0.6 margin leaves an actor of radius 0.3 clear of the walls.
            const float x = float(room % kRoomsPerSide) * kRoomPitch + 0.6f + unit(random) * (kRoomSize - 1.2f);
            const float y = float(room / kRoomsPerSide) * kRoomPitch + 0.6f + unit(random) * (kRoomSize - 1.2f);
            auto* actor = AddToMap<IslandProbeActor>();
            actor->id = i;
            actor->fixedReach = false;
            actor->collision.radius = 0.3f;
            actor->collision.height = 0.6f;
            actor->movement.angles = Geom::Vec3(0.0f, 0.0f, unit(random) * 360.0f);
            // Walkers start 0.01 above their collision height of 0.6, over a floor at z = 0.
            float z = 0.61f;
            switch (i % 3) {
            case 0:
                actor->controller.forward = unit(random);
                actor->controller.left = unit(random) * 0.5f;
                break;
            case 1:
                z = 1.5f + unit(random) * 2.0f;
                break;
            default:
                actor->movement.type = PhysActor::MT_BOUNCING;
                actor->movement.restitution = 0.7f;
                actor->velocity = Geom::Vec3(unit(random) * 8.0f - 4.0f, unit(random) * 8.0f - 4.0f, unit(random) * 4.0f);
                z = 1.0f + unit(random) * 2.0f;
                break;
            }
            // The previous origin is set too, so no actor begins with a jump from some older
            // position.
            actor->origin = actor->movement.origin = actor->movement.prevOrigin = Geom::Vec3(x, y, z);
            actors.push_back(actor);
        }
        runtime->trace.UpdateTree();
    }

    // Builds the scene from nothing, steps it and copies out the end state. Each call must start
    // alike, or a leftover of the run before would look like an effect of the worker count.
    SceneResult RunScene(int32_t workers)
    {
        JobSystem::Global()->Start(workers);
        runtime->mapFile.CreateObjectHeaps();
        runtime->trace.RegisterModelCallbacks();
        actors.clear();
        // The handler list is static and the queue's counter keeps counting, so both are reset to
        // cover this run alone.
        IslandProbeActor::handled.clear();
        queue.ran = 0;
        BuildRooms();
        Populate();
        SceneResult result;
        for (int32_t step = 0; step < kSceneSteps; ++step) {
            runtime->TickPhysics(kPhysicsTestStep);
            runtime->trace.UpdateTree();             // as the end of every frame does
            result.islands += runtime->islandOrder.count;
            // The count must match exactly after each step, so an actor left out and one stepped
            // twice both fail. The early return leaves result.actors empty, and the caller's size
            // check then ends the test.
            for (IslandProbeActor* actor : actors)
                if (actor->steps.load() != step + 1) {
                    ADD_FAILURE() << "actor " << actor->id << " stepped " << actor->steps.load() << " times by step "
                                  << step + 1;
                    return result;
                }
        }
        for (IslandProbeActor* actor : actors) {
            ActorState state{};
            // Copies three floats starting at x, which needs x, y and z to lie next to each other.
            // bits + 3 is the fourth 32-bit word, where the velocity begins.
            std::memcpy(state.bits, &actor->movement.origin.x, 12);
            std::memcpy(state.bits + 3, &actor->velocity.x, 12);
            state.islandIndex = actor->islandIndex;
            state.sleeping = actor->sleeping;
            result.actors.push_back(state);
        }
        result.handled = IslandProbeActor::handled;
        result.callsRun = queue.ran;
        return result;
    }

    // In creation order, so index i is the actor with id i in every run and the results can be
    // compared entry by entry.
    std::vector<IslandProbeActor*> actors;
};

TEST_F(RuntimePhysicsDeterminismTest, OneTwoAndEightWorkersGiveTheSameWorld)
{
    const SceneResult serial = RunScene(1);
    ASSERT_EQ(serial.actors.size(), size_t(kSceneActors));
    // The scene does what it is for: many islands, moving actors, handlers.
    EXPECT_GT(serial.islands / kSceneSteps, 30);
    // A scene without posted calls or handlers would compare as equal and prove nothing, so the
    // serial run must show some first.
    EXPECT_GT(serial.callsRun, 100);
    EXPECT_FALSE(serial.handled.empty());
    // Reads the live actors of the serial run, so it has to come before the next RunScene refills
    // the list.
    int32_t moved = 0;
    for (size_t i = 0; i < actors.size(); ++i)
        moved += !actors[i]->sleeping;
    EXPECT_GT(moved, 0);

    for (int32_t workers : {2, 8}) {
        SCOPED_TRACE(workers);
        const SceneResult parallel = RunScene(workers);
        ASSERT_EQ(parallel.actors.size(), serial.actors.size());
        // Counting the differences gives one failure with a total instead of a message for each of
        // up to 2,000 actors.
        int32_t differing = 0;
        for (size_t i = 0; i < serial.actors.size(); ++i)
            differing += !(parallel.actors[i] == serial.actors[i]);
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(parallel.callsRun, serial.callsRun);
        EXPECT_TRUE(parallel.handled == serial.handled) << "handlers ran in another order";
        EXPECT_EQ(parallel.islands, serial.islands);
    }
}

}  // namespace
