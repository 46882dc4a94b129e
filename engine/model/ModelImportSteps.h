#pragma once
// The steps of ModelFile::BuildFromImport that live in their own files: the
// skin weights, the bones, and the animations with their bounds.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashSet.h"
#include "core/text/String.h"
#include "geom/Vec3.h"

class FbxReader;
class ModelFile;

// The kept influences of one scene vertex: weight bytes (255 = 1) and bone bytes.
struct ModelImportInfluence {
    uint8_t weights[4] = {0, 0, 0, 0};
    uint8_t bones[4] = {0, 0, 0, 0};
};

// One record per scene vertex from the clusters: the four heaviest pairs,
// renormalised. Pairs past the shorter of a cluster's two arrays, with a
// negative index or one past the vertices, or with a weight that is not a
// number are skipped. Returns the largest kept bone index (-1 for none).
int32_t GatherModelInfluences(const FbxReader& scene, Array<ModelImportInfluence>& influences);

// The average of the three scale factors, each rounded to 1/10000 in
// double; uniform tells whether the rounded factors agree.
float RoundModelImportScale(const Geom::Vec3& scale, bool& uniform);

// The name's position in the set, added when new.
int32_t ModelImportNameIndex(HashSet<String>& names, const String& name);

// One bone per scene bone in its order, with rest transform, inverse bind
// matrix and bounds.
void BuildModelBones(ModelFile& model, const FbxReader& scene, HashSet<String>& names);

// One animation per stack: keyframes at the first layer's key times and
// their samples, quantised against the model's animation scale and offset.
void BuildModelAnimations(ModelFile& model, const FbxReader& scene, HashSet<String>& names);

// Every keyframe's bounds from the skinned vertices of its pose; they extend
// their animation's bounds, which extend the model's.
void ComputeModelKeyframeBounds(ModelFile& model);
