#pragma once
// ModelFile: the engine's model resource. A triangle mesh with packed
// vertices, submeshes that each use one material, an optional skeleton with
// keyframed animations, two triangle kd-trees (rays and collision) and the
// lightmap layout blob of static models. Stored in the "mdl" format:
//
//   header, 140 bytes: magic 6D 64 6C 1A, flags (bit 0 static), version
//     (at most 0x10000), root transform (16 floats, row by row), bounds,
//     animation scale and offset (two Vec4), lightmap width and height
//   names: u32 count, each as u32 byte length and UTF-8 bytes
//   vertices, triangles, bones, samples, submeshes, groups, range records,
//     keyframes, animations: each a u32 count and the records (ModelRecords.h)
//   materials: u32 count, each a name and an 8-byte flag word
//   the ray tree, then the collision tree (KdTreeSection.h)
//   u32 blob size, the blob
//
// Load trusts nothing it reads: counts are bounded by the bytes the stream
// holds (or storage grows only as bytes arrive), and a model whose indices
// do not hold together (ModelFile::Validate) fails to load.
#include <cstdint>

#include "app/render/RenderResourceKinds.h"
#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/object/RefCounted.h"
#include "core/text/Name.h"
#include "core/text/String.h"
#include "engine/model/ModelLightmapCallback.h"
#include "engine/model/ModelRecords.h"
#include "engine/model/SkeletonTransform.h"
#include "engine/spatial/KdTree3.h"
#include "engine/spatial/ModelCollisionTriangle.h"
#include "geom/Box3.h"
#include "geom/Mat4.h"
#include "geom/Vec4.h"

class Stream;
class MaterialCache;
class FbxReader;
class CommandBufferBase;
class RenderDevice;
class VertexFormat;
struct Material;
struct ModelDrawParams;

inline constexpr uint8_t kModelMagic[4] = {0x6D, 0x64, 0x6C, 0x1A};   // "mdl", 0x1A
inline constexpr uint32_t kModelVersion = 0x10000;
inline constexpr uint32_t kModelFlagStatic = 1;
inline constexpr int32_t kModelHeaderBytes = 140;
inline constexpr int32_t kModelMaxImportBones = 16384;
inline constexpr int32_t kModelMaxSkinnedBones = 256;     // a vertex's bone byte
inline constexpr int32_t kModelMaxDrawnVertices = 65536;  // 16-bit draw indices

// The fixed part of the file, as stored.
struct ModelFileHeader {
    uint8_t magic[4] = {kModelMagic[0], kModelMagic[1], kModelMagic[2], kModelMagic[3]};
    uint32_t flags = 0;
    uint32_t version = kModelVersion;
    Geom::Mat4 rootTransform = Geom::Mat4::Identity;
    Geom::Box3 bounds;
    Geom::Vec4 animScale{0.0f, 0.0f, 0.0f, 0.0f};
    Geom::Vec4 animOffset{0.0f, 0.0f, 0.0f, 0.0f};
    uint32_t lightmapWidth = 0;
    uint32_t lightmapHeight = 0;

    bool Write(Stream& stream) const;
    // Magic, flags and version first; fails unless the magic matches and the
    // version is at most kModelVersion, before reading on.
    bool Read(Stream& stream);
};
static_assert(sizeof(ModelFileHeader) == kModelHeaderBytes);
static_assert(offsetof(ModelFileHeader, rootTransform) == 12 && offsetof(ModelFileHeader, bounds) == 76 &&
              offsetof(ModelFileHeader, animScale) == 100 && offsetof(ModelFileHeader, animOffset) == 116 &&
              offsetof(ModelFileHeader, lightmapWidth) == 132);

// The two readers interchangeable with Load's block reads.
bool ReadModelRecords48(Stream& stream, Array<ModelVertex>& records);   // u32 count, 48-byte records
bool ReadModelByteBlock(Stream& stream, Array<uint8_t>& bytes);         // u32 size, the bytes

class ModelFile : public RefCounted {
public:
    ModelFile();
    ~ModelFile() override;

    bool Load(Stream& stream, bool readBlob);
    bool Save(Stream& stream) const;             // includes the closing flush of its buffer

