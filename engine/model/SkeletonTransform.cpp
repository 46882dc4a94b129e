#include "engine/model/SkeletonTransform.h"

#include "core/system/Profiler.h"
#include "engine/model/ModelFile.h"
#include "geom/OrientedBox.h"

namespace {

Geom::Mat4 SkeletonBoneMatrix(const Geom::Quat& rotation, const Geom::Vec4& translation, float scale)
{
    Geom::Mat4 matrix = Geom::Mat4::FromMat3(rotation.ToMat3());
    for (Geom::Vec4& row : matrix.rows)
        row = Geom::Vec4(row.x * scale, row.y * scale, row.z * scale, row.w * scale);
    matrix.rows[3] = Geom::Vec4(translation.x, translation.y, translation.z, 1.0f);
    return matrix;
}

}  // namespace

void SkeletonTransform::SetBone(int32_t bone, const Geom::Mat4& matrix)
{
    Geom::Quat rotation;
    Geom::Vec3 translation;
    Geom::Vec3 scale;
    matrix.Decompose(rotation, translation, scale);
    rotations[bone] = rotation;
    translations[bone] = Geom::Vec4(translation.x, translation.y, translation.z, scale.x);
}

void SkeletonTransform::GetBoneMatrix(int32_t bone, Geom::Mat4& matrix) const
{
    matrix = SkeletonBoneMatrix(rotations[bone], translations[bone], translations[bone].w);
}

void SkeletonTransform::GetBoneMatrixClamped(int32_t bone, Geom::Mat4& matrix) const
{
    const float scale = translations[bone].w;
    matrix = SkeletonBoneMatrix(rotations[bone], translations[bone], scale < kSkeletonMinScale ? kSkeletonMinScale : scale);
}

void SkeletonTransform::Blend(const SkeletonTransform& other, float t)
{
    const int32_t shared = Count() < other.Count() ? Count() : other.Count();
    for (int32_t i = 0; i < shared; ++i) {
        rotations[i].Nlerp(other.rotations[i], t);
        const Geom::Vec4& a = translations[i];
        const Geom::Vec4& b = other.translations[i];
        translations[i] = Geom::Vec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                                     a.w + (b.w - a.w) * t);
    }
}

void SkeletonTransform::ComputeBox(const ModelFile& model)
{
    ProfileScope scope("SkeletonTransform::ComputeBox");
    if (Count() != model.bones.count)
        return;
    bounds.Clear();
    for (int32_t i = 0; i < Count(); ++i) {
        Geom::OrientedBox3 box = model.bones[i].bounds;
        if (box.size.LengthSq() == 0.0f)
            continue;
        const Geom::Mat3 rotation = rotations[i].ToMat3();
        const Geom::Vec4& move = translations[i];
        const float scale = move.w;
        box.center = box.center * rotation * scale + Geom::Vec3(move.x, move.y, move.z);
        for (Geom::Vec3& axis : box.axes.rows)
            axis = axis * rotation;
        box.size = box.size * scale;
        box.Transform(model.header.rootTransform);
        bounds.AddBox(box.GetBox3());
    }
}
