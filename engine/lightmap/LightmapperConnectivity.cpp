// Corner tangent frames and edge neighbours.
#include "engine/lightmap/Lightmapper.h"
#include "geom/TangentFrames.h"

// Works in two passes over the triangles. Corner data is first flattened so that corner k of
// triangle i sits at i * 3 + k, and the tangent frames computed from it are stored per corner.
// FindNeighbour then links each edge. Positions, normals, uvs, edge records and chart keys must
// already be filled in.
void Lightmapper::BuildConnectivity()
{
    const int32_t corners = triangles.count * 3;
    Array<const Geom::Vec3*> cornerPositions;
    Array<const Geom::Vec3*> cornerNormals;
    Array<const Geom::Vec2*> cornerUvs;
    Array<uint32_t> smoothingKeys;
    Array<Geom::Vec3> tangents;
    Array<Geom::Vec3> bitangents;
    // A failed allocation returns before any triangle is written, so tangents and neighbours keep
    // their former values.
    if (!cornerPositions.Resize(corners) || !cornerNormals.Resize(corners) || !cornerUvs.Resize(corners) ||
        !smoothingKeys.Resize(triangles.count) || !tangents.Resize(corners) || !bitangents.Resize(corners))
        return;
    // Pointers into the welded arrays: corners on one position share it.
    for (int32_t i = 0; i < triangles.count; ++i) {
        const LightmapTriangle& triangle = triangles[i];
        for (int32_t k = 0; k < 3; ++k) {
            cornerPositions[i * 3 + k] = &positions[triangle.positions[k]];
            cornerNormals[i * 3 + k] = &normals[triangle.normals[k]];
            cornerUvs[i * 3 + k] = &uvs[triangle.uvs[k]];
        }
        smoothingKeys[i] = uint32_t(triangle.group);
    }
    Geom::TangentFrameInput input{triangles.count, cornerPositions.begin(), cornerNormals.begin(), cornerUvs.begin(),
                                  smoothingKeys.begin(), tangents.begin(), bitangents.begin(), 90.0f};
    Geom::ComputeTangentFrames(input);

    for (int32_t i = 0; i < triangles.count; ++i) {
        LightmapTriangle& triangle = triangles[i];
        for (int32_t k = 0; k < 3; ++k) {
            const Geom::Vec3& tangent = tangents[i * 3 + k];
            const Geom::Vec3& normal = normals[triangle.normals[k]];
            // Only the bitangent's side is kept, as a sign in w: Cross(normal, tangent) * w points
            // to the computed bitangent's side. A dot product of exactly zero gives 1.
            const float handedness = Dot(Cross(normal, tangent), bitangents[i * 3 + k]) < 0.0f ? -1.0f : 1.0f;
            triangle.tangents[k] = Geom::Vec4(tangent.x, tangent.y, tangent.z, handedness);
        }
    }
    for (int32_t i = 0; i < triangles.count; ++i) {
        LightmapTriangle& triangle = triangles[i];
        for (int32_t k = 0; k < 3; ++k) {
            int32_t neighbour = FindNeighbour(i, k);
            // Triangles with different chart keys are never linked. The rejected neighbour becomes
            // -1, and no other triangle on that edge is tried in its place.
            if (neighbour >= 0 && triangles[neighbour].chartKey != triangle.chartKey)
                neighbour = -1;
            triangle.neighbours[k] = neighbour;
        }
    }
}

// The first other triangle recorded on the edge; an emitter borders only
// emitters of its own material.
int32_t Lightmapper::FindNeighbour(int32_t triangle, int32_t edge) const
{
    const LightmapTriangle& self = triangles[triangle];
    if (self.edges[edge] < 0)
        return -1;
    const LightmapEdge& record = edges[self.edges[edge]];
    for (int32_t other : record.triangles) {
        // Negative entries and the triangle itself are skipped: with 5 and 9 on an edge, 5 gets 9
        // and 9 gets 5.
        if (other < 0 || other == triangle)
            continue;
        const LightmapTriangle& candidate = triangles[other];
        const bool selfEmits = (self.flags & kLightmapEmitter) != 0;
        const bool otherEmits = (candidate.flags & kLightmapEmitter) != 0;
        // The first remaining candidate decides: a mismatch ends the search instead of moving on
        // to later entries.
        if (selfEmits != otherEmits || ((selfEmits || otherEmits) && self.material != candidate.material))
            return -1;
        return other;
    }
    return -1;
}
