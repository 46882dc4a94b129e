#pragma once
// StaticModelInstance: a static model placed in the map, as the map trace
// queries it. The model's trees hold model-space triangles; the instance
// carries the placement between the two spaces.
#include "geom/Mat4.h"

class ModelFile;

struct StaticModelInstance {
    // The model's base transform x the actor's rotation scaled by its scale,
    // translated to the actor's origin.
    Geom::Mat4 modelToWorld;
    Geom::Mat4 worldToModel;                     // its inverse
    ModelFile* model = nullptr;                  // held by the model definitions
    float scale = 1.0f;
    bool hasRayTree = false;                     // the ray tree has elements
    bool hasCollisionTree = false;               // the collision tree has elements
};
