// Navigating agents over a scripted navigation system: route requests,
// passing route points, turning, sidestepping, water, arrival with
// GoalReached (native and script override), the stuck timer, the tick's
// scheduling, random goals, the route's debug lines, the natives' slots,
// circle tangents and agents ticked on several job workers.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/system/CVarTable.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/NavAgent.h"
#include "engine/objects/NavAgentNatives.h"
#include "engine/objects/tests/PhysActorTestSupport.h"
#include "engine/objects/tests/ScriptedNavWorld.h"
#include "script/module/ScriptModule.h"
#include "script/vm/VmStack.h"
#include "script/vm/tests/ScriptTestProgram.h"

using Engine::NavAgent;

namespace {

// Counts the native GoalReached.
class CountingNavAgent : public NavAgent {
public:
    // Counts deliveries instead of running NavAgent's own reaction, so a test can tell a goal that
    // is merely pending from one that has been delivered, and one delivery from two.
    void GoalReached() override { ++goalsReached; }

    static inline ClassDesc* staticClass = nullptr;
    int32_t goalsReached = 0;
};

// At the turn speed of 180 degrees per second that the turning cases expect, one tick of this
// length turns an agent by at most 9 degrees.
constexpr float kDt = 0.05f;

// A point in the xy plane, with degrees counted from +x towards +y: AtAngle(90, 10) is about (0,
// 10, 0). The sine and cosine round, so results that depend on it are compared with a tolerance.
Geom::Vec3 AtAngle(float degrees, float distance)
{
    const float radians = degrees / 57.29578f;
    return Geom::Vec3(std::cos(radians) * distance, std::sin(radians) * distance, 0.0f);
}

// Compares exactly, without a tolerance, because these values are meant to be handed through to
// the world and not computed on the way.
void ExpectPick(const ScriptedNavWorld::PickRequest& request, int32_t hull, const Geom::Vec3& centre, float radius,
                bool option)
{
    EXPECT_EQ(request.hull, hull);
    EXPECT_EQ(request.centre, centre);
    EXPECT_EQ(request.radius, radius);
    EXPECT_EQ(request.option, option);
}

}  // namespace

// Fixture that adds a counting agent class and a scripted navigation world to the actor fixture.
// Tests set the world's routes, hits and water level, drive the agent's tick functions by hand and
// then read back what the world recorded.
class NavAgentTest : public PhysActorTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the registration below names NavAgent's class as the
        // parent.
        PhysActorTest::SetUp();
        Engine::RegisterEngineClass<CountingNavAgent>(true, "Engine::CountingNavAgent", NavAgent::StaticClass(), 0,
                                                      nullptr);
        world = std::make_unique<ScriptedNavWorld>();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order: the world goes first, then the class registration, and
        // the base fixture last.
        world.reset();
        Engine::RegisterEngineClass<CountingNavAgent>(false, "", nullptr, 0, nullptr);
        PhysActorTest::TearDown();
    }

    // An agent of radius 0.5 standing at position with the given yaw.
    Ref<CountingNavAgent> Agent(const Geom::Vec3& position = Geom::Vec3(0, 0, 0), float yaw = 0.0f)
    {
        Ref<CountingNavAgent> agent = Make<CountingNavAgent>();
        // The agent has two current positions. The avoidance sweep starts from origin, while
        // passing route points is judged by movement.origin. A test that moves just one of them
        // shows which is read.
        agent->origin = position;
        agent->movement.origin = position;
        // With the previous position equal to the current one, the last step measures zero until a
        // test moves the agent.
        agent->movement.prevOrigin = position;
        agent->movement.angles.x = yaw;
        return agent;
    }

    // Created anew for each test. A test may reset it early to see how an agent behaves with no
    // world present.
    std::unique_ptr<ScriptedNavWorld> world;
};

TEST_F(NavAgentTest, ARouteIsRequestedInTheNextAsyncTickAndPointZeroIsPassedAtOnce)
{
    Ref<CountingNavAgent> agent = Agent(Geom::Vec3(1, 2, 0));
    // A hull other than 0 and a stuck time other than 0 make it visible that the hull reaches the
    // request and that NavigateTo clears the timer.
    agent->navigation.hullIndex = 2;
    agent->navigation.stuckTime = 4.0f;
    world->SetRoute({Geom::Vec3(1, 2, 0), Geom::Vec3(11, 2, 0), Geom::Vec3(21, 2, 0)});

    agent->NavigateTo(Geom::Vec3(21, 2, 0));
    EXPECT_TRUE(agent->navigation.dirtyFlag);
    EXPECT_EQ(agent->navigation.stuckTime, 0.0f);
    EXPECT_FALSE(agent->IsNavigating()) << "nothing is computed before the asynchronous tick";
    EXPECT_TRUE(world->routeRequests.empty());

    agent->TickAsync(kDt);
    ASSERT_EQ(world->routeRequests.size(), 1u);
    const ScriptedNavWorld::RouteRequest& request = world->routeRequests[0];
    EXPECT_EQ(request.hull, 2);
    EXPECT_EQ(request.start, Geom::Vec3(1, 2, 0));
    EXPECT_EQ(request.goal, Geom::Vec3(21, 2, 0));
    EXPECT_EQ(request.startTriangle, -1);
    EXPECT_EQ(request.endTriangle, -1);
    EXPECT_TRUE(agent->IsNavigating());
    EXPECT_FALSE(agent->navigation.dirtyFlag);
    EXPECT_EQ(agent->navigation.path.count, 3);
    EXPECT_EQ(agent->navigation.pathIndex, 1) << "point 0 is passed, point 1 is 10 away";
    EXPECT_EQ(agent->controller.forward, 1.0f) << "facing point 1";
    EXPECT_EQ(agent->movement.angles.x, 0.0f);
    EXPECT_FALSE(agent->goalReachedPending);

    // The first tick cleared the dirty flag, so this one follows the stored route and asks for no
    // new one.
    agent->TickAsync(kDt);
    EXPECT_EQ(world->routeRequests.size(), 1u) << "one request per NavigateTo";
}

