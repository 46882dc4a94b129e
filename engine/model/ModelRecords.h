#pragma once
// The fixed-size records of the model file ("mdl", ModelFile.h). Each record
// is stored exactly as laid out in memory, little-endian, without gaps: its
// writer emits it field by field at the stored widths, and the loader reads
// whole arrays of it as one block, so both agree byte for byte.
#include <cstddef>
#include <cstdint>

#include "core/text/String.h"
#include "geom/Box3.h"
#include "geom/Mat4.h"
#include "geom/OrientedBox.h"
#include "geom/Quat.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"
#include "geom/Vec4.h"

class Stream;

struct ModelVertex {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float uv[2] = {0.0f, 0.0f};
    uint8_t colour[4] = {0xFF, 0xFF, 0xFF, 0xFF};   // R, G, B, A
    int16_t normal[4] = {0, 0, 0, 0};               // signed normalised (PackSnorm16x4)
    int16_t tangent[4] = {0, 0, 0, 0};
    // Static models keep a lightmap uv here (two floats); skinned models four
    // weight bytes (255 = 1), then four bone bytes.
    union {
        float uv2[2];
        struct {
            uint8_t weights[4];
            uint8_t bones[4];
        } skin;
    } extra = {{0.0f, 0.0f}};

    bool Write(Stream& stream, bool isStatic) const;
};
static_assert(sizeof(ModelVertex) == 48);
static_assert(offsetof(ModelVertex, uv) == 12 && offsetof(ModelVertex, colour) == 20 &&
              offsetof(ModelVertex, normal) == 24 && offsetof(ModelVertex, tangent) == 32 &&
              offsetof(ModelVertex, extra) == 40);

struct ModelTriangle {
    uint32_t vertices[3] = {0, 0, 0};            // corner order gives the winding
    uint32_t material = 0;                       // the material of the submesh that holds the triangle

    bool Write(Stream& stream) const;
};
static_assert(sizeof(ModelTriangle) == 16 && offsetof(ModelTriangle, material) == 12);

struct ModelBone {
    uint32_t reserved = 0;
    int16_t parent = -1;                         // an earlier bone, -1 for a root
    uint16_t nameIndex = 0;                      // into the names
    Geom::Quat restRotation{0.0f, 0.0f, 0.0f, 1.0f};   // relative to the parent
    Geom::Vec3 restTranslation{0.0f, 0.0f, 0.0f};
    float restScale = 1.0f;
    Geom::Mat4 inverseBind = Geom::Mat4::Identity;
    Geom::OrientedBox3 bounds = EmptyBounds();   // of the vertices weighted to the bone, at bind time

    static Geom::OrientedBox3 EmptyBounds();
    bool Write(Stream& stream) const;
};
static_assert(sizeof(ModelBone) == 164);
static_assert(offsetof(ModelBone, parent) == 4 && offsetof(ModelBone, nameIndex) == 6 &&
              offsetof(ModelBone, restRotation) == 8 && offsetof(ModelBone, restTranslation) == 24 &&
              offsetof(ModelBone, restScale) == 36 && offsetof(ModelBone, inverseBind) == 40 &&
              offsetof(ModelBone, bounds) == 104);

inline constexpr uint32_t kModelSampleBoneBits = 14;
inline constexpr uint64_t kModelSampleBoneMask = (uint64_t(1) << kModelSampleBoneBits) - 1;

// One bone's local transform at one keyframe: the rotation packed
// (Geom::Quat::Pack, the bone in bits 0-13), translation and scale quantised
// against the model's animation scale and offset.
struct ModelAnimSample {
    uint64_t packed = 0;
    uint16_t quantised[4] = {0, 0, 0, 0};       // translation x, y, z, scale

    uint32_t Bone() const { return uint32_t(packed & kModelSampleBoneMask); }
    bool Write(Stream& stream) const;
};
static_assert(sizeof(ModelAnimSample) == 16 && offsetof(ModelAnimSample, quantised) == 8);

struct ModelSubmesh {
    uint32_t material = 0;
    uint32_t firstTriangle = 0;
    uint32_t triangleCount = 0;
    int32_t spare = -1;                          // carried

    bool Write(Stream& stream) const;
};
static_assert(sizeof(ModelSubmesh) == 16);

struct ModelSubmeshGroup {
    uint32_t firstSubmesh = 0;
    uint32_t submeshCount = 0;

    bool Write(Stream& stream) const;
};
static_assert(sizeof(ModelSubmeshGroup) == 8);

struct ModelRangeRecord {                        // carried
    uint32_t first = 0;
    uint32_t second = 0;
    float limit = 1e37f;

    bool Write(Stream& stream) const;
};
static_assert(sizeof(ModelRangeRecord) == 12);

struct ModelKeyframe {
    float time = 0.0f;                           // seconds from the animation's start
    uint32_t firstSample = 0;
    uint32_t sampleCount = 0;
    int32_t spare = -1;                          // carried
    Geom::Box3 bounds;                           // the posed mesh, after the root transform

    bool Write(Stream& stream) const;
};
static_assert(sizeof(ModelKeyframe) == 40 && offsetof(ModelKeyframe, bounds) == 16);

inline constexpr uint32_t kModelAnimationLooping = 1;

struct ModelAnimation {
    uint32_t nameIndex = 0;
    uint32_t flags = 0;
    uint32_t firstKeyframe = 0;                  // contiguous, sorted by time
    uint32_t keyframeCount = 0;
    float startOffset = 0.0f;                    // added to every evaluation time
    float length = 0.0f;                         // the time of the last keyframe
    Geom::Box3 bounds;

    bool IsLooping() const { return (flags & kModelAnimationLooping) != 0; }
    bool Write(Stream& stream) const;
};
static_assert(sizeof(ModelAnimation) == 48 && offsetof(ModelAnimation, startOffset) == 16 &&
              offsetof(ModelAnimation, bounds) == 24);

struct Material;

struct ModelMaterial {
    String name;
    uint64_t flags = 0;                          // PolyFlags bits
    Material* resolved = nullptr;                // at run time, once the render data exists

    bool Write(Stream& stream) const;            // name, then the 8-byte flags
    bool Read(Stream& stream);
};

// Normals and tangents: value x 32768, clamped, rounded half away from zero.
void PackSnorm16x4(const float in[4], int16_t out[4]);
void UnpackSnorm16x4(const int16_t in[4], float out[4]);

// A static model's vertex with every byte set (vertex maps compare all 48):
// white, the normal packed with w 0, the tangent packed, the lightmap uv.
ModelVertex MakeStaticModelVertex(const Geom::Vec3& position, const Geom::Vec2& uv, const Geom::Vec3& normal,
                                  const Geom::Vec4& tangent, const Geom::Vec2& lightmapUv);
