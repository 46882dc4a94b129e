// Geometries, mesh models and bones: their links and the bone hierarchy.
#include "core/system/Log.h"
#include "engine/resources/import/FbxObject.h"

void FbxGeometry::ResolveLinks()
{
    for (FbxObject* link : links)
        if (FbxModel* model = FbxObjectAs<FbxModel>(link))
            model->geometry = this;
}

void FbxModel::ResolveLinks()
{
    for (FbxObject* link : links)
        if (FbxModel* model = FbxObjectAs<FbxModel>(link))
            parent = model;
}

// The parent chains stay acyclic: each link is checked before it is made, so
// walking up from a candidate parent always ends.
void FbxBone::ResolveLinks()
{
    for (FbxObject* link : links) {
        if (FbxBone* bone = FbxObjectAs<FbxBone>(link)) {
            if (IsAncestorOf(bone)) {
                LogLine::Printf("warning: limbnode \"%s\" parent link would close a cycle => ignored", name.CStr());
                continue;
            }
            parent = bone;
            bone->children.Add(this);
        } else if (FbxCluster* cluster = FbxObjectAs<FbxCluster>(link)) {
            clusters.Add(cluster);
            cluster->bone = this;
        }
    }
}

bool FbxBone::IsAncestorOf(const FbxBone* bone) const
{
    for (; bone; bone = bone->parent)
        if (bone == this)
            return true;
    return false;
}

int32_t FbxBone::GetDepth() const
{
    int32_t ancestors = 0;
    for (const FbxBone* bone = parent; bone; bone = bone->parent)
        ++ancestors;
    return ancestors;
}

Geom::Mat4 FbxBone::EvaluateTransform(const Geom::Vec3& translation, const Geom::Vec3& rotation,
                                      const Geom::Vec3& scaling) const
{
    return FbxObject::EvaluateTransform(translation * scaleFactor, rotation, scaling * scaleFactor);
}
