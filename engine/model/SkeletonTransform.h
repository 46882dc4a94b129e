#pragma once
// SkeletonTransform: a pose, one entry per bone of a model (rotation, and
// translation with the uniform scale in w). After ModelFile::Evaluate the
// entries are relative to the parent bone; after ModelFile::EvaluateModel
// they are skinning transforms (bind-pose model space to posed model space).
//
// The bone matrix of an entry is the rotation matrix (row vectors) times the
// scale, with the translation in row 3.
#include <cstdint>

#include "core/containers/StackArray.h"
#include "geom/Box3.h"
#include "geom/Mat4.h"
#include "geom/Quat.h"
#include "geom/Vec4.h"

class ModelFile;

inline constexpr int32_t kSkeletonInlineBones = 80;
inline constexpr float kSkeletonMinScale = 1e-6f;

struct SkeletonTransform {
    Geom::Box3 bounds;
    StackArray<Geom::Quat, kSkeletonInlineBones> rotations;
    StackArray<Geom::Vec4, kSkeletonInlineBones> translations;   // x, y, z; w the scale

    int32_t Count() const { return rotations.count; }
    bool SetCount(int32_t n) { return rotations.SetCount(n) && translations.SetCount(n); }

    void SetBone(int32_t bone, const Geom::Mat4& matrix);   // keeps the first scale factor
    void GetBoneMatrix(int32_t bone, Geom::Mat4& matrix) const;
    void GetBoneMatrixClamped(int32_t bone, Geom::Mat4& matrix) const;   // scale at least 1e-6
    // Towards other by t: rotations along the shorter arc, renormalised;
    // translation and scale linearly. Only the entries both poses have.
    void Blend(const SkeletonTransform& other, float t);
    // The bounds of the model posed by these skinning transforms; a pose not
    // made for the model (another entry count) is left as it is.
    void ComputeBox(const ModelFile& model);
};
