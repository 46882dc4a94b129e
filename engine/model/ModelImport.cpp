// Building a model from an imported FBX scene: header and axes, packed
// vertices, submeshes, materials and names; the bones and animations are in
// ModelImportSkeleton.cpp and ModelImportAnimation.cpp.
#include <cstring>

#include "core/containers/HashMap.h"
#include "core/system/Log.h"
#include "engine/model/ModelFile.h"
#include "engine/model/ModelImportSteps.h"
#include "engine/resources/import/FbxReader.h"

namespace {

// The root transform for the header, and whether each triangle's corners are taken in reverse
// order.
struct ModelImportAxes {
    Geom::Mat4 root = Geom::Mat4::Identity;
    bool mirror = false;
};

// The file's axes into the engine's. Only a permutation of 0, 1, 2 with
// signs of 1 or -1 makes an invertible matrix; anything else is ignored.
ModelImportAxes ConvertModelImportAxes(const FbxReader& scene)
{
    ModelImportAxes axes;
    const int32_t axis[3] = {scene.frontAxis, scene.coordAxis, scene.upAxis};
    const int32_t sign[3] = {scene.frontAxisSign, scene.coordAxisSign, scene.upAxisSign};
    // A negative axis counts as not given: the axis conversion is skipped without a warning, and
    // only the scene's rotation goes into the root.
    if (axis[0] >= 0 && axis[1] >= 0 && axis[2] >= 0) {
        bool valid = true;
        uint32_t seen = 0;
        for (int32_t i = 0; i < 3; ++i) {
            // Each axis sets its bit in seen, and one whose bit is already set is a repeat. Axes
            // 0, 2, 1 take seen through 1, 5 and 7 and pass; 0, 0, 1 fails at the second. The test
            // for at most 2 comes first, so that the shift stays in range.
            valid = valid && axis[i] <= 2 && (sign[i] == 1 || sign[i] == -1) && !(seen & (1u << axis[i]));
            seen |= axis[i] <= 2 ? 1u << axis[i] : 0;
        }
        if (valid) {
            Geom::Mat3 a(Geom::Vec3(0, 0, 0), Geom::Vec3(0, 0, 0), Geom::Vec3(0, 0, 0));
            int32_t negative = 0;
            for (int32_t i = 0; i < 3; ++i) {
                // Each row gets a single 1 or -1 in the column of its axis, which makes the matrix
                // invertible.
                a[i][axis[i]] = float(sign[i]);
                negative += sign[i] < 0;
            }
            axes.root = Geom::Mat4::FromMat3(a.Inverted());
            // True for no or two negative signs, false for one or three.
            axes.mirror = negative % 2 == 0;
        } else {
            LogLine::Print("warning: invalid axis settings => ignored");
        }
    }
    axes.root = axes.root * Geom::Mat4::FromMat3(scene.rotation);
    return axes;
}

// A 48-byte packed vertex of one triangle corner, every byte set (the
// vertex map hashes them all).
ModelVertex PackModelImportVertex(const FbxReader& scene, const FbxCorner& corner, bool isStatic,
                                  const Array<ModelImportInfluence>& influences)
{
    ModelVertex v;
    // Clearing first also settles the extra bytes of a static vertex, which nothing below writes;
    // stray values there would keep equal corners from being merged.
    std::memset(static_cast<void*>(&v), 0, sizeof(v));
    const Geom::Vec3& p = scene.vertices[corner.vertex];
    v.position[0] = p.x;
    v.position[1] = p.y;
    v.position[2] = p.z;
    v.uv[0] = corner.uv.x;
    v.uv[1] = corner.uv.y;
    std::memset(v.colour, 0xFF, sizeof(v.colour));
    const float normal[4] = {corner.normal.x, corner.normal.y, corner.normal.z, 0.0f};
    const float tangent[4] = {corner.tangent.x, corner.tangent.y, corner.tangent.z, corner.tangent.w};
    PackSnorm16x4(normal, v.normal);
    PackSnorm16x4(tangent, v.tangent);
    if (!isStatic) {
        // Influences are kept per scene vertex, not per corner, so all corners at one vertex get
        // the same weights and bones.
        const ModelImportInfluence& influence = influences[corner.vertex];
        std::memcpy(v.extra.skin.weights, influence.weights, 4);
        std::memcpy(v.extra.skin.bones, influence.bones, 4);
    }
    return v;
}

// Compares positions because distinct vertex indices can still share a point, when only uv, normal
// or tangent differ.
bool SameModelPosition(const ModelVertex& a, const ModelVertex& b)
{
    return a.position[0] == b.position[0] && a.position[1] == b.position[1] && a.position[2] == b.position[2];
}

}  // namespace

