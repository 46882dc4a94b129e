// Engine::NavAgent: construction and reflected properties.
#include "engine/objects/NavAgent.h"

#include "core/random/Random.h"
#include "engine/objects/Registration.h"

namespace Engine {

namespace {

constexpr float kNavAgentThinkPeriod = 0.1f;          // seconds

void AddNavigationProperties(StructDesc& s, const NavAgent::Navigation& n)
{
    s.AddProperty(&n, &n.turnSpeed, "turnSpeed", 1, nullptr)
        .AddProperty(&n, &n.goal, "goal", 0, nullptr)
        .AddProperty(&n, &n.path, "path", 0, nullptr)
        .AddProperty(&n, &n.pathIndex, "pathIndex", 0, nullptr)
        .AddProperty(&n, &n.hullIndex, "hullIndex", 0, nullptr)
        .AddProperty(&n, &n.stuckTime, "stuckTime", 0, nullptr)
        .AddProperty(&n, &n.dirtyFlag, "dirtyFlag", 0, nullptr)
        .AddProperty(&n, &n.navigating, "navigating", 0, nullptr);
}

// The next draw in [0, 1) of the agents' own generator, seeded with 0 on
// first use (thread-safe static initialisation; draws are not locked).
float NextNavAgentPhase()
{
    static Random generator = [] {
        Random r;
        // The fixed seed makes the phases repeat from run to run, in the order the agents are
        // constructed.
        r.Seed(0);
        return r;
    }();
    // The scaling runs in double, which holds a 32-bit draw exactly; a draw of 2147483648 gives
    // 0.5.
    return float(double(generator.Next()) * (1.0 / 4294967296.0));
}

}  // namespace

NavAgent::NavAgent()
{
    thinkPeriod = kNavAgentThinkPeriod;
    // A phase of 0.5 leaves 0.05 seconds to the first think, so agents made in one frame spread
    // over the period.
    toThink = kNavAgentThinkPeriod * NextNavAgentPhase();
}

NavAgent::~NavAgent() = default;

void NavAgent::RegisterClass(bool doRegister)
{
    RegisterEngineClass<NavAgent>(doRegister, "Engine::NavAgent", PhysActor::StaticClass(), 0, &RegisterProperties);
}

void NavAgent::RegisterProperties(ClassDesc* classDesc, const NavAgent& a)
{
    // Of the agent's own members just navigation is listed, with its struct described first;
    // goalReachedPending is not among the properties.
    RegisterNestedStruct<Navigation>(classDesc, &AddNavigationProperties);
    classDesc->AddProperty(&a, &a.navigation, "navigation", 0, nullptr);
}

}  // namespace Engine
