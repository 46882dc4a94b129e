// The skeleton of an imported model: skin weights per vertex, bones with
// their rest transforms, and the oriented bounds of each bone's vertices.
#include <cmath>

#include "core/containers/HashMap.h"
#include "core/containers/Sort.h"
#include "core/system/Log.h"
#include "engine/model/ModelFile.h"
#include "engine/model/ModelImportSteps.h"
#include "engine/resources/import/FbxReader.h"

namespace {

// Builds the skin and skeleton data of a model from the scene's clusters and bones.
// GatherModelInfluences flattens the clusters into vertex, bone and weight triples, sorts them by
// vertex and reduces each run to four bytes of weight and bone. BuildModelBones copies the bones
// in scene order and, for a skinned model, boxes the vertices weighted to each one, so the model's
// vertices must already carry their weights. ModelFile::ComputeBoneBounds redoes that box for a
// single bone through the same two helpers.
struct ModelImportPair {
    int32_t vertex;
    int32_t bone;
    float weight;
};

// Rounds to the nearest of 255 steps and clamps: 0.25 gives 63.75 and so 64. Negative and NaN
// weights fail both tests and give 0.
uint8_t ModelWeightByte(float weight)
{
    const float scaled = std::round(weight * 255.0f);
    return scaled >= 255.0f ? 255 : (scaled > 0.0f ? uint8_t(scaled) : 0);
}

// The oriented box of weighted points (position, weight) along their
// principal axes, around the plain mean of the positions.
Geom::OrientedBox3 ModelPointsBox(const Array<Geom::Vec4>& points)
{
    Geom::Vec3 mean(0, 0, 0);
    for (const Geom::Vec4& p : points)
        mean = mean + Geom::Vec3(p.x, p.y, p.z);
    // Divides by the count, so the list must not be empty; both callers test that first.
    mean = mean * (1.0f / float(points.count));
    const Geom::Mat3 covariance = Geom::Mat3::WeightedCovariance(points.items, points.count);
    Geom::Vec3 axes[3];
    covariance.SymmetricEigenvectors(covariance.SymmetricEigenvalues(), axes);
    // Start values far outside the expected coordinates, so the first point sets both ends on
    // every axis.
    float low[3] = {1e37f, 1e37f, 1e37f};
    float high[3] = {-1e37f, -1e37f, -1e37f};
    for (const Geom::Vec4& p : points) {
        const Geom::Vec3 d = Geom::Vec3(p.x, p.y, p.z) - mean;
        for (int32_t k = 0; k < 3; ++k) {
            const float along = Geom::Dot(d, axes[k]);
            low[k] = along < low[k] ? along : low[k];
            high[k] = along > high[k] ? along : high[k];
        }
    }
    Geom::OrientedBox3 box;
    box.center = mean;
    for (int32_t k = 0; k < 3; ++k) {
        // The mean is rarely the middle of the extent, so the centre moves along each axis to it.
        // An extent of -1 to 3 around the mean shifts the centre by 1 and gives a half size of 2.
        box.center = box.center + axes[k] * ((low[k] + high[k]) * 0.5f);
        box.size[k] = (high[k] - low[k]) * 0.5f;
        box.axes[k] = axes[k];
    }
    return box;
}

// Each bone's distinct (position, weight / 255) points, in one pass over the vertices.
void GatherModelBonePoints(const ModelFile& model, int32_t onlyBone, Array<Array<Geom::Vec4>>& points)
{
    Array<HashSet<Geom::Vec4, BytewiseHasher<Geom::Vec4>>> seen;
    // One set per bone, parallel to points, whose count is also the limit on the bones looked at.
    seen.Resize(points.count);
    for (const ModelVertex& vertex : model.vertices) {
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t bone = vertex.extra.skin.bones[k];
            // A negative onlyBone takes every bone; otherwise the other bones' influences are
            // passed over.
            if (vertex.extra.skin.weights[k] == 0 || bone >= points.count || (onlyBone >= 0 && bone != onlyBone))
                continue;
            const Geom::Vec4 point(vertex.position[0], vertex.position[1], vertex.position[2],
                                   float(vertex.extra.skin.weights[k]) / 255.0f);
            // Add returns the entry's position, which equals the old count only for a new entry.
            // Vertices split at a uv or normal seam repeat a position, and counting it once keeps
            // them from pulling the mean and the axes.
            const int32_t before = seen[bone].Count();
            if (seen[bone].Add(point) == before)
                points[bone].Add(point);
        }
    }
}

}  // namespace