// Turning towards route point 1 from an agent at the origin.
TEST_F(NavAgentTest, TurnsTheShortWayLimitedByTurnSpeedAndSlowsWithTheAngleOff)
{
    struct Case {
        float yaw;
        float targetAngle;
        float seconds;
        float expectedYaw;
        float expectedForward;
    };
    // The turn is limited to 180 degrees times the seconds passed, and forward is 1 - angle / 45,
    // not below 0, using the angle off before the turn. From 350 to 10 the angle is 20: the yaw
    // gains 9 and becomes 359, and forward is 1 - 20/45 = 25/45. The yaw is not wrapped into 0 to
    // 360: -10 becomes -1, and 720 stays 720.
    const Case cases[] = {
        {350.0f, 10.0f, 0.05f, 359.0f, 25.0f / 45.0f},   // +20, not -340: 9 degrees of it
        {10.0f, 350.0f, 0.05f, 1.0f, 25.0f / 45.0f},     // -20 the other way
        {-10.0f, 10.0f, 0.05f, -1.0f, 25.0f / 45.0f},    // a negative yaw counts as 350
        {0.0f, 90.0f, 0.05f, 9.0f, 0.0f},                // 90 degrees off: turning on the spot
        {0.0f, 5.0f, 0.05f, 5.0f, 40.0f / 45.0f},        // within one step's turn
        {720.0f, 0.0f, 0.05f, 720.0f, 1.0f},             // whole turns are no turn
        {0.0f, 200.0f, 1.0f, -160.0f, 0.0f},             // 180 per second for a second: -160 in full
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.yaw << " to " << c.targetAngle);
        Ref<CountingNavAgent> agent = Agent(Geom::Vec3(0, 0, 0), c.yaw);
        // Point 1 lies in the wanted direction, and a further point behind it keeps it from being
        // the last one, which would be passed at twice the radius.
        world->SetRoute({Geom::Vec3(0, 0, 0), AtAngle(c.targetAngle, 10.0f), AtAngle(c.targetAngle, 20.0f)});
        agent->NavigateTo(AtAngle(c.targetAngle, 20.0f));
        // A single tick is enough: it computes the route, passes point 0 and already steers
        // towards point 1.
        agent->TickAsync(c.seconds);
        EXPECT_NEAR(agent->movement.angles.x, c.expectedYaw, 1e-3f);
        EXPECT_NEAR(agent->controller.forward, c.expectedForward, 1e-3f);
    }
}

