#pragma once
// The scene objects of an FBX import, one class per kind of FBX object the
// import understands, each made from a child of "Objects" and linked by the
// file's connections.
//
//   class                   type  made from                        first link pass
//   FbxObject               0     any other child                  nothing
//   FbxGeometry             1     "Geometry"                       a linked model's geometry := this
//   FbxModel                2     "Model" of class "Mesh"          parent := a linked model
//   FbxBone                 3     "Model" of class "LimbNode"      parent := a linked bone (never
//                                                                  closing a cycle); linked clusters
//   FbxSkin                 4     "Deformer" of class "Skin"       geometry := a linked geometry
//   FbxCluster              5     "Deformer" of class "Cluster"    appended to a linked skin
//   FbxAnimationCurve       6     "AnimationCurve"                 appended to a linked curve node,
//                                                                  widening its time range
//   FbxAnimationCurveNode   7     "AnimationCurveNode"             bone := a linked bone; appended
//                                                                  to a linked layer
//   FbxAnimationLayer       8     "AnimationLayer"                 appended to a linked stack
//   FbxAnimationStack       9     "AnimationStack"                 nothing
//
// ResolveLinks runs for every object once all connections are read, then
// ResolveLinks2 for every object (only a skin has one: it moves its clusters'
// indexes into the reader's vertices). Where a class keeps one pointer the
// last matching link wins. Link arrays and the reader's class lists do not
// own objects; the reader's objects list does.
//
// Transforms use Geom's row vectors (p' = p·M, A·B applies A first); angles
// are degrees. The local transform is the fixed chain
//   Sp⁻¹ · S · Sp · Soff · Rp⁻¹ · Rpost⁻¹ · R · Rpre · Rp · Roff · T
// (S scaling, Sp and Soff its pivot and offset, R the rotation, Rpre and Rpost
// the pre- and post-rotation, Rp and Roff the rotation pivot and offset, T the
// translation), each rotation of an angle triple being Rx·Ry·Rz.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/StackArray.h"
#include "core/text/String.h"
#include "geom/Mat4.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"

class FbxNode;
class FbxReader;
struct StringView;
struct FbxCorner;

enum class FbxObjectType : int32_t {
    Object = 0,
    Geometry = 1,
    Model = 2,
    Bone = 3,
    Skin = 4,
    Cluster = 5,
    AnimationCurve = 6,
    AnimationCurveNode = 7,
    AnimationLayer = 8,
    AnimationStack = 9,
};

// Key times are stored in ticks of this many per second.
inline constexpr double kFbxTicksPerSecond = 46186158000.0;

class FbxObject {
public:
    static constexpr FbxObjectType kType = FbxObjectType::Object;

    FbxObject(FbxReader* reader, const FbxNode* node);
    FbxObject(const FbxObject&) = delete;
    FbxObject& operator=(const FbxObject&) = delete;
    virtual ~FbxObject();

    virtual void ResolveLinks() {}
    virtual void ResolveLinks2() {}
    virtual FbxObjectType GetType() const { return kType; }
    virtual Geom::Mat4 EvaluateTransform(const Geom::Vec3& translation, const Geom::Vec3& rotation,
                                         const Geom::Vec3& scaling) const;

    Geom::Mat4 GetLocalTransform() const;       // of the Lcl values, through EvaluateTransform
    // The nine transform Vec3s from the node's "P" records (recursive search),
    // each keeping its default when absent; nothing else is read.
    void ReadTransformProperties();

