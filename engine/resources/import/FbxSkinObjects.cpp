// Skins and their clusters: the cluster data and the index remap.
#include "engine/resources/import/FbxNode.h"
#include "engine/resources/import/FbxObject.h"

namespace {

// 16 elements row by row; fewer leave the matrix as it is.
void ReadFbxClusterMatrix(const FbxNode* node, const char* name, Geom::Mat4& matrix)
{
    const FbxNode* record = node->FindChild(name, false);
    // All 16 values or none: a missing child, an empty record or a short one returns before the
    // first write, so the matrix is never half filled.
    if (!record || record->properties.count == 0 || record->properties[0].ElementCount() < 16)
        return;
    const FbxProperty& values = record->properties[0];
    // Value 7, for example, lands in row 1, column 3.
    for (int32_t i = 0; i < 16; ++i)
        matrix[i / 4][i % 4] = values.ToFloat(i);
}

// The result points into the node's own property, so it must not outlive the node; null covers
// both a missing child and one without properties.
const FbxProperty* FindFbxClusterValues(const FbxNode* node, const char* name)
{
    const FbxNode* record = node->FindChild(name, false);
    return record && record->properties.count > 0 ? &record->properties[0] : nullptr;
}

}  // namespace

void FbxSkin::ResolveLinks()
{
    for (FbxObject* link : links)
        if (FbxGeometry* linked = FbxObjectAs<FbxGeometry>(link))
            geometry = linked;
}

// Shifts each index by the geometry's firstVertex. Both ResolveLinks passes must have run, since
// they set geometry and fill clusters, and a second call would shift the indexes again.
void FbxSkin::RemapClusterIndexes()
{
    if (!geometry || geometry->firstVertex == 0)
        return;
    const int64_t first = geometry->firstVertex;
    for (FbxCluster* cluster : clusters)
        for (int32_t& index : cluster->indexes) {
            if (index < 0)
                continue;
            // Summed in 64 bits so that overflow is seen: 2147483647 + 1 becomes -1 instead of
            // wrapping.
            const int64_t moved = index + first;
            index = moved >= 0 && moved <= INT32_MAX ? int32_t(moved) : -1;
        }
}

FbxCluster::FbxCluster(FbxReader* reader_, const FbxNode* node_) : FbxObject(reader_, node_)
{
    ReadFbxClusterMatrix(node, "Transform", transform);
    ReadFbxClusterMatrix(node, "TransformLink", transformLink);
    if (const FbxProperty* values = FindFbxClusterValues(node, "Indexes")) {
        const int32_t n = values->ElementCount();
        if (indexes.SetCount(n))
            values->ToInt32s(indexes.items, n);
    }
    if (const FbxProperty* values = FindFbxClusterValues(node, "Weights")) {
        const int32_t n = values->ElementCount();
        if (weights.SetCount(n))
            values->ToFloats(weights.items, n);
    }
}

// Links both ways, as RemapClusterIndexes reaches clusters only through the skin's list.
void FbxCluster::ResolveLinks()
{
    for (FbxObject* link : links)
        if (FbxSkin* linked = FbxObjectAs<FbxSkin>(link)) {
            skin = linked;
            linked->clusters.Add(this);
        }
}
