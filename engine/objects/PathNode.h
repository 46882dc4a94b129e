#pragma once
// Engine::PathNode: a point of a designer-made path graph: its connections
// to other path nodes (each of which can be blocked) and whether walking,
// swimming or flying agents may use it. Scripts read it through its
// reflected properties. With r_drawpaths set, every node draws itself and
// its connections each tick: white where the other node lists this one
// too, red with an arrow head at the other node where it does not.
#include <cstdint>

#include "core/containers/Array.h"
#include "engine/objects/Actor.h"

namespace Engine {

class PathNode : public Actor {
public:
    struct Connection {
        PathNode* node = nullptr;                     // not a counted reference
        bool blocked = false;
    };

    PathNode();
    ~PathNode() override;

    void Tick(float seconds) override;                // the actor's, then the debug drawing
    // Whether one of this node's connections leads to node.
    bool IsConnectedTo(const PathNode* node) const;

    static void RegisterClass(bool doRegister);
    static void RegisterProperties(ClassDesc* classDesc, const PathNode& sample);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;

    Array<Connection> connections;
    int32_t index = -1;
    bool navWalk = true;
    bool navSwim = false;
    bool navFly = false;

private:
    void DrawConnections(ActorWorld& world) const;
};

inline const char* ReflectedTypeName(const PathNode*) { return "Engine::PathNode"; }
inline const char* ReflectedTypeName(const PathNode::Connection*) { return "Engine::PathNode::Connection"; }

}  // namespace Engine
