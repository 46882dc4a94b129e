// The end of a load: layer time ranges, the material order of the polygons,
// the import scale of skinned meshes, fan triangles and their tangent frames.
#include "core/containers/Sort.h"
#include "engine/resources/import/FbxReader.h"
#include "geom/TangentFrames.h"

namespace {

constexpr float kFbxTangentSmoothingAngle = 90.0f;

}  // namespace

void FbxReader::FinishMesh()
{
    for (FbxAnimationLayer* layer : animationLayers) {
        for (const FbxAnimationCurveNode* curveNode : layer->curveNodes) {
            layer->startTime = curveNode->startTime < layer->startTime ? curveNode->startTime : layer->startTime;
            layer->endTime = curveNode->endTime > layer->endTime ? curveNode->endTime : layer->endTime;
        }
    }

    StableSort(polygons.items, polygons.count,
               [](const FbxPolygon& a, const FbxPolygon& b) { return a.material < b.material; });

    // Skinned meshes keep file units; the root bones carry the scale instead.
    if (bones.count > 0 && scale != 0.0f) {
        for (Geom::Vec3& v : vertices)
            v = Geom::Vec3(v.x / scale, v.y / scale, v.z / scale);
        for (FbxBone* bone : bones)
            if (bone->depth == 0)
                bone->scaleFactor = scale;
    }

    int32_t triangleCount = 0;
    for (FbxPolygon& polygon : polygons) {
        for (FbxCorner& corner : polygon.corners)
            corner.uv.y = 1.0f - corner.uv.y;
        triangleCount += polygon.corners.count >= 3 ? polygon.corners.count - 2 : 0;
    }
    triangles.Clear();
    if (!triangles.Reserve(triangleCount))
        return;
    for (const FbxPolygon& polygon : polygons)
        for (int32_t i = 2; i < polygon.corners.count; ++i)
            triangles.Add(FbxTriangle{{&polygon.corners[0], &polygon.corners[i - 1], &polygon.corners[i]},
                                      polygon.material});
    ComputeTangents();
}

// Walks the polygons in the fan order of FinishMesh, so that corner 3t + k
// is corner k of triangle t and a corner shared by fan triangles is written
// last by the last of them.
void FbxReader::ComputeTangents()
{
    const int32_t n = triangles.count;
    Array<const Geom::Vec3*> positions;
    Array<const Geom::Vec3*> normals;
    Array<const Geom::Vec2*> texCoords;
    Array<uint32_t> groups;
    Array<Geom::Vec3> tangents;
    Array<Geom::Vec3> bitangents;
    if (n == 0 || !positions.SetCount(3 * n) || !normals.SetCount(3 * n) || !texCoords.SetCount(3 * n) ||
        !groups.Resize(n) || !tangents.SetCount(3 * n) || !bitangents.SetCount(3 * n))
        return;
    for (int32_t t = 0; t < n; ++t) {
        for (int32_t k = 0; k < 3; ++k) {
            const FbxCorner* corner = triangles[t].corners[k];
            positions[3 * t + k] = &vertices[corner->vertex];
            normals[3 * t + k] = &corner->normal;
            texCoords[3 * t + k] = &corner->uv;
        }
    }
    Geom::TangentFrameInput input{n, positions.items, normals.items, texCoords.items, groups.items,
                                  tangents.items, bitangents.items, kFbxTangentSmoothingAngle};
    Geom::ComputeTangentFrames(input);

    int32_t t = 0;
    for (FbxPolygon& polygon : polygons) {
        for (int32_t i = 2; i < polygon.corners.count; ++i, ++t) {
            FbxCorner* corners[3] = {&polygon.corners[0], &polygon.corners[i - 1], &polygon.corners[i]};
            for (int32_t k = 0; k < 3; ++k) {
                const Geom::Vec3& tangent = tangents[3 * t + k];
                const Geom::Vec3& bitangent = bitangents[3 * t + k];
                const bool mirrored = Geom::Dot(Geom::Cross(corners[k]->normal, tangent), bitangent) < 0.0f;
                corners[k]->tangent = Geom::Vec4(tangent.x, tangent.y, tangent.z, mirrored ? -1.0f : 1.0f);
            }
        }
    }
}
