#pragma once
// Material: one named material of the MaterialCache, with the values of its
// definition (or the defaults, for a name no definition gave). The cache's
// table holds the one strong reference of each record; everyone else keeps a
// plain pointer and must look the name up again after the table replaced or
// dropped the record.
//
// Unit fields index the material's sixteen texture units; -1 is none.
#include <cstdint>

#include "app/render/RenderResourceKinds.h"
#include "core/containers/Array.h"
#include "core/object/RefCounted.h"
#include "core/text/HashedName.h"
#include "core/text/String.h"
#include "geom/Vec3.h"

class CommandBufferBase;
class MaterialCache;

namespace MaterialFlags {
constexpr uint32_t kEmissiveOrReflect = 0x1;      // emissive or reflect values were given
constexpr uint32_t kTimers = 0x2;                 // the material has timers
constexpr uint32_t kNoCull = 0x4;
constexpr uint32_t kTraceAlpha = 0x8;
constexpr uint32_t kNoDepthWrite = 0x10;
constexpr uint32_t kPolygonOffset = 0x20;
constexpr uint32_t kNoPrepass = 0x40;
constexpr uint32_t kNoColorWrite = 0x80;
constexpr uint32_t kReflectNormalized = 0x100;
constexpr uint32_t kReflectMonochromatic = 0x200;
constexpr uint32_t kFoliage = 0x400;
}  // namespace MaterialFlags

// Passes Material::Bind draws: the base pass, the additive dynamic-light pass
// (the program of pass slot 1), a pass over existing depth (slot 0), and one
// over depth already complete, which it only tests (slot 0, as kOverDepth but
// writing no depth): the world's opaque pass over the depth prepass binds
// that state at once instead of switching it after each bind.
namespace MaterialPass {
constexpr int32_t kBase = 0;
constexpr int32_t kDynamicLight = 1;
constexpr int32_t kOverDepth = 2;
constexpr int32_t kOverFinalDepth = 3;
}  // namespace MaterialPass

// Values of Material::blendMode.
namespace MaterialBlend {
constexpr int32_t kNone = 0;
constexpr int32_t kAlpha = 1;
constexpr int32_t kAdd = 2;
constexpr int32_t kMod = 3;
constexpr int32_t kMod2x = 4;
constexpr int32_t kPremultipliedAlpha = 7;
}  // namespace MaterialBlend

inline constexpr int32_t kMaterialUnitCount = 16;
inline constexpr int32_t kMaterialPassSlots = 3;   // programs per material; slot 2 is never filled

// One shader uniform of the material: a constant, or a named vec4 variable of
// the cache that binding copies in.
struct MaterialParam {
    String name;                                    // the uniform's name
    int32_t location[kMaterialPassSlots] = {-1, -1, -1};  // per pass slot, once a program is linked
    float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t kind = 0;                               // float components set: 1 to 4; 0 sets nothing
    int32_t variableIndex = -1;                     // into the cache's variables; -1 for a constant
};

// A float uniform that runs with time: value advances by rate per second and
// wraps at period.
struct MaterialTimer {
    String name;
    int32_t location[kMaterialPassSlots] = {-1, -1, -1};
    float rate = 1.0f;
    float period = 1.0f;
    float value = 0.0f;
};

// One plant kind of a foliage material.
struct FoliagePlant {
    String model;
    float chanceMin = 0.0f;                         // fractions (given in percent)
    float chanceMax = 0.0f;
    Geom::Vec3 angles{0.0f, 0.0f, 0.0f};
    float scaleMin = 0.0f;
    float scaleMax = 0.0f;
    float slopeMinCos = 0.0f;                       // cosines of the slope limits, smaller first
    float slopeMaxCos = 0.0f;
    float normal = 0.0f;
    Geom::Vec3 color0{1.0f, 1.0f, 1.0f};
    Geom::Vec3 color1{1.0f, 1.0f, 1.0f};
};

struct Material : RefCountedRecord<Material> {
    String name;                                    // not interned: shares the creator's buffer
    String shadowMaterialName;
    String defines;                                 // comma-separated, normalised
    String dynamicLightDefines;
    String editorTexture;
    String editorTexture2;
    String unitNames[kMaterialUnitCount];           // "*..." names are special units, not textures
    String vertexShader;
    String fragmentShader;
    String shader;
    Geom::Vec3 emissiveColor{0.0f, 0.0f, 0.0f};
    float emissiveScale = 1.0f;
    Geom::Vec3 reflectColor{1.0f, 1.0f, 1.0f};
    float reflectScale = 1.0f;
    int32_t reflectUnit = -1;
    int32_t reflectUnit2 = -1;
    uint32_t flags = 0;                             // MaterialFlags
    int32_t unitCount = 0;                          // one past the highest unit named
    int32_t lightmapUnits[2] = {-1, -1};
    int32_t copyUnit = -1;
    int32_t depthUnit = -1;
    int32_t deferredDiffuseUnit = -1;
    int32_t deferredNormalUnit = -1;
    int32_t deferredSpecularUnit = -1;
    int32_t shadowmapUnit = -1;
    int32_t blendMode = MaterialBlend::kNone;
    int32_t drawBufferMask = 1;                     // colour attachments written: 1 the first only
    Array<MaterialParam> params;
    Array<MaterialTimer> timers;
    float foliageDistance = 0.0f;
    Array<FoliagePlant> plants;
    // Device state: what LoadMaterial prepares and ReleaseDeviceResources drops.
    Ref<RenderProgram> programs[kMaterialPassSlots];  // per pass slot; pass 2 draws with slot 0
    int32_t programsReserved = 0;                   // unused word of the record
    Ref<RenderTexture> unitTextures[kMaterialUnitCount];
    int32_t unitTexturesReserved[4] = {-1, -1, -1, 0};  // unused words of the record
    Material* shadowMaterial = nullptr;             // not counted
    MaterialCache* owner = nullptr;                 // the creating cache
    bool loaded = false;

    // What a definition naming base as its base inherits: every field of the
    // definition (params, timers and plants as copies of their own), not the
    // name, the device state, shadowMaterial, owner or loaded.
    void CopyFrom(const Material& base);
    // defines := the material's parts and then those of globalDefines
    // (comma-separated), each trimmed and without a trailing '=', sorted by
    // bytes with duplicates removed, joined with ','. Duplicates go by moving
    // the last part into their slot, so the result is part of the shader keys
    // as it stands: "B,A=,A" with "C" gives "A,C,B".
    void NormalizeDefines(const String& globalDefines);
    // Whether a parameter reads the cache's variable of that name (constants
    // of the name do not count).
    bool UsesVariable(const HashedName& variable) const;
    bool HasParam(const HashedName& name) const;    // a parameter (constant or variable) of the name
    // Each timer: value += rate * elapsed, wrapped into [0, period) when it
    // reached period (first by one subtraction). A negative value is not
    // wrapped, nor a timer of period 0, which grows with time.
    void AdvanceTimers(float elapsed);
    void SetShadowMaterial(Material* material) { shadowMaterial = material; }   // not counted
    // Releases the programs and unit textures; shadowMaterial := null.
    void ReleaseDeviceResources();
    // Records into buffer what drawing with the material in pass needs: the
    // render states, the pass's program, the unit textures (of textureSource
    // when given, for this material's unit count; null ones are left to the
    // caller), then the parameters (variables read from the owner cache
    // first) and timers. False, nothing recorded, without the pass's program.
    bool Bind(CommandBufferBase& buffer, int32_t pass, const Material* textureSource);
};
