#pragma once
// What the lightmap baker is handed of one model triangle: corner positions,
// normals (unpacked) and uvs, the material's name, flag 0x1 (transparent to
// lighting rays) for a PF_INVISIBLE material, group 0 and the triangle's
// index as its id. A null material leaves the name empty and the flags 0.
#include <cstdint>

#include "engine/lightmap/LightmapTriangle.h"
#include "engine/model/ModelFile.h"

LightmapInputTriangle MakeModelLightmapInput(const ModelFile& model, const ModelMaterial* material, int32_t triangle);