// Passed: within the radius, the last point within twice the radius, or
// beyond the end of the leg from the point before.
TEST_F(NavAgentTest, RoutePointsCountAsPassedByDistanceOrByLeavingTheirLeg)
{
    struct Case {
        const char* what;
        Geom::Vec3 position;
        int32_t expectedIndex;
    };
    // With radius 0.5, x = 9.6 is 0.4 from point 1 and passes it. At (10.2, 3) the distance is
    // about 3, but the position along the leg is 10.2 of 10, so the leg has been left. At 19.1 one
    // tick passes two points: point 1 by its leg, then the last one, since 0.9 lies within 1.0
    // although it is beyond 0.5.
    const Case cases[] = {
        {"short of point 1", Geom::Vec3(9.0f, 0, 0), 1},
        {"within the radius of point 1", Geom::Vec3(9.6f, 0, 0), 2},
        {"beyond point 1 along the leg, off to the side", Geom::Vec3(10.2f, 3.0f, 0), 2},
        {"height does not count", Geom::Vec3(9.6f, 0, 50.0f), 2},
        {"twice the radius from the last point", Geom::Vec3(19.1f, 0, 0), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ref<CountingNavAgent> agent = Agent();
        world->SetRoute({Geom::Vec3(0, 0, 0), Geom::Vec3(10, 0, 0), Geom::Vec3(20, 0, 0)});
        agent->NavigateTo(Geom::Vec3(20, 0, 0));
        // This tick fetches the route and passes point 0, so that the next one judges the new
        // position against point 1 alone at first.
        agent->TickAsync(kDt);
        agent->movement.origin = c.position;
        agent->TickAsync(kDt);
        EXPECT_EQ(agent->navigation.pathIndex, c.expectedIndex);
        // An index equal to the number of points, here 3, means that the route is finished.
        EXPECT_EQ(agent->IsNavigating(), c.expectedIndex < 3);
    }
}

TEST_F(NavAgentTest, ReachingTheLastPointEndsTheRouteAndGoalReachedArrivesInTheSameFrame)
{
    Ref<CountingNavAgent> agent = Agent();
    world->SetRoute({Geom::Vec3(0, 0, 0), Geom::Vec3(10, 0, 0), Geom::Vec3(11, 0, 0)});
    agent->NavigateTo(Geom::Vec3(11, 0, 0));
    agent->TickAsync(kDt);
    // Establishes that the agent was walking, so that the zero checked after arrival is a real
    // stop and not a value left from the start.
    ASSERT_EQ(agent->controller.forward, 1.0f);

    agent->movement.origin = Geom::Vec3(10.2f, 0, 0);   // point 1 within r, point 2 within 2r
    agent->navigation.stuckTime = 2.0f;
    // One tick can pass several points. It goes through point 1, 0.2 away, and the last point, 0.8
    // away, and ends the route at once.
    agent->TickAsync(kDt);
    EXPECT_FALSE(agent->IsNavigating());
    EXPECT_EQ(agent->controller.forward, 0.0f);
    EXPECT_TRUE(agent->goalReachedPending);
    EXPECT_EQ(agent->navigation.stuckTime, 0.0f);
    EXPECT_EQ(agent->goalsReached, 0) << "not on the worker";

    // TickAsync may run on a job worker, so it just sets goalReachedPending. PostTickAsync makes
    // the call and clears the flag, which keeps game code off the workers.
    agent->PostTickAsync(kDt);
    EXPECT_EQ(agent->goalsReached, 1);
    EXPECT_FALSE(agent->goalReachedPending);
    agent->PostTickAsync(kDt);
    EXPECT_EQ(agent->goalsReached, 1) << "delivered once";
}

TEST_F(NavAgentTest, AFailedRouteLeavesTheAgentIdleWithoutGoalReached)
{
    Ref<CountingNavAgent> agent = Agent();
    // The points are given but the request reports failure, so the result has to be judged by that
    // report and not by whether points came back.
    world->SetRoute({Geom::Vec3(0, 0, 0), Geom::Vec3(5, 0, 0)}, false);
    agent->NavigateTo(Geom::Vec3(5, 0, 0));
    // Set after NavigateTo, which clears the timer itself. The zero checked below therefore comes
    // from handling the failed request.
    agent->navigation.stuckTime = 3.0f;
    agent->TickAsync(kDt);
    agent->PostTickAsync(kDt);
    EXPECT_FALSE(agent->IsNavigating());
    // The request is used up even though it failed; otherwise the same route would be asked for
    // again in each following tick.
    EXPECT_FALSE(agent->navigation.dirtyFlag);
    EXPECT_FALSE(agent->goalReachedPending);
    EXPECT_EQ(agent->goalsReached, 0);
    EXPECT_EQ(agent->navigation.stuckTime, 0.0f);
    EXPECT_TRUE(world->traces.empty()) << "no steering without a route";
}

TEST_F(NavAgentTest, NoWorldMeansNoRoute)
{
    // The world is removed before the agent is made. The request is still consumed, and a random
    // goal falls back to the agent's own position.
    world.reset();
    Ref<CountingNavAgent> agent = Agent();
    agent->NavigateTo(Geom::Vec3(5, 0, 0));
    agent->TickAsync(kDt);
    EXPECT_FALSE(agent->IsNavigating());
    EXPECT_FALSE(agent->navigation.dirtyFlag);
    EXPECT_EQ(agent->PickRandomGoal(3.0f, false), agent->movement.origin);
}

TEST_F(NavAgentTest, AWaterZoneLiftsTheAgent)
{
    for (bool inWater : {false, true}) {
        SCOPED_TRACE(inWater);
        // The agent stands at z = 0, so a level of 1 puts it under water and a level of -1 leaves
        // it dry.
        world->waterLevel = inWater ? 1.0f : -1.0f;
        Ref<CountingNavAgent> agent = Agent();
        // A falling velocity separates the two outcomes: in water z becomes 2, upwards, while on
        // dry ground the -3 stays untouched.
        agent->velocity = Geom::Vec3(1, 0, -3);
        world->SetRoute({Geom::Vec3(0, 0, 0), Geom::Vec3(10, 0, 0)});
        agent->NavigateTo(Geom::Vec3(10, 0, 0));
        agent->TickAsync(kDt);
        EXPECT_EQ(agent->velocity.z, inWater ? 2.0f : -3.0f);
    }
}

// The agent moves along +x at speed 1; the actor met stands 3 ahead.
TEST_F(NavAgentTest, ASweepHitSidestepsByWhereTheOtherActorGoes)
{
    struct Case {
        const char* what;
        Geom::Vec3 otherVelocity;
        Geom::Vec3 otherOrigin;
        bool left;
    };
    // An actor that crosses is passed on the side it comes from: when it moves towards +y, the
    // agent's left, the agent goes right. An actor too slow to count as crossing is passed on the
    // side away from where it stands. A y speed of 0.05 is too slow, and so is a purely vertical
    // speed of 9, because height is ignored.
    const Case cases[] = {
        {"crossing towards +y", Geom::Vec3(0, 5, 0), Geom::Vec3(3, 0, 0), false},
        {"crossing towards -y", Geom::Vec3(0, -5, 0), Geom::Vec3(3, 0, 0), true},
        {"standing on the left", Geom::Vec3(0, 0.05f, 0), Geom::Vec3(3, 1, 0), false},
        {"standing on the right", Geom::Vec3(0, 0, 9), Geom::Vec3(3, -1, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ref<CountingNavAgent> agent = Agent();
        agent->velocity = Geom::Vec3(1, 0, 0);
        // Both sides start pressed, so the tick has to release one of them and not just press the
        // other.
        agent->controller.left = agent->controller.right = 1.0f;
        Ref<Engine::PhysActor> other = Make();
        other->velocity = c.otherVelocity;
        other->origin = c.otherOrigin;
        // The rule refers to this round's actor, so each round must install its own before it
        // ticks the agent.
        world->traceRule = [&other](const Geom::Ray3&, Engine::Actor*) {
            Engine::ActorWorld::BoxHit hit;
            hit.hit = true;
            hit.fraction = 0.5f;
            hit.actor = Ref<Core::Object>(other.Get());
            return hit;
        };
        world->SetRoute({Geom::Vec3(0, 0, 0), Geom::Vec3(10, 0, 0)});
        agent->NavigateTo(Geom::Vec3(10, 0, 0));
        agent->TickAsync(kDt);
        EXPECT_EQ(agent->controller.left, c.left ? 1.0f : 0.0f);
        EXPECT_EQ(agent->controller.right, c.left ? 0.0f : 1.0f);
        EXPECT_EQ(agent->controller.forward, 1.0f) << "steering goes on";
    }
}

TEST_F(NavAgentTest, TheAvoidanceSweepLooksFiveRadiiAheadAndAStandingAgentSweepsNothing)
{
    for (const Geom::Vec3& velocity : {Geom::Vec3(0, 4, 0), Geom::Vec3(0, 0, 0)}) {
        Ref<CountingNavAgent> agent = Agent(Geom::Vec3(0, 0, 0));
        // Differs from movement.origin, which stays at zero, so the start of the recorded ray
        // shows which position was used.
        agent->origin = Geom::Vec3(0.5f, 0, 1);           // the render origin is swept from
        agent->collision.height = 1.5f;
        agent->velocity = velocity;
        agent->controller.left = agent->controller.right = 1.0f;
        // The world is shared by both rounds; without this the second round would find the first
        // one's sweep as well.
        world->traces.clear();
        world->SetRoute({Geom::Vec3(0, 0, 0), Geom::Vec3(10, 0, 0)});
        agent->NavigateTo(Geom::Vec3(10, 0, 0));
        agent->TickAsync(kDt);
        ASSERT_EQ(world->traces.size(), 1u);
        const ScriptedNavWorld::TraceCall& trace = world->traces[0];
        // The box is slightly narrower than the radius of 0.5, and the collision height of 1.5 is
        // applied in full both upwards and downwards.
        EXPECT_EQ(trace.box.minv, Geom::Vec3(-0.45f, -0.45f, -1.5f));
        EXPECT_EQ(trace.box.maxv, Geom::Vec3(0.45f, 0.45f, 1.5f));
        EXPECT_EQ(trace.ray.c, Geom::Vec3(0.5f, 0, 1));
        // The length comes from the radius and not from the speed: 5 * 0.5 = 2.5 in the direction
        // of a velocity of 4. A standing agent still makes the call, but with a ray of no length.
        EXPECT_EQ(trace.ray.d, velocity.LengthSq() > 0 ? Geom::Vec3(0, 2.5f, 0) : Geom::Vec3(0, 0, 0));
        EXPECT_EQ(trace.maxFraction, 1.0f);
        EXPECT_EQ(trace.flags, 0x40000008u);
        // The agent leaves itself out, as its own body stands at the start of the sweep.
        EXPECT_EQ(trace.ignore, agent.Get());
        EXPECT_EQ(agent->controller.left, 0.0f) << "cleared without a hit";
        EXPECT_EQ(agent->controller.right, 0.0f);
    }
}

TEST_F(NavAgentTest, StuckTimeGrowsWhileTheAgentLagsAndRestartsWhenItMovesOrPassesAPoint)
{
    Ref<CountingNavAgent> agent = Agent();
    // At speed 10 a step of 0.1 s should cover 1.0, and less than half of that counts as lagging.
    // The agent has not moved, so both ticks below add their 0.1 s. No route is needed for the
    // timer to run.
    agent->movement.speed = 10.0f;                     // half a step of 0.1 s: 0.5
    agent->TickPhysics(0.1f);
    agent->TickPhysics(0.1f);
    EXPECT_NEAR(agent->navigation.stuckTime, 0.2f, 1e-6f);

    agent->movement.prevOrigin = Geom::Vec3(0, 0, 0);  // the last step moved 0.4
    agent->movement.origin = Geom::Vec3(0, 0.4f, 0);
    agent->TickPhysics(0.1f);
    EXPECT_NEAR(agent->navigation.stuckTime, 0.3f, 1e-6f);

    // prevOrigin is still zero, so the step measures 0.5. That is not below the limit of 0.5, and
    // the timer restarts.
    agent->movement.origin = Geom::Vec3(0, 0.5f, 0);   // 0.5: enough
    agent->TickPhysics(0.1f);
    EXPECT_EQ(agent->navigation.stuckTime, 0.0f);

    // Following a route: stuck time is kept while no point is passed, and
    // restarts when one is.
    agent->movement.origin = Geom::Vec3(0, 0, 0);
    world->SetRoute({Geom::Vec3(0, 0, 0), Geom::Vec3(10, 0, 0), Geom::Vec3(20, 0, 0)});
    agent->NavigateTo(Geom::Vec3(20, 0, 0));
    agent->TickAsync(kDt);
    // Set after the first tick, because passing point 0 there restarts the timer too.
    agent->navigation.stuckTime = 1.5f;
    agent->TickAsync(kDt);
    EXPECT_EQ(agent->navigation.stuckTime, 1.5f);
    // 0.2 from point 1, within the radius of 0.5: the index moves on to 2 and the timer restarts.
    agent->movement.origin = Geom::Vec3(9.8f, 0, 0);
    agent->TickAsync(kDt);
    EXPECT_EQ(agent->navigation.pathIndex, 2);
    EXPECT_EQ(agent->navigation.stuckTime, 0.0f);
}

TEST_F(NavAgentTest, TickSchedulesTheAsyncTickOnlyWhileNavigatingOrRequested)
{
    struct Case {
        bool navigating;
        bool dirty;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << c.navigating << c.dirty);
        Ref<CountingNavAgent> agent = Agent();
        // The flags are set by hand and no route exists, since Tick decides by these two flags
        // alone and leaves the route work to the asynchronous tick.
        agent->navigation.navigating = c.navigating;
        agent->navigation.dirtyFlag = c.dirty;
        world->asyncActors.clear();
        agent->Tick(kDt);
        // An idle agent costs no job. A pending request has to be enough by itself, because
        // navigating becomes true only once the asynchronous tick has found a route.
        ASSERT_EQ(world->asyncActors.size(), (c.navigating || c.dirty) ? 1u : 0u);
        if (!world->asyncActors.empty()) {
            EXPECT_EQ(world->asyncActors[0].Get(), agent.Get());
        }
    }
}

TEST_F(NavAgentTest, RandomGoalsPassHullCentreRadiusAndOptionThrough)
{
    Ref<CountingNavAgent> agent = Agent(Geom::Vec3(4, 5, 6));
    agent->navigation.hullIndex = 3;
    world->pickedPoint = Geom::Vec3(7, 8, 9);
    // The plain form searches around the agent's own position, here (4, 5, 6); the form below
    // takes the centre from its caller. Both use the agent's hull.
    EXPECT_EQ(agent->PickRandomGoal(12.5f, true), Geom::Vec3(7, 8, 9));
    EXPECT_EQ(agent->PickRandomGoalAround(Geom::Vec3(-1, -2, -3), 2.0f, false), Geom::Vec3(7, 8, 9));
    ASSERT_EQ(world->pickRequests.size(), 2u);
    ExpectPick(world->pickRequests[0], 3, Geom::Vec3(4, 5, 6), 12.5f, true);
    ExpectPick(world->pickRequests[1], 3, Geom::Vec3(-1, -2, -3), 2.0f, false);
    EXPECT_FALSE(agent->navigation.dirtyFlag) << "picking is not navigating";
    EXPECT_EQ(agent->navigation.goal, Geom::Vec3(0, 0, 0));
}

TEST_F(NavAgentTest, WithRNavTheFollowedRouteIsDrawn)
{
    const Image::Color yellow{255, 255, 0, 255}, red{255, 0, 0, 255}, white{255, 255, 255, 255};
    Ref<CountingNavAgent> agent = Agent(Geom::Vec3(1, 0, 0));
    // The velocity is drawn from the agent's position to position plus velocity, that is from (1,
    // 0, 0) to (1, 2, 0).
    agent->velocity = Geom::Vec3(0, 2, 0);
    world->SetRoute({Geom::Vec3(1, 0, 0), Geom::Vec3(10, 0, 0), Geom::Vec3(20, 0, 0)});
    agent->NavigateTo(Geom::Vec3(20, 0, 0));
    agent->TickAsync(kDt);

    agent->PostTickAsync(kDt);
    EXPECT_TRUE(world->debugShapes.empty()) << "r_nav is 0";

    CVars::r_nav.value = 1;
    agent->PostTickAsync(kDt);
    agent->navigation.pathIndex = 7;                    // no current point: its line is left out
    agent->PostTickAsync(kDt);
    agent->navigation.navigating = false;
    agent->PostTickAsync(kDt);
    // The variable is global and outlives this test, so it is put back before the checks, where a
    // failed ASSERT would leave the function.
    CVars::r_nav.value = 0;

    auto line = [](Geom::Vec3 a, Geom::Vec3 b, Image::Color color) {
        return ScriptedNavWorld::DebugShape{false, a, b, color};
    };
    // The first tick draws four lines: the velocity, the two legs of the route and a white one to
    // the current point 1. The second draws three, as index 7 names no point. The third draws
    // nothing, because the agent no longer navigates.
    const std::vector<ScriptedNavWorld::DebugShape> expected = {
        line(Geom::Vec3(1, 0, 0), Geom::Vec3(1, 2, 0), yellow),
        line(Geom::Vec3(1, 0, 0), Geom::Vec3(10, 0, 0), red),
        line(Geom::Vec3(10, 0, 0), Geom::Vec3(20, 0, 0), red),
        line(Geom::Vec3(1, 0, 0), Geom::Vec3(10, 0, 0), white),
        line(Geom::Vec3(1, 0, 0), Geom::Vec3(1, 2, 0), yellow),
        line(Geom::Vec3(1, 0, 0), Geom::Vec3(10, 0, 0), red),
        line(Geom::Vec3(10, 0, 0), Geom::Vec3(20, 0, 0), red),
    };
    // Must stop the test on a mismatch, since the loop indexes the drawn shapes by the expected
    // count.
    ASSERT_EQ(world->debugShapes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const ScriptedNavWorld::DebugShape& shape = world->debugShapes[i];
        EXPECT_FALSE(shape.isBox);
        EXPECT_EQ(shape.a, expected[i].a);
        EXPECT_EQ(shape.b, expected[i].b);
        EXPECT_EQ(shape.color, expected[i].color);
    }
}

// A route index from a saved game outside the route never indexes it.
TEST_F(NavAgentTest, ARouteIndexOutsideTheRouteIsSafe)
{
    // The route has 3 points, so 3 is the first index past the end. A negative index restarts at
    // point 0, which the agent stands on, so the same tick passes it and ends at 1. An index at or
    // past the end counts as an arrival.
    for (int32_t index : {-5, 3, 1000}) {
        SCOPED_TRACE(index);
        Ref<CountingNavAgent> agent = Agent(Geom::Vec3(0, 0, 0));
        // Fills the route directly and leaves the dirty flag clear, so the tick follows these
        // points and requests no others.
        for (const Geom::Vec3& point : {Geom::Vec3(0, 0, 0), Geom::Vec3(10, 0, 0), Geom::Vec3(20, 0, 0)})
            agent->navigation.path.Add(point);
        agent->navigation.navigating = true;
        agent->navigation.pathIndex = index;
        agent->TickAsync(kDt);
        if (index < 0) {
            EXPECT_EQ(agent->navigation.pathIndex, 1) << "from the start";
            EXPECT_TRUE(agent->IsNavigating());
        } else {
            EXPECT_FALSE(agent->IsNavigating()) << "past the end: arrived";
            EXPECT_TRUE(agent->goalReachedPending);
        }
    }
}

// The natives read their arguments from slot 1 on (a vec3 in three slots)
// and write their result into the slots after them.
TEST_F(NavAgentTest, TheNativesReadTheirSlotsAndWriteTheirResults)
{
    using namespace Engine::NavAgentNative;
    // Stack slots are 32-bit words, and a float travels as its bit pattern, not as a converted
    // integer.
    const auto word = [](float f) { return std::bit_cast<uint32_t>(f); };
    const auto vectorAt = [](VmStack& s, int32_t i) {
        return Geom::Vec3(std::bit_cast<float>(*s.At(i)), std::bit_cast<float>(*s.At(i + 1)),
                          std::bit_cast<float>(*s.At(i + 2)));
    };
    Ref<CountingNavAgent> agent = Agent(Geom::Vec3(1, 2, 3));
    agent->navigation.hullIndex = 4;
    world->pickedPoint = Geom::Vec3(7, 8, 9);
    VmStack stack(64);
    stack.thisObject = agent.Get();
    // Each call below restores this position, so whatever arguments and results a native leaves
    // behind cannot shift the slots of the next one.
    uint32_t* const empty = stack.sp;

    // Slot 0 is the word pushed last, so arguments go on in reverse: 6, 5, 4 and then a 0 for slot
    // 0 leave x = 4 in slot 1, y = 5 in slot 2 and z = 6 in slot 3.
    for (uint32_t w : {word(6.0f), word(5.0f), word(4.0f), 0u})
        stack.Push(w);
    NavigateTo(&stack);
    EXPECT_EQ(agent->navigation.goal, Geom::Vec3(4, 5, 6));
    EXPECT_TRUE(agent->navigation.dirtyFlag);
    stack.sp = empty;

    // Room for the returned vector, pushed first so that it lies beyond the arguments: the radius
    // is in slot 1, the option in slot 2 and the result in slots 3 to 5.
    stack.PushZeros(3);
    for (uint32_t w : {0x101u, word(2.5f), 0u})      // only the low byte of a bool counts
        stack.Push(w);
    PickRandomGoal(&stack);
    EXPECT_EQ(vectorAt(stack, 3), Geom::Vec3(7, 8, 9));
    stack.sp = empty;

    stack.PushZeros(3);
    // The low byte of 0x100 is 0, so the option reads as false although the word is not zero. The
    // centre takes slots 1 to 3, the radius slot 4 and the option slot 5, which puts the result in
    // slots 6 to 8.
    for (uint32_t w : {0x100u, word(1.5f), word(-3.0f), word(-2.0f), word(-1.0f), 0u})
        stack.Push(w);
    PickRandomGoalAround(&stack);
    EXPECT_EQ(vectorAt(stack, 6), Geom::Vec3(7, 8, 9));
    ASSERT_EQ(world->pickRequests.size(), 2u);
    ExpectPick(world->pickRequests[0], 4, Geom::Vec3(1, 2, 3), 2.5f, true);
    ExpectPick(world->pickRequests[1], 4, Geom::Vec3(-1, -2, -3), 1.5f, false);
    stack.sp = empty;

    for (bool navigating : {true, false}) {
        agent->navigation.navigating = navigating;
        // Fills the result slot with something that is neither 0 nor 1, so an answer of false has
        // to be written and cannot be a leftover zero.
        stack.Push(0xEEu);
        stack.Push(0u);
        IsNavigating(&stack);
        EXPECT_EQ(*stack.At(1), navigating ? 1u : 0u);
        stack.sp = empty;
    }

    stack.Push(0u);
    // Reaches the counting override, so the native goes through the virtual call and not straight
    // to NavAgent's version.
    GoalReached(&stack);
    EXPECT_EQ(agent->goalsReached, 1);
    stack.sp = empty;
    EXPECT_EQ(Table().size(), 5u);
    EXPECT_STREQ(Table()[0].name, "Engine::NavAgent::NavigateTo");
}

TEST(NavAgentCircleTangents, RejectsDegenerateCasesAndFindsBothTangents)
{
    NavAgent::CircleTangentPair out;
    struct Rejected {
        const char* what;
        Geom::Vec2 point;
        float radius;
    };
    // The centre is (3, 1), so the last two points are at distance 2. A radius equal to the
    // distance is rejected as well as one a hair above it: a tangent needs a point strictly
    // outside the circle.
    const Rejected rejected[] = {
        {"point on the centre", Geom::Vec2(3, 1), 0.5f},
        {"point inside the circle", Geom::Vec2(2.5f, 1), 1.0f},
        {"radius just beyond the distance", Geom::Vec2(1, 1), 2.0000005f},
        {"point on the rim", Geom::Vec2(1, 1), 2.0f},
    };
    for (const Rejected& r : rejected)
        EXPECT_FALSE(NavAgent::CircleTangents(r.point, Geom::Vec2(3, 1), r.radius, out)) << r.what;

    // With distance 2 and radius 1 the sine of the half angle is 1/2, which gives the 30 degrees.
    // The tangent length is sqrt(4 - 1) = sqrt(3).
    const Geom::Vec2 point(1, 1), centre(3, 1);
    ASSERT_TRUE(NavAgent::CircleTangents(point, centre, 1.0f, out));
    const float half = 0.5f, root = std::sqrt(3.0f) / 2.0f;   // 30 degrees off the centre
    EXPECT_NEAR(out.leftDirection.x, root, 1e-6f);
    EXPECT_NEAR(out.leftDirection.y, half, 1e-6f);
    EXPECT_NEAR(out.rightDirection.x, root, 1e-6f);
    EXPECT_NEAR(out.rightDirection.y, -half, 1e-6f);
    // Both normals point away from the circle: for either line the centre has a signed distance of
    // -1, the radius with a minus sign.
    EXPECT_NEAR(out.leftLine.n.x, -half, 1e-6f);
    EXPECT_NEAR(out.leftLine.n.y, root, 1e-6f);
    EXPECT_NEAR(out.rightLine.n.x, -half, 1e-6f);
    EXPECT_NEAR(out.rightLine.n.y, -root, 1e-6f);
    const float tangentLength = std::sqrt(3.0f);
    for (const auto& [direction, line] : {std::pair(out.leftDirection, out.leftLine), std::pair(out.rightDirection, out.rightLine)}) {
        EXPECT_NEAR(Dot(line.n, point) + line.d, 0.0f, 1e-6f) << "the line passes through the point";
        // For the left tangent this is about (1 + 1.5, 1 + 0.866) = (2.5, 1.866), at distance
        // sqrt(0.25 + 0.75) = 1 from the centre.
        const Geom::Vec2 touch = point + direction * tangentLength;
        EXPECT_NEAR((touch - centre).Length(), 1.0f, 1e-5f) << "and touches the circle";
        EXPECT_NEAR(Dot(line.n, touch) + line.d, 0.0f, 1e-5f);
    }
}

// GoalReached of a script class arrives through the thread's context by
// name; the native operation is not run.
TEST_F(NavAgentTest, AScriptClassReceivesGoalReachedByName)
{
    VmAssembler code;
    code.Function("Walker::GoalReached");
    // The script method stores 7 in global word 0, which is the trace the test looks for
    // afterwards.
    code.Op(VmOp::push_iconst, 7);
    code.Op(VmOp::gstore32, 0);
    code.Op(VmOp::ret, 0);
    ScriptTestProgram program(ScriptEngine::kModeDebug, code);
    DataType* walker = program.AddClass("Walker");
    program.AddMethod(walker, "GoalReached", program.Function("Walker::GoalReached"));
    uint32_t* vtable = program.AddVtable(walker, {-1});
    ScriptModule* module = ScriptModule::Create();
    module->engine = Ref<ScriptEngine>(&program.Engine());
    // Delivery to a script needs a context for the calling thread, so one is added before the
    // agent ticks.
    module->threadContexts.Add(program.Engine().CreateContext(0));

    Ref<CountingNavAgent> agent = Agent();
    agent->scriptBinding = vtable;
    agent->flags |= Core::Object::kFlagScriptClass;
    // A route of one point: it is the last point and the agent stands on it, so a single tick
    // arrives.
    world->SetRoute({Geom::Vec3(0, 0, 0)});
    agent->NavigateTo(Geom::Vec3(0, 0, 0));
    agent->TickAsync(kDt);
    ASSERT_TRUE(agent->goalReachedPending);
    agent->PostTickAsync(kDt);
    EXPECT_EQ(program.GlobalWord(0), 7u) << "the script override ran";
    // The script method replaces the native one; if both ran, one arrival would be handled twice.
    EXPECT_EQ(agent->goalsReached, 0);
    EXPECT_FALSE(agent->goalReachedPending);

    agent->scriptBinding = nullptr;                     // torn down as a plain engine object
    // The agent is released while the module and the program still exist; the module goes next,
    // and the program at the end of the scope.
    agent.Reset();
    ScriptModule::Destroy();
}

// Two hundred agents following their own routes, each sweep meeting the
// next agent: ticked on four workers they end where a one-worker run ends.
TEST_F(NavAgentTest, AgentsTickedOnFourWorkersMatchAOneWorkerRun)
{
    constexpr int32_t kAgents = 200;
    constexpr int32_t kFrames = 40;
    // The starting heights are 0, 0.3, 0.6 and 0.9 in turn, so half of the agents are below this
    // level and take the water branch.
    world->waterLevel = 0.5f;
    // Makes seven points from start to goal, with the odd ones pushed 0.7 to the side. The zigzag
    // keeps the agents turning, so the yaw and forward values compared later are not trivial. A
    // goal with negative x makes the request fail.
    world->routeRule = [](const Geom::Vec3& start, const Geom::Vec3& goal, std::vector<Geom::Vec3>& route) {
        if (goal.x < 0.0f)
            return false;
        for (int32_t i = 0; i <= 6; ++i)
            route.push_back(start + (goal - start) * (float(i) / 6.0f) + Geom::Vec3(0, i % 2 ? 0.7f : 0.0f, 0));
        return true;
    };

    // Holds plain copies, because the agents of a run are gone by the time the two runs are
    // compared.
    struct Outcome {
        Geom::Vec3 origin, velocity;
        float yaw, forward, left, right, stuckTime;
        int32_t pathIndex, goalsReached;
        bool navigating;
    };
    // Builds fresh agents from the same formulas each time, so the number of workers is the one
    // thing that differs between two runs.
    auto run = [&](int32_t workers) {
        JobSystem::Global()->Start(workers);
        std::vector<Ref<CountingNavAgent>> agents;
        for (int32_t i = 0; i < kAgents; ++i) {
            const float z = float(i % 4) * 0.3f;            // some wade in water
            Ref<CountingNavAgent> agent = Agent(Geom::Vec3(float(i % 20) * 2.0f, float(i / 20) * 2.0f, z), float(i * 37));
            agent->velocity = Geom::Vec3(float(i % 3) - 1.0f, float(i % 5) * 0.01f, 0);
            agents.push_back(agent);
        }
        // Filled before the first tick and just read afterwards, so the trace rule can look agents
        // up from several workers without a lock.
        std::unordered_map<const Engine::Actor*, int32_t> indexOf;
        for (int32_t i = 0; i < kAgents; ++i)
            indexOf[agents[size_t(i)].Get()] = i;
        // Every third agent's sweep meets the next agent.
        world->traceRule = [&](const Geom::Ray3&, Engine::Actor* ignore) {
            Engine::ActorWorld::BoxHit hit;
            const int32_t index = indexOf.at(ignore);
            if (index % 3 == 0) {
                hit.hit = true;
                hit.fraction = 0.5f;
                hit.actor = Ref<Core::Object>(agents[size_t((index + 1) % kAgents)].Get());
            }
            return hit;
        };
        for (int32_t i = 0; i < kAgents; ++i)   // every seventh route fails
            agents[size_t(i)]->NavigateTo(Geom::Vec3(i % 7 == 0 ? -1.0f : 30.0f, float(i % 11), 0));
        for (int32_t frame = 0; frame < kFrames; ++frame) {
            JobSystem::ParallelFor(
                JobSystem::IndexBody::FromLambda([&](int32_t i, int32_t) { agents[size_t(i)]->TickAsync(kDt); }),
                kAgents, 1);
            // Delivery and movement happen here, outside the parallel loop, so goalsReached is
            // counted on one thread and positions change between the parallel ticks, not during
            // them.
            for (Ref<CountingNavAgent>& agent : agents) {
                agent->PostTickAsync(kDt);
                // A crude walk on the main thread, so that the route advances.
                const float yaw = agent->movement.angles.x / 57.29578f;
                // At full forward this is 8 * 0.05 = 0.4 per frame and at most 16 in 40 frames.
                // Agents that start far from x = 30 are still under way at the end, while nearer
                // ones can arrive.
                agent->movement.origin += Geom::Vec3(std::cos(yaw), std::sin(yaw), 0) * (agent->controller.forward * 8.0f * kDt);
                // The next frame's sweep looks along the velocity, so x and y follow the facing. z
                // is left as the water branch set it.
                agent->velocity.x = std::cos(yaw) * agent->controller.forward;
                agent->velocity.y = std::sin(yaw) * agent->controller.forward;
            }
        }
        std::vector<Outcome> outcomes;
        for (const Ref<CountingNavAgent>& a : agents)
            outcomes.push_back({a->movement.origin, a->velocity, a->movement.angles.x, a->controller.forward,
                                a->controller.left, a->controller.right, a->navigation.stuckTime,
                                a->navigation.pathIndex, a->goalsReached, a->navigation.navigating});
        // The rule refers to agents and indexOf, which end with this call, so the world must not
        // keep it.
        world->traceRule = nullptr;
        return outcomes;
    };
    const std::vector<Outcome> serial = run(1);
    const std::vector<Outcome> parallel = run(4);
    // The job system is global; going back to one worker keeps later tests from inheriting four.
    JobSystem::Global()->Start(1);
    int32_t arrived = 0, sidestepped = 0;
    for (int32_t i = 0; i < kAgents; ++i) {
        SCOPED_TRACE(i);
        const Outcome& s = serial[size_t(i)];
        const Outcome& p = parallel[size_t(i)];
        // Exact equality is intended: an agent's tick must not depend on the order in which
        // workers reach the agents, so even rounding has to match.
        EXPECT_EQ(p.origin, s.origin);
        EXPECT_EQ(p.velocity, s.velocity);
        EXPECT_EQ(p.yaw, s.yaw);
        EXPECT_EQ(p.forward, s.forward);
        EXPECT_EQ(p.left, s.left);
        EXPECT_EQ(p.right, s.right);
        EXPECT_EQ(p.stuckTime, s.stuckTime);
        EXPECT_EQ(p.pathIndex, s.pathIndex);
        EXPECT_EQ(p.goalsReached, s.goalsReached);
        EXPECT_EQ(p.navigating, s.navigating);
        arrived += s.goalsReached;
        // Sidestepping presses one side with 1 and releases the other, so the sum adds one for
        // each agent that is sidestepping in the last frame.
        sidestepped += int32_t(s.left + s.right);
    }
    // Without these two checks the comparison would also hold for runs in which nothing happened.
    EXPECT_GT(arrived, 0) << "the run reaches goals";
    EXPECT_GT(sidestepped, 0) << "and sidesteps";
}