    bool IsStatic() const { return (header.flags & kModelFlagStatic) != 0; }
    void SetName(const String& name_) { name = name_; }
    const String& GetName() const { return name; }

    int32_t FindBone(Name boneName) const;       // the first bone of that name by scan; -1 none
    const ModelAnimation* FindAnimation(Name animationName) const;   // through the map; null none
    float GetAnimationLength(Name animationName) const;             // 0 for an unknown name
    void BuildNameMaps();                        // a later index wins for a shared name
    void InvalidateRenderData() { materialCache = nullptr; }

    // Animation (ModelAnimation.cpp). Evaluate samples the named animation
    // at time into pose (entries relative to their parents) and writes the
    // time it used back (wrapped for a looping animation, plus the start
    // offset); false, with the pose's arrays untouched and its bounds empty,
    // for an unknown name or an animation without keyframes.
    bool Evaluate(SkeletonTransform& pose, float& time, Name animationName) const;
    bool EvaluateAt(SkeletonTransform& pose, float time, Name animationName) const;
    // Parent-relative entries become skinning transforms; a pose made for
    // another model (another entry count) is left as it is.
    void EvaluateModel(SkeletonTransform& pose) const;
    // keys[a] towards keys[b] at time (length: the span across a wrap).
    bool InterpolateKeyframes(const ModelKeyframe* keys, SkeletonTransform& pose, float time, float length,
                              int32_t a, int32_t b) const;
    // Model keyframe indices: whether b-to-c at a's time gives a's own pose
    // within the tolerances (|dot| of rotations at least minRotationDot).
    bool IsKeyframeRedundant(float length, int32_t a, int32_t b, int32_t c, float translationTolerance,
                             float minRotationDot, float scaleTolerance) const;
    int32_t ReduceKeyframes(float translationTolerance, float minRotationDot, float scaleTolerance);
    // One sample's rotation, and translation with the scale in w.
    void DecodeSample(const ModelAnimSample& sample, Geom::Quat& rotation, Geom::Vec4& translation) const;

    // Building from an imported scene (ModelImport*.cpp), after
    // FbxReader::Load: axes, packed and deduplicated vertices, submeshes by
    // material, four bone influences per vertex, bones, quantised animation
    // samples, vertex-cache order and bounds. False, with everything else
    // built, when the skeleton has more than kModelMaxImportBones bones or a
    // vertex is weighted to a bone a byte cannot name. The model should be
    // new; its static flag chooses static or skinned vertices.
    bool BuildFromImport(FbxReader& scene);
    // The vertex-cache order for one submesh's triangles, kept when it
    // measures no worse; the submesh's count follows the result.
    void OptimizeSubmesh(ModelSubmesh& submesh);
    // Closes the gaps that shrunk submeshes left, so that they follow each
    // other from triangle 0 and the triangle array ends with the last one.
    void CompactSubmeshes();
    // An oriented box along the principal axes of the vertices weighted to
    // the bone; left as it is when none is.
    void ComputeBoneBounds(int32_t bone);

    // Whether every stored index names what exists (Load runs it before
    // BuildNameMaps): names, parents, triangle corners and materials,
    // submesh cover, groups, sample and keyframe ranges, sample bones,
    // skinned bone bytes, and both trees' element ids.
    bool Validate() const;

    // Render data and drawing (ModelRenderData.cpp, ModelDraw.cpp). Once per
    // model until InvalidateRenderData: the packed vertices and a 16-bit
    // index list go into device buffers named after the model, and every
    // material is resolved through cache (each the override's when
    // overrideName is not empty) and prepared for drawing. A model without
    // vertices or triangles gets no buffers; one of more than
    // kModelMaxDrawnVertices vertices neither (logged once per vertex count),
    // since its indices would not fit. Neither is marked made.
    void CreateRenderData(RenderDevice& device, MaterialCache& cache, const String& overrideName);
    // list sized to the model's materials (entries kept keep their names),
    // each resolved as CreateRenderData does through the cache the render
    // data was made with; every Material null while there is none.
    void ResolveMaterials(RenderDevice& device, const String& overrideName, Array<ModelMaterial>& list) const;
    // Records the draw of submesh s with the material bound for params.pass;
    // false, with nothing recorded, without render data or view data, for a
    // submesh or material index outside the lists, an unresolved material, a
    // shadow pass without a shadow material or a material that cannot be bound.
    bool DrawSubmesh(int32_t s, CommandBufferBase& cb, const ModelDrawParams& params) const;
    // The same for instances 0 to n-1 of params (n from 1 to kModelDrawMaxInstances).
    bool DrawSubmeshInstanced(int32_t n, int32_t s, CommandBufferBase& cb, const ModelDrawParams& params) const;
    // The device layout of the vertices, by the static flag.
    static void BuildVertexFormat(bool isStatic, VertexFormat& format);
    // Three per triangle: the low 16 bits of its vertex indices; false when
    // storage fails.
    bool BuildDrawIndices(Array<uint16_t>& indices) const;

