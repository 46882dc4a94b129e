// Engine::PathNode: construction and reflected properties.
#include "engine/objects/PathNode.h"

#include "engine/objects/Registration.h"

namespace Engine {

namespace {

// Each name is a literal kept apart from its member, so renaming a field leaves the reflected name
// as it was until the string is edited too.
void AddConnectionProperties(StructDesc& s, const PathNode::Connection& c)
{
    s.AddProperty(&c, &c.node, "node", 0, nullptr).AddProperty(&c, &c.blocked, "blocked", 0, nullptr);
}

}  // namespace

// Members take the initialisers in the class: index starts at -1, and walking is the one kind of
// agent allowed.
PathNode::PathNode() = default;

PathNode::~PathNode() = default;

void PathNode::RegisterClass(bool doRegister)
{
    RegisterEngineClass<PathNode>(doRegister, "Engine::PathNode", Actor::StaticClass(), 1, &RegisterProperties);
}

// The calls take addresses within the sample p and do not read its values here.
void PathNode::RegisterProperties(ClassDesc* classDesc, const PathNode& p)
{
    RegisterNestedStruct<Connection>(classDesc, &AddConnectionProperties);
    classDesc->AddProperty(&p, &p.connections, "connections", 0, nullptr)
        .AddProperty(&p, &p.index, "index", 0, nullptr)
        .AddProperty(&p, &p.navWalk, "navWalk", 1, nullptr)
        .AddProperty(&p, &p.navSwim, "navSwim", 1, nullptr)
        .AddProperty(&p, &p.navFly, "navFly", 1, nullptr);
}

}  // namespace Engine
