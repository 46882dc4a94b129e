// Engine::Model's bones: look-up, world-space queries and the overrides
// scripts set in a bone's local frame.
#include "engine/model/ModelFile.h"
#include "engine/objects/Model.h"
#include "geom/Mat3.h"
#include "geom/Quat.h"

namespace Engine {

int32_t Model::FindBoneIndex(Name bone) const
{
    return model ? model->FindBone(bone) : -1;
}

// The skinning transform undone by the bone's inverse bind matrix gives the
// posed bone in model space; the root transform and the placement take it
// to the world. A model's bones are then turned a quarter about their own
// third axis.
Geom::Mat4 Model::GetBoneMatWorldspace(Name bone) const
{
    Geom::Mat4 result = Geom::Mat4::Identity;
    const int32_t index = FindBoneIndex(bone);
    if (model && index >= 0 && index < pose.Count() && index < model->bones.count) {
        pose.GetBoneMatrixClamped(index, result);
        result = model->bones[index].inverseBind.Inverted() * result;
        result *= model->header.rootTransform;
    }
    result *= localToWorld;
    if (model) {
        const Geom::Mat3 turn = Geom::Quat::FromAxisAngle(90.0f, result.rows[2].Xyz()).ToMat3();
        const Geom::Mat3 turned = result.ToMat3().Mul(turn);
        for (int32_t i = 0; i < 3; ++i)
            result.rows[i] = Geom::Vec4(turned.rows[i].x, turned.rows[i].y, turned.rows[i].z, result.rows[i].w);
    }
    return result;
}

Geom::Vec3 Model::GetBonePosWorldspace(Name bone) const
{
    return GetBoneMatWorldspace(bone).GetTranslation();
}

Geom::Vec3 Model::GetBoneDirWorldspace(Name bone) const
{
    const Geom::Vec3 direction = GetBoneMatWorldspace(bone).rows[0].Xyz();
    const float length = direction.Length();
    return direction * (1.0f / (length == 0.0f ? 1.0f : length));
}

// The root transform's transpose serves as its inverse.
void Model::AddBoneLocalTransform(Name bone, const Geom::Mat4& transform)
{
    const int32_t index = FindBoneIndex(bone);
    if (index < 0)
        return;
    const Geom::Mat4& root = model->header.rootTransform;
    const Geom::Mat4 local = root.Transposed() * transform * root;
    for (BoneTransformInfo& entry : boneTransforms) {
        if (entry.bone == index) {
            entry.mat = local;
            return;
        }
    }
    boneTransforms.Add(BoneTransformInfo{local, index});
}

}  // namespace Engine