    // Lightmap layout, triangle trees and collision cache
    // (ModelLightmapLayout.cpp, ModelTriangleTrees.cpp, ModelCollisionCache.cpp).
    // GenerateLightmapUVs: LayoutLightmap, then BuildTrees (0). For static
    // models, whose vertices keep uv2 where skinned ones keep bone weights.
    bool GenerateLightmapUVs(float texelScale);
    // A layout-only bake of the triangles at texelScale x the default texel
    // size: the vertices rebuilt with their lightmap uv2, the header's
    // lightmap size and the layout blob. False, with the model unchanged and
    // "GenerateLightmapUVs: bad texel scale %g" logged, for a scale that is
    // not positive and finite. A triangle the baker refuses (three distinct
    // collinear corners) keeps its corners with uv2 (0, 0) and chart -1.
    bool LayoutLightmap(float texelScale);
    // Both trees rebuilt from the triangles, the bits of mask ignored in the
    // material flags: the ray tree without PF_INVISIBLE and PF_NO_RAYCAST
    // triangles, the collision tree without PF_NO_COLLIDE ones.
    void BuildTrees(uint64_t mask);
    // One query context per job worker in each tree that has nodes.
    void UpdateQueryContexts();
    // collisionTriangles and collisionPositions from the triangles; both
    // empty when the collision tree has no elements.
    void RebuildCollisionCache();
    // The trees' element split: the exact bounds of the triangle's parts.
    bool SplitTriangle(float position, int32_t axis, const Geom::Box3& box, const int32_t& triangle,
                       Geom::Box3* halves);

    ModelFileHeader header;
    Array<Name> names;
    Array<ModelVertex> vertices;
    Array<ModelTriangle> triangles;
    Array<ModelBone> bones;
    Array<ModelAnimSample> samples;
    Array<ModelSubmesh> submeshes;
    Array<ModelSubmeshGroup> submeshGroups;
    Array<ModelRangeRecord> rangeRecords;
    Array<ModelKeyframe> keyframes;
    Array<ModelAnimation> animations;
    Array<ModelMaterial> materials;
    Array<uint8_t> lightmapBlob;
    KdTree3<int32_t> rayTree{kKdTreeMargin};
    KdTree3<int32_t> collisionTree{kKdTreeMargin};

    // Run time, not stored.
    Array<ModelCollisionTriangle> collisionTriangles;   // one per triangle, in order
    Array<Geom::Vec3> collisionPositions;        // distinct corner positions, in order of first use
    ModelLightmapCallback lightmapCallback;
    float groundShadow[2] = {0.0f, 0.0f};
    String name;
    HashMap<Name, int32_t> boneMap;
    HashMap<Name, int32_t> animationMap;
    MaterialCache* materialCache = nullptr;      // the cache the render data was made with
    Ref<RenderVertexBuffer> vertexBuffer;
    Ref<RenderIndexBuffer> indexBuffer;
    int32_t refusedVertexCount = 0;              // the count last refused render data (logged)

private:
    // The submesh's resolved material from params' list or the model's, and
    // the one drawn with (its shadow material in a shadow pass) bound for
    // params.pass and returned; null for each refusal DrawSubmesh lists.
    Material* BindSubmeshMaterial(int32_t s, CommandBufferBase& cb, const ModelDrawParams& params) const;
    bool LoadArrays(Stream& stream);
    bool SaveArrays(Stream& stream) const;
};
