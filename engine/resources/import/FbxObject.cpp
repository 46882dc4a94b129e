// The base object: its transform properties and the local transform chain.
#include "engine/resources/import/FbxObject.h"

#include "engine/resources/import/FbxNode.h"
#include "geom/Quat.h"

namespace {

// The rotations about X, Y and Z by the angles, each from a quaternion.
struct FbxAxisRotations {
    Geom::Mat4 x, y, z;
};

Geom::Mat4 FbxAxisRotation(float degrees, const Geom::Vec3& axis)
{
    return Geom::Mat4::FromMat3(Geom::Quat::FromAxisAngle(degrees, axis).ToMat3());
}

// Shared by FbxRotationMatrix and EulerToMat4, which differ only in how they multiply the three
// results.
FbxAxisRotations FbxAxisRotationsOf(const Geom::Vec3& degrees)
{
    return {FbxAxisRotation(degrees.x, Geom::Vec3(1.0f, 0.0f, 0.0f)),
            FbxAxisRotation(degrees.y, Geom::Vec3(0.0f, 1.0f, 0.0f)),
            FbxAxisRotation(degrees.z, Geom::Vec3(0.0f, 0.0f, 1.0f))};
}

// Rx·Ry·Rz of an angle triple: the chain's one order.
Geom::Mat4 FbxRotationMatrix(const Geom::Vec3& degrees)
{
    const FbxAxisRotations r = FbxAxisRotationsOf(degrees);
    return r.x * r.y * r.z;
}

Geom::Mat4 FbxTranslationMatrix(const Geom::Vec3& offset)
{
    Geom::Mat4 m = Geom::Mat4::Identity;
    m.SetTranslation(offset);
    return m;
}

Geom::Mat4 FbxScalingMatrix(const Geom::Vec3& scaling)
{
    Geom::Mat4 m = Geom::Mat4::Identity;
    m.rows[0].x = scaling.x;
    m.rows[1].y = scaling.y;
    m.rows[2].z = scaling.z;
    return m;
}

}  // namespace

// Only stores the pointers; the transform fields keep their defaults until ReadTransformProperties
// is called. The node is not owned and must outlive that call.
FbxObject::FbxObject(FbxReader* reader_, const FbxNode* node_) : reader(reader_), node(node_) {}

FbxObject::~FbxObject() = default;

void FbxObject::ReadTransformProperties()
{
    struct Field {
        const char* name;
        Geom::Vec3 FbxObject::*value;
    };
    static constexpr Field kFields[] = {
        {"Lcl Translation", &FbxObject::lclTranslation}, {"Lcl Rotation", &FbxObject::lclRotation},
        {"Lcl Scaling", &FbxObject::lclScaling},         {"PreRotation", &FbxObject::preRotation},
        {"PostRotation", &FbxObject::postRotation},      {"RotationOffset", &FbxObject::rotationOffset},
        {"RotationPivot", &FbxObject::rotationPivot},    {"ScalingOffset", &FbxObject::scalingOffset},
        {"ScalingPivot", &FbxObject::scalingPivot},
    };
    // Each field's current value is passed as its own fallback, so an absent or too short record
    // leaves it unchanged.
    for (const Field& field : kFields)
        this->*field.value = node->FindVec3(field.name, this->*field.value);
}

Geom::Mat4 FbxObject::EvaluateTransform(const Geom::Vec3& translation, const Geom::Vec3& rotation,
                                        const Geom::Vec3& scaling) const
{
    const Geom::Mat4 scalingPivotMatrix = FbxTranslationMatrix(scalingPivot);
    const Geom::Mat4 rotationPivotMatrix = FbxTranslationMatrix(rotationPivot);
    // Entries apply from first to last, so their order matters. With scaling pivot x = 1 and
    // scaling x = 2, a point at x = 3 goes to 2, then 4, then 5, while the pivot itself stays at
    // 1. The post-rotation is undone by its transpose, which is the inverse of a pure rotation. Of
    // the matrices here only the pivot translations go through Inverted, so a scaling of 0 never
    // has to be inverted.
    const Geom::Mat4 chain[] = {
        scalingPivotMatrix.Inverted(),
        FbxScalingMatrix(scaling),
        scalingPivotMatrix,
        FbxTranslationMatrix(scalingOffset),
        rotationPivotMatrix.Inverted(),
        FbxRotationMatrix(postRotation).Transposed(),
        FbxRotationMatrix(rotation),
        FbxRotationMatrix(preRotation),
        rotationPivotMatrix,
        FbxTranslationMatrix(rotationOffset),
        FbxTranslationMatrix(translation),
    };
    Geom::Mat4 out = Geom::Mat4::Identity;
    // Each product extends the chain on the right, which under row vectors means the new matrix
    // acts after those already in.
    for (const Geom::Mat4& m : chain)
        out.MulAssign(m);
    return out;
}

Geom::Mat4 FbxObject::GetLocalTransform() const
{
    // The call is virtual: for a bone it reaches FbxBone's override, which multiplies translation
    // and scaling by the scale factor before running this same chain.
    return EvaluateTransform(lclTranslation, lclRotation, lclScaling);
}

Geom::Mat4 EulerToMat4(const Geom::Vec3& degrees, int32_t order)
{
    const FbxAxisRotations r = FbxAxisRotationsOf(degrees);
    // The leftmost factor acts first: order 1 turns about X, then Z, then Y. The local transform
    // chain does not come through here; its order is fixed in FbxRotationMatrix.
    switch (order) {
    case 1: return r.x * r.z * r.y;
    case 2: return r.y * r.z * r.x;
    case 3: return r.y * r.x * r.z;
    case 4: return r.z * r.x * r.y;
    case 5: return r.z * r.y * r.x;
    default: return r.x * r.y * r.z;
    }
}
