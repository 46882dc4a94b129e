// The load's check that every stored index names what exists, so that the
// name maps, the pose evaluation, the skinning and the draws stay inside
// their arrays.
#include <cstdint>

#include "engine/model/ModelFile.h"

namespace {

// The sum is made in 64 bits so that it cannot wrap: first 0xFFFFFFFF with count 2 would give 1 in
// 32 bits and pass. An empty range may start right at the end, as first 5, count 0, size 5.
bool ModelRangeInside(uint32_t first, uint32_t count, int32_t size)
{
    return uint64_t(first) + count <= uint64_t(size);
}

bool ModelTreeIdsInside(const KdTree3<int32_t>& tree, int32_t triangleCount)
{
    for (int32_t id : tree.elementIds)
        if (id < 0 || id >= triangleCount)
            return false;
    return true;
}

}  // namespace

bool ModelFile::Validate() const
{
    const uint32_t nameCount = uint32_t(names.count);
    // A parent must come before its child, with -1 for a root. This rules out cycles and lets a
    // single forward pass find each parent already done.
    for (int32_t i = 0; i < bones.count; ++i)
        if (bones[i].nameIndex >= nameCount || bones[i].parent < -1 || bones[i].parent >= i)
            return false;
    for (const ModelAnimation& animation : animations)
        if (animation.nameIndex >= nameCount ||
            !ModelRangeInside(animation.firstKeyframe, animation.keyframeCount, keyframes.count))
            return false;
    for (const ModelTriangle& triangle : triangles) {
        for (uint32_t corner : triangle.vertices)
            if (corner >= uint32_t(vertices.count))
                return false;
        if (triangle.material >= uint32_t(materials.count))
            return false;
    }
    uint64_t covered = 0;
    for (const ModelSubmesh& submesh : submeshes) {
        // Submeshes must follow each other from triangle 0 without gap or overlap: counts 10 and 5
        // need firsts 0 and 10, and the total of 15 must equal the triangle count below.
        if (submesh.firstTriangle != covered || submesh.material >= uint32_t(materials.count))
            return false;
        covered += submesh.triangleCount;
    }
    if (covered != uint64_t(triangles.count))
        return false;
    for (const ModelSubmeshGroup& group : submeshGroups)
        if (!ModelRangeInside(group.firstSubmesh, group.submeshCount, submeshes.count))
            return false;
    for (const ModelKeyframe& keyframe : keyframes)
        if (!ModelRangeInside(keyframe.firstSample, keyframe.sampleCount, samples.count))
            return false;
    for (const ModelAnimSample& sample : samples)
        if (sample.Bone() >= uint32_t(bones.count))
            return false;
    // Static vertices are left out because the same bytes hold their uv2. An influence of weight 0
    // may name any bone, as it adds nothing.
    if (!IsStatic() && bones.count > 0)
        for (const ModelVertex& vertex : vertices)
            for (int32_t k = 0; k < 4; ++k)
                if (vertex.extra.skin.weights[k] != 0 && vertex.extra.skin.bones[k] >= bones.count)
                    return false;
    return ModelTreeIdsInside(rayTree, triangles.count) && ModelTreeIdsInside(collisionTree, triangles.count);
}
