// The sphere that bounds a point light: two poles and four rings of six
// vertices, 48 triangles. Its radius puts every face at least 1 from the
// centre, so scaled by a light's radius it covers the light's whole reach.
#include <cmath>

#include "app/render/ImmediateGeometry.h"
#include "app/render/RenderDevice.h"
#include "app/render/RenderTypes.h"
#include "engine/render/MapRenderer.h"
#include "geom/Vec3.h"

namespace {

constexpr float kSphereRadius = 1.216079f;
constexpr int32_t kRings = 4;
constexpr int32_t kMeridians = 6;
constexpr float kRingLatitudes[kRings] = {54.0f, 18.0f, -18.0f, -54.0f};   // degrees, top to bottom
constexpr float kDegToRad = 0.017453292519943295f;

// Where each meridian (azimuth 60 x m degrees) and pole sits in the vertex
// order: meridian 180, bottom pole, meridians 120 and 60, top pole,
// meridians 0, 300 and 240.
constexpr int32_t kMeridianFirstVertex[kMeridians] = {14, 9, 5, 0, 22, 18};
constexpr int32_t kTopPole = 13;
constexpr int32_t kBottomPole = 4;

int32_t RingVertex(int32_t meridian, int32_t ring)
{
    return kMeridianFirstVertex[meridian % kMeridians] + ring;
}

Geom::Vec3 Position(const PosColorUvVertex& vertex)
{
    return Geom::Vec3(vertex.x, vertex.y, vertex.z);
}

// The triangle's corners ordered so that its normal points away from the centre.
void AddOutward(const PosColorUvVertex* vertices, uint16_t*& out, int32_t a, int32_t b, int32_t c)
{
    const Geom::Vec3 pa = Position(vertices[a]);
    const Geom::Vec3 normal = Geom::Cross(Position(vertices[b]) - pa, Position(vertices[c]) - pa);
    const Geom::Vec3 centroid = pa + Position(vertices[b]) + Position(vertices[c]);
    if (Geom::Dot(normal, centroid) < 0.0f)
        std::swap(b, c);
    *out++ = uint16_t(a);
    *out++ = uint16_t(b);
    *out++ = uint16_t(c);
}

}  // namespace

void MapRenderer::BuildLightVolume(PosColorUvVertex* vertices, uint16_t* indices)
{
    const auto place = [vertices](int32_t index, float x, float y, float z) {
        PosColorUvVertex& vertex = vertices[index];
        vertex.x = x;
        vertex.y = y;
        vertex.z = z;
        vertex.color[0] = vertex.color[1] = vertex.color[2] = vertex.color[3] = 255;
        vertex.u = vertex.v = 0;
    };
    place(kTopPole, 0.0f, kSphereRadius, 0.0f);
    place(kBottomPole, 0.0f, -kSphereRadius, 0.0f);
    for (int32_t m = 0; m < kMeridians; ++m) {
        const float azimuth = float(60 * m) * kDegToRad;
        for (int32_t ring = 0; ring < kRings; ++ring) {
            const float latitude = kRingLatitudes[ring] * kDegToRad;
            const float across = kSphereRadius * std::cos(latitude);
            place(RingVertex(m, ring), across * std::sin(azimuth), kSphereRadius * std::sin(latitude),
                  across * std::cos(azimuth));
        }
    }
    uint16_t* out = indices;
    for (int32_t m = 0; m < kMeridians; ++m) {
        AddOutward(vertices, out, kTopPole, RingVertex(m, 0), RingVertex(m + 1, 0));
        AddOutward(vertices, out, kBottomPole, RingVertex(m, kRings - 1), RingVertex(m + 1, kRings - 1));
        for (int32_t ring = 0; ring + 1 < kRings; ++ring) {
            AddOutward(vertices, out, RingVertex(m, ring), RingVertex(m + 1, ring), RingVertex(m + 1, ring + 1));
            AddOutward(vertices, out, RingVertex(m, ring), RingVertex(m + 1, ring + 1), RingVertex(m, ring + 1));
        }
    }
}

// Made once by Init; a device that fails either buffer leaves it null and
// the point lights then draw nothing.
void MapRenderer::CreateLightVolume()
{
    if (!device)
        return;
    PosColorUvVertex vertices[kLightVolumeVertexCount];
    uint16_t indices[kLightVolumeIndexCount];
    BuildLightVolume(vertices, indices);
    lightVolumeVertexBuffer = Ref<RenderVertexBuffer>(
        device->CreateVertexBuffer(kLightVolumeVertexCount, Render::kUsageStatic, PosColorUvVertexFormat()));
    lightVolumeIndexBuffer =
        Ref<RenderIndexBuffer>(device->CreateIndexBuffer(kLightVolumeIndexCount, Render::kUsageStatic, false));
    if (lightVolumeVertexBuffer) {
        device->SetVertexBuffer(lightVolumeVertexBuffer.Get());
        device->SetVertexBufferData(vertices, 0, kLightVolumeVertexCount);
        device->SetVertexBuffer(nullptr);
    }
    if (lightVolumeIndexBuffer) {
        device->SetIndexBuffer(lightVolumeIndexBuffer.Get());
        device->SetIndexBufferData(indices, 0, kLightVolumeIndexCount);
        device->SetIndexBuffer(nullptr);
    }
}