    String name;
    Array<FbxObject*> links;                     // the objects this one is connected to, as source
    Geom::Vec3 lclTranslation{0.0f, 0.0f, 0.0f};
    Geom::Vec3 lclRotation{0.0f, 0.0f, 0.0f};
    Geom::Vec3 lclScaling{1.0f, 1.0f, 1.0f};
    Geom::Vec3 preRotation{0.0f, 0.0f, 0.0f};
    Geom::Vec3 postRotation{0.0f, 0.0f, 0.0f};
    Geom::Vec3 rotationOffset{0.0f, 0.0f, 0.0f};
    Geom::Vec3 rotationPivot{0.0f, 0.0f, 0.0f};
    Geom::Vec3 scalingOffset{0.0f, 0.0f, 0.0f};
    Geom::Vec3 scalingPivot{0.0f, 0.0f, 0.0f};
    FbxReader* reader;
    const FbxNode* node;
};

// The object as class T when it is one (by GetType), else null.
template <typename T>
T* FbxObjectAs(FbxObject* object)
{
    return object && object->GetType() == T::kType ? static_cast<T*>(object) : nullptr;
}

// The X, Y and Z rotations of the angles multiplied in the order chosen: 0
// X·Y·Z, 1 X·Z·Y, 2 Y·Z·X, 3 Y·X·Z, 4 Z·X·Y, 5 Z·Y·X, any other as 0.
Geom::Mat4 EulerToMat4(const Geom::Vec3& degrees, int32_t order);

class FbxGeometry : public FbxObject {
public:
    static constexpr FbxObjectType kType = FbxObjectType::Geometry;
    using FbxObject::FbxObject;
    FbxObjectType GetType() const override { return kType; }
    void ResolveLinks() override;

    // Appends the geometry's control points (times the reader's scale) and
    // polygons to the reader's mesh, then reads its first normal, UV and
    // material layers. A polygon with a control-point index at or past the
    // geometry's own count is dropped once the layers are read (they count
    // its corners), with one warning line for the geometry.
    void Read();
    // "ByPolygonVertex" data into every corner of this geometry's polygons:
    // three floats into the normal, two into the uv. A corner whose index is
    // negative or past the data keeps zeros and its flag bit clear.
    void ReadLayerVec3(const FbxNode& layer, uint32_t flag, Geom::Vec3 FbxCorner::*field, StringView dataName,
                       StringView indexName);
    void ReadLayerVec2(const FbxNode& layer, uint32_t flag, Geom::Vec2 FbxCorner::*field, StringView dataName,
                       StringView indexName);
    // "AllSame" or "ByPolygon" material indexes; a polygon past the data keeps -1.
    void ReadMaterialLayer(const FbxNode& layer, StringView dataName);

    int32_t firstVertex = 0;                     // runs in the reader's vertices and polygons
    int32_t firstPolygon = 0;
    int32_t vertexCount = 0;
    int32_t polygonCount = 0;
};

class FbxModel : public FbxObject {
public:
    static constexpr FbxObjectType kType = FbxObjectType::Model;
    using FbxObject::FbxObject;
    FbxObjectType GetType() const override { return kType; }
    void ResolveLinks() override;

    FbxGeometry* geometry = nullptr;
    FbxModel* parent = nullptr;
};

class FbxCluster;

class FbxBone : public FbxObject {
public:
    static constexpr FbxObjectType kType = FbxObjectType::Bone;
    using FbxObject::FbxObject;
    FbxObjectType GetType() const override { return kType; }
    void ResolveLinks() override;
    // Translation and scaling (not pivots or offsets) times the scale factor first.
    Geom::Mat4 EvaluateTransform(const Geom::Vec3& translation, const Geom::Vec3& rotation,
                                 const Geom::Vec3& scaling) const override;

    int32_t GetDepth() const;                    // ancestors through the parent pointers

    Array<FbxCluster*> clusters;
    FbxBone* parent = nullptr;
    Array<FbxBone*> children;
    int32_t depth = 0;
    int32_t index = -1;
    float scaleFactor = 1.0f;

private:
    bool IsAncestorOf(const FbxBone* bone) const;  // this bone is bone or one of its ancestors
};

