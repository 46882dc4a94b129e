#pragma once
// ModelDrawParams: what the renderer hands a model draw (ModelFile::DrawSubmesh
// and DrawSubmeshInstanced). The renderer fills instance slots 0 to n-1 before
// a draw of n instances; a single draw reads slot 0.
#include <cstdint>

#include "core/containers/Array.h"
#include "engine/model/ModelRecords.h"
#include "geom/Mat4.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"
#include "geom/Vec4.h"

struct SkeletonTransform;

inline constexpr int32_t kModelDrawMaxInstances = 22;

// The view's values every draw of a frame shares; the renderer swaps the
// record to draw with another projection.
struct ModelViewData {
    Geom::Mat4 camera = Geom::Mat4::Identity;
    Geom::Mat4 proj = Geom::Mat4::Identity;      // view-projection, "proj"
    Geom::Vec4 color0{1.0f, 1.0f, 1.0f, 1.0f};
    Geom::Vec4 color1{1.0f, 1.0f, 1.0f, 1.0f};
};

// One instance's lighting: "lightDir", "lightColor", "ambColor".
struct ModelLightData {
    Geom::Vec3 direction{0.0f, 0.0f, 0.0f};
    Geom::Vec3 color{0.0f, 0.0f, 0.0f};
    Geom::Vec3 ambient{0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(ModelLightData) == 36);

struct ModelDrawParams {
    const ModelViewData* view = nullptr;         // required: a draw without it records nothing
    const SkeletonTransform* pose = nullptr;     // skinning transforms, or null
    const Array<ModelMaterial>* materials = nullptr;   // replaces the model's own list, or null
    int32_t pass = 0;                            // handed to Material::Bind
    Geom::Vec3 cameraPosition{0.0f, 0.0f, 0.0f};   // "worldCamPos"
    Geom::Mat4 world[kModelDrawMaxInstances];    // per instance, "model" after the root transform
    ModelLightData lights[kModelDrawMaxInstances];
    Geom::Vec4 lightmapOffsets[kModelDrawMaxInstances];   // "lightmap_offset"
    Geom::Vec2 fades[kModelDrawMaxInstances];    // "fadeout"
    int32_t lightmapArgument = -1;               // for the model's lightmap binding; -1 none
    uint8_t colorFlag = 0;                       // send "color0", "color1" and "fadeout"
    uint8_t shadowFlag = 0;                      // a shadow pass: draw with the shadow material

    ModelDrawParams();
};
