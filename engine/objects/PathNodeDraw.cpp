// Engine::PathNode's tick: the path graph drawn for level designers.
#include "core/system/CVarTable.h"
#include "engine/objects/PathNode.h"

namespace Engine {

namespace {

constexpr Image::Color kNodeBoxColor{32, 255, 32, 255};
constexpr Image::Color kTwoWayColor{255, 255, 255, 255};
constexpr Image::Color kOneWayColor{255, 0, 0, 255};
constexpr float kNodeBoxHalfSize = 0.1f;
constexpr float kArrowLength = 0.05f;                 // share of the connection's length
constexpr float kArrowHalfWidth = 0.6f;               // share of the arrow's length

}  // namespace

void PathNode::Tick(float seconds)
{
    Actor::Tick(seconds);
    // The actor's own tick has already run by now, so a zero here skips nothing but the drawing.
    if (CVars::r_drawpaths.value == 0)
        return;
    if (ActorWorld* world = ActorWorld::Current())
        DrawConnections(*world);
}

// Linear search by address that ignores blocked, so a blocked connection still counts.
bool PathNode::IsConnectedTo(const PathNode* node) const
{
    for (const Connection& connection : connections)
        if (connection.node == node)
            return true;
    return false;
}

void PathNode::DrawConnections(ActorWorld& world) const
{
    const Geom::Vec3 half(kNodeBoxHalfSize, kNodeBoxHalfSize, kNodeBoxHalfSize);
    world.DebugBox(Geom::Box3(origin - half, origin + half), kNodeBoxColor);
    for (const Connection& connection : connections) {
        const PathNode* other = connection.node;
        if (other == nullptr)
            continue;
        const Geom::Vec3& target = other->origin;
        // Both nodes of a two-way pair draw the line, each from its own end; a one-way connection
        // is drawn by the listing node alone.
        if (other->IsConnectedTo(this)) {
            world.DebugLine(origin, target, kTwoWayColor);
            continue;
        }
        world.DebugLine(origin, target, kOneWayColor);
        const Geom::Vec3 back = (target - origin) * kArrowLength;
        // This is back turned by 90 degrees in the horizontal plane. From (0, 0, 0) to (10, 0, 0),
        // back is (0.5, 0, 0) and side (0, -0.3, 0), so the head's lines end at (9.5, -0.3, 0) and
        // (9.5, 0.3, 0). A vertical connection has a zero side, and both lines then lie on the
        // connection itself.
        const Geom::Vec3 side = Geom::Vec3(back.y, -back.x, 0.0f) * kArrowHalfWidth;
        world.DebugLine(target, target - back + side, kOneWayColor);
        world.DebugLine(target, target - back - side, kOneWayColor);
    }
}

}  // namespace Engine
