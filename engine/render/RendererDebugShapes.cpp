// The debug shapes: boxes as their 12 edges, a screen rectangle outline, and
// capsule and cylinder wireframes, each made of whole primitives of the lists.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/render/RenderTypes.h"
#include "engine/objects/PhysActor.h"
#include "engine/render/Renderer.h"
#include "geom/OrientedBox.h"

namespace {

// The 12 edges of a box as corner pairs (Box3's corner numbering).
constexpr int32_t kBoxEdges[24] = {0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7, 7, 6, 6, 4, 0, 4, 1, 5, 3, 7, 2, 6};

// A closed ring of 16 segments, and a half circle from one side over the top
// to the other: 17 points each.
constexpr int32_t kRingSegments = 16;
constexpr int32_t kRingPoints = kRingSegments + 1;
constexpr int32_t kArcPoints = 17;
constexpr int32_t kRingJoins[4] = {0, 4, 8, 12};
constexpr float kRingStep = 6.2831855f / float(kRingSegments);

// The twelve edges of a box given by its corners, as one list of lines.
void AddBoxEdges(Renderer& renderer, const Geom::Vec3 (&corners)[8], uint32_t colour)
{
    Geom::Vec3 edges[24];
    for (int32_t i = 0; i < 24; ++i)
        edges[i] = corners[kBoxEdges[i]];
    renderer.AddDebugPrimitive(Render::kLines, edges, 24, colour);
}

void Ring(const Geom::Vec3& centre, float radius, Geom::Vec3 (&ring)[kRingPoints])
{
    for (int32_t i = 0; i < kRingSegments; ++i) {
        const float angle = float(i) * kRingStep;
        ring[i] = centre + Geom::Vec3(radius * std::cos(angle), radius * std::sin(angle), 0.0f);
    }
    ring[kRingSegments] = ring[0];
}

// (u, v): u across, v up from the ring; the last point is (r, 0) exactly.
void Arc(float radius, float (&u)[kArcPoints], float (&v)[kArcPoints])
{
    for (int32_t i = 0; i < kArcPoints - 1; ++i) {
        const float s = (float(i) / 16.0f - 0.5f) * 2.0f;
        u[i] = s * radius;
        v[i] = std::sqrt(1.0f - s * s) * radius;
    }
    u[kArcPoints - 1] = radius;
    v[kArcPoints - 1] = 0.0f;
}

}  // namespace

void Renderer::DebugLine(const Geom::Vec3& from, const Geom::Vec3& to, uint32_t colour)
{
    const Geom::Vec3 points[2] = {from, to};
    AddDebugPrimitive(Render::kLines, points, 2, colour);
}

void Renderer::DebugBox(const Geom::Box3& box, uint32_t colour)
{
    Geom::Vec3 corners[8];
    if (box.GetCorners(corners) != 0)
        AddBoxEdges(*this, corners, colour);
}

void Renderer::DebugOrientedBox(const Geom::OrientedBox3& box, uint32_t colour)
{
    Geom::Vec3 corners[8];
    if (box.GetCorners(corners) != 0)
        AddBoxEdges(*this, corners, colour);
}

void Renderer::DebugRect2D(const Rect& rect, uint32_t colour)
{
    if (rect.w < 1 || rect.h < 1)
        return;
    // In 64 bits: a rectangle reaching the end of the int range stays in order.
    const float left = float(rect.x), top = float(rect.y);
    const float right = float(int64_t(rect.x) + rect.w - 1), bottom = float(int64_t(rect.y) + rect.h - 1);
    const Geom::Vec3 points[5] = {{left, top, 0.0f}, {right, top, 0.0f}, {right, bottom, 0.0f},
                                  {left, bottom, 0.0f}, {left, top, 0.0f}};
    AddDebugPrimitive2D(Render::kLineStrip, points, 5, colour);
}

void Renderer::DebugCylinder(const Geom::Vec3& centre, float radius, float halfHeight, uint32_t colour)
{
    const Geom::Vec3 up(0.0f, 0.0f, halfHeight);
    Geom::Vec3 top[kRingPoints], bottom[kRingPoints];
    Ring(centre + up, radius, top);
    Ring(centre - up, radius, bottom);
    AddDebugPrimitive(Render::kLineStrip, top, kRingPoints, colour);
    AddDebugPrimitive(Render::kLineStrip, bottom, kRingPoints, colour);
    for (const int32_t k : kRingJoins) {
        const Geom::Vec3 join[2] = {top[k], bottom[k]};
        AddDebugPrimitive(Render::kLines, join, 2, colour);
    }
}

// The cylinder part spans what the caps leave of the half height; a capsule
// shorter than its radius is a sphere outline.
void Renderer::DebugCapsule(const Geom::Vec3& centre, float radius, float halfHeight, uint32_t colour)
{
    const float b = std::max(0.0f, halfHeight - radius);
    DebugCylinder(centre, radius, b, colour);
    float u[kArcPoints], v[kArcPoints];
    Arc(radius, u, v);
    // Top and bottom caps across y, then across x; the bottom ones mirrored.
    const Geom::Vec3 across[2] = {{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    for (const Geom::Vec3& axis : across)
        for (const float side : {1.0f, -1.0f}) {
            Geom::Vec3 cap[kArcPoints];
            for (int32_t i = 0; i < kArcPoints; ++i)
                cap[i] = centre + axis * (side * u[i]) + Geom::Vec3(0.0f, 0.0f, side * (b + v[i]));
            AddDebugPrimitive(Render::kLineStrip, cap, kArcPoints, colour);
        }
}

void Renderer::DebugCollisionShape(Engine::PhysActor* actor, uint32_t colour)
{
    if (!actor)
        return;
    const Engine::PhysActor::CollisionShape shape = actor->collision.shape;
    if (shape != Engine::PhysActor::CS_CAPSULE && shape != Engine::PhysActor::CS_CAPSULE_TRIGGER)
        return;
    DebugCapsule(actor->movement.origin, actor->collision.radius, actor->collision.height, colour);
}
