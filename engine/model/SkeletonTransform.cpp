/*
 * Converts poses between matrices and compact bone entries, blends two poses and bounds a posed
 * model. A matrix is decomposed into rotation, translation and one scale on the way in, and
 * composed again from these on the way out. The bounds are worked out from the entries directly,
 * without composing bone matrices, so both routes must apply rotation, scale and translation in
 * the same order. The entry arrays have to be sized before a bone is set or read, as no index is
 * checked here.
 */
#include "engine/model/SkeletonTransform.h"

#include <cmath>

#include "core/system/Profiler.h"
#include "engine/model/ModelFile.h"
#include "geom/OrientedBox.h"

namespace {

// Takes the scale separately from translation.w, so that the caller can pass a clamped one.
Geom::Mat4 SkeletonBoneMatrix(const Geom::Quat& rotation, const Geom::Vec4& translation, float scale)
{
    const Geom::Mat3 r = rotation.ToMat3();
    return Geom::Mat4(Geom::Vec4(r.rows[0].x * scale, r.rows[0].y * scale, r.rows[0].z * scale, 0.0f),
                      Geom::Vec4(r.rows[1].x * scale, r.rows[1].y * scale, r.rows[1].z * scale, 0.0f),
                      Geom::Vec4(r.rows[2].x * scale, r.rows[2].y * scale, r.rows[2].z * scale, 0.0f),
                      Geom::Vec4(translation.x, translation.y, translation.z, 1.0f));
}

// v as a row vector times m.
Geom::Vec3 SkeletonRowTimes(const Geom::Vec3& v, const Geom::Mat3& m)
{
    const Geom::Vec3* r = m.rows;
    return Geom::Vec3(v.x * r[0].x + v.y * r[1].x + v.z * r[2].x, v.x * r[0].y + v.y * r[1].y + v.z * r[2].y,
                      v.x * r[0].z + v.y * r[1].z + v.z * r[2].z);
}

// (v, w) as a row vector times m, the first three components.
Geom::Vec3 SkeletonRowTimes(const Geom::Vec3& v, const Geom::Mat4& m, float w)
{
    const Geom::Vec4* r = m.rows;
    return Geom::Vec3(v.x * r[0].x + v.y * r[1].x + v.z * r[2].x + w * r[3].x,
                      v.x * r[0].y + v.y * r[1].y + v.z * r[2].y + w * r[3].y,
                      v.x * r[0].z + v.y * r[1].z + v.z * r[2].z + w * r[3].z);
}

}  // namespace

// The matrix should have a uniform scale and no shear, since one scale factor is all an entry can
// hold.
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
    // Zero and negative scales also become the minimum, so the matrix does not collapse to zero
    // rows and can still be inverted.
    matrix = SkeletonBoneMatrix(rotations[bone], translations[bone], scale < kSkeletonMinScale ? kSkeletonMinScale : scale);
}

void SkeletonTransform::Blend(const SkeletonTransform& other, float t)
{
    // Bones beyond the shorter pose keep the values they had.
    const int32_t shared = Count() < other.Count() ? Count() : other.Count();
    for (int32_t i = 0; i < shared; ++i) {
        rotations[i].Nlerp(other.rotations[i], t);
        const Geom::Vec4& a = translations[i];
        const Geom::Vec4& b = other.translations[i];
        // With t = 0.25, a scale going from 1 to 3 becomes 1.5.
        translations[i] = Geom::Vec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                                     a.w + (b.w - a.w) * t);
    }
}

void SkeletonTransform::ComputeBox(const ModelFile& model)
{
    ProfileScope scope("SkeletonTransform::ComputeBox");
    if (Count() != model.bones.count)
        return;
    // Cleared only after the count check, so a mismatched pose keeps its old bounds.
    bounds.Clear();
    const Geom::Mat4& root = model.header.rootTransform;
    for (int32_t i = 0; i < Count(); ++i) {
        const Geom::OrientedBox3& box = model.bones[i].bounds;
        // A box of zero size marks a bone that adds nothing to the bounds.
        if (box.size.LengthSq() == 0.0f)
            continue;
        // The box moved by the pose, then by the root transform (center as a
        // point, axes as directions), then bounded: written out on plain
        // floats, as it runs for every bone of every posed model.
        const Geom::Mat3 rotation = rotations[i].ToMat3();
        const Geom::Vec4& move = translations[i];
        const float scale = move.w;
        const Geom::Vec3 turned = SkeletonRowTimes(box.center, rotation);
        const Geom::Vec3 center = SkeletonRowTimes(
            Geom::Vec3(turned.x * scale + move.x, turned.y * scale + move.y, turned.z * scale + move.z), root, 1.0f);
        // Half the extent along each world axis. The absolute values add up the reach of all three
        // box axes: half sizes 2, 1, 1 turned 45 degrees about z reach 2 * 0.707 + 1 * 0.707 =
        // 2.12 along x.
        float half[3] = {0.0f, 0.0f, 0.0f};
        const float size[3] = {box.size.x * scale, box.size.y * scale, box.size.z * scale};
        for (int32_t k = 0; k < 3; ++k) {
            // The 0 leaves out the root's translation, which must move the center but not a
            // direction. Any scale in the root stays in the axis length.
            const Geom::Vec3 axis = SkeletonRowTimes(SkeletonRowTimes(box.axes.rows[k], rotation), root, 0.0f);
            half[0] += size[k] * std::fabs(axis.x);
            half[1] += size[k] * std::fabs(axis.y);
            half[2] += size[k] * std::fabs(axis.z);
        }
        bounds.AddBox(Geom::Box3(Geom::Vec3(center.x - half[0], center.y - half[1], center.z - half[2]),
                                 Geom::Vec3(center.x + half[0], center.y + half[1], center.z + half[2])));
    }
}
