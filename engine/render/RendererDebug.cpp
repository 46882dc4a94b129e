// Debug primitives and the navigation-mesh overlay. Until they come, nothing
// is kept or drawn.
#include "engine/render/Renderer.h"

void Renderer::AddDebugPrimitive(int32_t, const Geom::Vec3*, int32_t, uint32_t) {}

void Renderer::AddDebugPrimitive2D(int32_t, const Geom::Vec3*, int32_t, uint32_t) {}

void Renderer::DebugLine(const Geom::Vec3&, const Geom::Vec3&, uint32_t) {}

void Renderer::DebugBox(const Geom::Box3&, uint32_t) {}

void Renderer::RenderDebugOverlay(const Geom::Mat4&, const Rect&) {}

void Renderer::RenderNavMeshOverlay() {}

void Renderer::DebugCollisionShape(Engine::PhysActor*, uint32_t) {}