class FbxSkin : public FbxObject {
public:
    static constexpr FbxObjectType kType = FbxObjectType::Skin;
    using FbxObject::FbxObject;
    FbxObjectType GetType() const override { return kType; }
    void ResolveLinks() override;
    void ResolveLinks2() override { RemapClusterIndexes(); }

    // Adds the geometry's first vertex to every index of the clusters, so
    // that they index the reader's vertices. Negative indexes ("none") stay;
    // one the addition would carry past INT32_MAX becomes -1.
    void RemapClusterIndexes();

    FbxGeometry* geometry = nullptr;
    Array<FbxCluster*> clusters;
};

// Reads "Transform" and "TransformLink" (16 elements row by row; fewer keep
// the identity), "Indexes" and "Weights" (a scalar gives one entry).
class FbxCluster : public FbxObject {
public:
    static constexpr FbxObjectType kType = FbxObjectType::Cluster;
    FbxCluster(FbxReader* reader, const FbxNode* node);
    FbxObjectType GetType() const override { return kType; }
    void ResolveLinks() override;

    FbxSkin* skin = nullptr;
    FbxBone* bone = nullptr;
    Geom::Mat4 transform = Geom::Mat4::Identity;
    Geom::Mat4 transformLink = Geom::Mat4::Identity;
    Array<int32_t> indexes;
    Array<float> weights;
};

// Reads "Default", "KeyTime" (ticks, as seconds) and "KeyValueFloat"; keeps
// as many keys as it has both a time and a value for, sorted by time (equal
// times keep their file order).
class FbxAnimationCurve : public FbxObject {
public:
    static constexpr FbxObjectType kType = FbxObjectType::AnimationCurve;
    FbxAnimationCurve(FbxReader* reader, const FbxNode* node);
    FbxObjectType GetType() const override { return kType; }
    void ResolveLinks() override;

    // The default without keys; the first value at or before the first key,
    // the last past the end; else linear between the key before the first
    // one not below the time and that key.
    float Evaluate(double time) const;

    float defaultValue = 0.0f;
    Array<double> keyTimes;                      // seconds, ascending
    Array<float> keyValues;

private:
    void SortKeys();
};

// Channel from property 1's text: "T" translation, "R" rotation, "S" scaling.
class FbxAnimationCurveNode : public FbxObject {
public:
    static constexpr FbxObjectType kType = FbxObjectType::AnimationCurveNode;
    enum Channel : int32_t { ChannelNone = 0, ChannelTranslation = 1, ChannelRotation = 2, ChannelScaling = 3 };

    FbxAnimationCurveNode(FbxReader* reader, const FbxNode* node);
    FbxObjectType GetType() const override { return kType; }
    void ResolveLinks() override;

    // (1, 1, 1) for scaling, else (0, 0, 0), with up to three components
    // replaced by the curves' values in connection order.
    Geom::Vec3 Evaluate(double time) const;

    int32_t channel = ChannelNone;
    StackArray<FbxAnimationCurve*, 3> curves;
    FbxBone* bone = nullptr;
    double startTime = 1e307;
    double endTime = -1e307;
};

class FbxAnimationLayer : public FbxObject {
public:
    static constexpr FbxObjectType kType = FbxObjectType::AnimationLayer;
    using FbxObject::FbxObject;
    FbxObjectType GetType() const override { return kType; }
    void ResolveLinks() override;

    // out := every key time of every curve of every curve node, once each, ascending.
    void CollectKeyTimes(Array<double>& out) const;

    Array<FbxAnimationCurveNode*> curveNodes;
    double startTime = 1e307;
    double endTime = -1e307;
};

// Named by property 1 when the node has more than one property.
class FbxAnimationStack : public FbxObject {
public:
    static constexpr FbxObjectType kType = FbxObjectType::AnimationStack;
    FbxAnimationStack(FbxReader* reader, const FbxNode* node);
    FbxObjectType GetType() const override { return kType; }

    Array<FbxAnimationLayer*> layers;
};