// influences needs a record for every scene vertex. Vertices without a valid pair are not written,
// so they keep what the caller put there.
int32_t GatherModelInfluences(const FbxReader& scene, Array<ModelImportInfluence>& influences)
{
    const int32_t vertexCount = scene.vertices.count;
    Array<ModelImportPair> pairs;
    for (const FbxCluster* cluster : scene.clusters) {
        if (!cluster->bone)
            continue;
        const int32_t n = cluster->indexes.count < cluster->weights.count ? cluster->indexes.count
                                                                          : cluster->weights.count;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t vertex = cluster->indexes[i];
            const float weight = cluster->weights[i];
            // An infinite weight is refused too, as it would spoil the sum that the whole vertex
            // is divided by.
            if (vertex >= 0 && vertex < vertexCount && std::isfinite(weight))
                pairs.Add(ModelImportPair{vertex, cluster->bone->index, weight});
        }
    }
    // By vertex, heaviest first; equal weights keep the cluster order.
    StableSort(pairs.items, pairs.count, [](const ModelImportPair& a, const ModelImportPair& b) {
        // Sorting by vertex puts all pairs of one vertex side by side, which the run search below
        // depends on.
        return a.vertex != b.vertex ? a.vertex < b.vertex : a.weight > b.weight;
    });
    int32_t largest = -1;
    for (int32_t i = 0; i < pairs.count;) {
        const int32_t vertex = pairs[i].vertex;
        int32_t end = i;
        while (end < pairs.count && pairs[end].vertex == vertex)
            ++end;
        const int32_t kept = end - i < 4 ? end - i : 4;
        // Only the kept weights are summed, so they share out the part of the dropped ones.
        // Weights 0.5, 0.2, 0.1, 0.1, 0.1 lose the last, sum to 0.9 and become 142, 57, 28 and 28.
        double sum = 0.0;
        for (int32_t k = 0; k < kept; ++k)
            sum += double(pairs[i + k].weight);
        ModelImportInfluence& influence = influences[vertex];
        for (int32_t k = 0; k < kept; ++k) {
            const int32_t bone = pairs[i + k].bone;
            // Takes the full index before it is cut to a byte, so the caller can notice one that
            // does not fit: bone 300 is stored as 44 but still returned as 300.
            largest = bone > largest ? bone : largest;
            influence.bones[k] = uint8_t(bone & 0xFF);
            // Without a positive sum there is nothing to divide by, and the weight bytes stay as
            // they were.
            if (sum > 0.0)
                influence.weights[k] = ModelWeightByte(float(double(pairs[i + k].weight) / sum));
        }
        i = end;
    }
    return largest;
}

int32_t ModelImportNameIndex(HashSet<String>& names, const String& name)
{
    return names.Add(name);
}

void BuildModelBones(ModelFile& model, const FbxReader& scene, HashSet<String>& names)
{
    model.bones.Resize(scene.bones.count);
    for (int32_t i = 0; i < scene.bones.count; ++i) {
        const FbxBone* source = scene.bones[i];
        ModelBone& bone = model.bones[i];
        bone.nameIndex = uint16_t(ModelImportNameIndex(names, source->name));
        // Bones keep the scene's order, so a parent's scene index serves as its index in the
        // model.
        bone.parent = int16_t(source->parent ? source->parent->index : -1);
        // The first cluster stands for all clusters of the bone; a bone without one deforms no
        // vertices through clusters and gets the identity.
        bone.inverseBind = source->clusters.count > 0 ? source->clusters[0]->transform : Geom::Mat4::Identity;
        Geom::Vec3 scale;
        source->GetLocalTransform().Decompose(bone.restRotation, bone.restTranslation, scale);
        bool uniform = true;
        bone.restScale = RoundModelImportScale(scale, uniform);
        if (!uniform)
            LogLine::Printf("warning: non-uniform scale for bone \"%s\"", source->name.CStr());
    }
    if (model.IsStatic())
        return;
    Array<Array<Geom::Vec4>> points;
    // Bones past the skinning limit get no list and keep their empty default box.
    points.Resize(model.bones.count < kModelMaxSkinnedBones ? model.bones.count : kModelMaxSkinnedBones);
    GatherModelBonePoints(model, -1, points);
    // A bone that no vertex is weighted to also keeps the default, as ModelPointsBox cannot take
    // an empty list.
    for (int32_t b = 0; b < points.count; ++b)
        if (points[b].count > 0)
            model.bones[b].bounds = ModelPointsBox(points[b]);
}

void ModelFile::ComputeBoneBounds(int32_t bone)
{
    // The same limits as in BuildModelBones; outside them the call leaves the bounds alone.
    if (bone < 0 || bone >= bones.count || bone >= kModelMaxSkinnedBones || IsStatic())
        return;
    Array<Array<Geom::Vec4>> points;
    // The lists are indexed by bone, so all up to this one must exist, though only the last is
    // filled.
    points.Resize(bone + 1);
    GatherModelBonePoints(*this, bone, points);
    if (points[bone].count > 0)
        bones[bone].bounds = ModelPointsBox(points[bone]);
}

float RoundModelImportScale(const Geom::Vec3& scale, bool& uniform)
{
    double rounded[3];
    // Rounding hides the noise of a matrix decomposition: 1.00004 becomes 1.0 and 1.00006 becomes
    // 1.0001.
    for (int32_t i = 0; i < 3; ++i)
        rounded[i] = std::floor(double(scale[i]) * 10000.0 + 0.5) / 10000.0;
    // Equal steps give identical doubles, so an exact comparison is enough here.
    uniform = rounded[0] == rounded[1] && rounded[1] == rounded[2];
    // Scales that disagree are still averaged: 1, 1 and 1.3 give 1.1 with uniform false.
    return float((rounded[0] + rounded[1] + rounded[2]) / 3.0);
}