// Builds triangles and submeshes first, then materials, bones, animations and names, and reorders
// triangles last. header.flags is not reset, as its static bit is an input here. The limits are
// checked only after the counts are logged, so a refused model is still reported in full.
bool ModelFile::BuildFromImport(FbxReader& scene)
{
    scene.PrepareSkeleton();

    std::memcpy(header.magic, kModelMagic, sizeof(kModelMagic));
    header.version = kModelVersion;
    header.rootTransform = Geom::Mat4::Identity;
    header.bounds.Clear();
    header.animScale = Geom::Vec4(0, 0, 0, 0);
    header.animOffset = Geom::Vec4(0, 0, 0, 0);
    names.Clear();
    vertices.Clear();
    triangles.Clear();
    bones.Clear();
    samples.Clear();
    submeshes.Clear();
    submeshGroups.Clear();
    rangeRecords.Clear();
    keyframes.Clear();
    animations.Clear();
    materials.Clear();
    rangeRecords.Add(ModelRangeRecord());
    // A single group for the whole model; its submesh count is filled in once the runs are closed.
    submeshGroups.Add(ModelSubmeshGroup());

    const ModelImportAxes axes = ConvertModelImportAxes(scene);
    header.rootTransform = axes.root;

    Array<ModelImportInfluence> influences;
    influences.Resize(scene.vertices.count);
    // The -1 for a static model keeps the skinning limit further down from ever applying to it.
    const int32_t largestSkinnedBone = IsStatic() ? -1 : GatherModelInfluences(scene, influences);

    // Triangles of a material the scene does not list go to one added
    // "default" material at the end, which the draws can resolve.
    const int32_t materialCount = scene.materialNames.count;
    bool addDefault = false;
    HashMap<ModelVertex, int32_t, BytewiseHasher<ModelVertex>> vertexMap;
    int32_t current = -1;
    int32_t first = 0;
    int32_t dropped = 0;
    // Turns the triangles kept since first into a submesh. Four triangles of material 0 and three
    // of material 1 give first 0, count 4 and first 4, count 3. A run whose triangles were all
    // dropped adds nothing, and a material that returns later opens another submesh.
    const auto closeRun = [&] {
        const int32_t count = triangles.count - first;
        if (count > 0) {
            submeshes.Add(ModelSubmesh{uint32_t(current), uint32_t(first), uint32_t(count), -1});
            first += count;
        }
    };
    triangles.Reserve(scene.triangles.count);
    for (const FbxTriangle& source : scene.triangles) {
        int32_t material = source.material;
        // materialCount is the index the added material will get, right after the scene's own.
        // With no scene materials the source index is kept for now, and the end of the function
        // sets it to 0.
        if (materialCount > 0 && (material < 0 || material >= materialCount)) {
            material = materialCount;
            addDefault = true;
        }
        if (material != current) {
            closeRun();
            current = material;
        }
        ModelTriangle triangle;
        triangle.material = uint32_t(material);
        for (int32_t k = 0; k < 3; ++k) {
            const FbxCorner& corner = *source.corners[axes.mirror ? 2 - k : k];
            const ModelVertex vertex = PackModelImportVertex(scene, corner, IsStatic(), influences);
            auto entry = vertexMap.FindOrAdd(vertex);
            // The map and the vertex array grow together, so a new key's index equals
            // vertices.count. A vertex seen before has a lower index and its stored value is
            // reused.
            if (entry && entry.Index() == vertices.count) {
                entry.Value() = vertices.count;
                vertices.Add(vertex);
            }
            triangle.vertices[k] = uint32_t(entry ? entry.Value() : 0);
        }
        const ModelVertex& a = vertices[int32_t(triangle.vertices[0])];
        const ModelVertex& b = vertices[int32_t(triangle.vertices[1])];
        const ModelVertex& c = vertices[int32_t(triangle.vertices[2])];
        // A triangle with two corners at one point has no area. Vertices it added stay in the
        // array, since later triangles may already share them through the map.
        if (SameModelPosition(a, b) || SameModelPosition(b, c) || SameModelPosition(a, c)) {
            ++dropped;
            continue;
        }
        triangles.Add(triangle);
    }
    closeRun();
    submeshGroups[0].submeshCount = uint32_t(submeshes.count);
    if (dropped > 0)
        LogLine::Printf("warning: %d generate imported tris removed", dropped);

    // Added in scene order, because triangles and submeshes already hold the scene's material
    // indices.
    for (const String& materialName : scene.materialNames) {
        ModelMaterial& material = materials[materials.Add(ModelMaterial())];
        material.name = materialName;
    }
    if (addDefault)
        materials[materials.Add(ModelMaterial())].name = String("default");

    // Bones and animations share one set, so a name used by both is stored once. Copying the keys
    // in index order makes a position in the set the same position in names, which BuildNameMaps
    // then relies on.
    HashSet<String> nameSet;
    BuildModelBones(*this, scene, nameSet);
    BuildModelAnimations(*this, scene, nameSet);
    names.Resize(nameSet.Count());
    for (int32_t i = 0; i < nameSet.Count(); ++i)
        names[i] = Name::FromString(nameSet.KeyAt(i));
    BuildNameMaps();

    for (ModelSubmesh& submesh : submeshes) {
        for (uint32_t t = 0; t < submesh.triangleCount; ++t)
            triangles[int32_t(submesh.firstTriangle + t)].material = submesh.material;
        // This can lower the submesh's triangle count, so CompactSubmeshes has to follow: if the
        // first of two submeshes shrinks from 10 to 8, the second must move from 10 to 8, or
        // Validate would refuse the saved model.
        OptimizeSubmesh(submesh);
    }
    CompactSubmeshes();

    LogLine::Printf("%d packed vertices, %d tris, %d submeshes, %d bones", vertices.count, triangles.count,
                    submeshes.count, bones.count);
    LogLine::Printf("%d anim keys %d keyframes %d anims %d names", samples.count, keyframes.count,
                    animations.count, names.count);
    // Only a warning: the import goes on, and CreateRenderData is what refuses such a model.
    if (vertices.count > kModelMaxDrawnVertices)
        LogLine::Printf("warning: %d packed vertices, more than %d cannot be drawn", vertices.count,
                        kModelMaxDrawnVertices);
    if (bones.count > kModelMaxImportBones) {
        LogLine::Print("too many bones => import failed");
        return false;
    }
    // A vertex stores its bone in one byte, so index 255 still fits and 256 does not.
    if (largestSkinnedBone >= kModelMaxSkinnedBones) {
        LogLine::Printf("bone %d cannot be skinned (more than %d bones) => import failed", largestSkinnedBone,
                        kModelMaxSkinnedBones);
        return false;
    }

    ComputeModelKeyframeBounds(*this);
    // The fallback for a model without bones whose bounds are still empty. Points go through the
    // root transform, so the box is in the engine's axes, not the file's.
    if (header.bounds.IsEmpty() && bones.count == 0)
        for (const ModelVertex& vertex : vertices)
            header.bounds.AddPoint(header.rootTransform.TransformPoint(
                Geom::Vec3(vertex.position[0], vertex.position[1], vertex.position[2])));

    // Without scene materials the runs were split by raw source indices, possibly -1. Pointing
    // them all at one added material makes every index valid; the submeshes stay separate.
    if (materials.count == 0) {
        materials[materials.Add(ModelMaterial())].name = String("default");
        for (ModelSubmesh& submesh : submeshes)
            submesh.material = 0;
        for (ModelTriangle& triangle : triangles)
            triangle.material = 0;
    }
    return true;
}
