// The model's two triangle kd-trees: the ray tree that the lightmap baker and
// ray queries walk, and the collision tree.
#include "core/system/Log.h"
#include "core/threads/JobSystem.h"
#include "engine/editor/PolyFlags.h"
#include "engine/model/ModelFile.h"
#include "geom/Polygon3.h"

namespace {

constexpr int32_t kModelRayLeafElements = 2;
constexpr int32_t kModelCollisionLeafElements = 8;

Geom::Vec3 ModelCorner(const ModelFile& model, uint32_t vertex)
{
    const float* p = model.vertices[int32_t(vertex)].position;
    return Geom::Vec3(p[0], p[1], p[2]);
}

}  // namespace

// Refills both trees from the submeshes, leaving out triangles by their material's flags. Bits set
// in mask are ignored: with PF_NO_COLLIDE in it, triangles of such materials still enter the
// collision tree.
void ModelFile::BuildTrees(uint64_t mask)
{
    for (KdTree3<int32_t>* tree : {&rayTree, &collisionTree}) {
        tree->Clear();
        // The trees hold only triangle numbers, so cutting an element needs a callback into this
        // model for its corners.
        tree->elementSplit.BindMethod(this, &ModelFile::SplitTriangle);
    }
    for (const ModelSubmesh& submesh : submeshes) {
        // A material index out of range counts as no flags, which puts the triangles in both
        // trees.
        const uint64_t materialFlags =
            submesh.material < uint32_t(materials.count) ? materials[int32_t(submesh.material)].flags : 0;
        const uint64_t f = materialFlags & ~mask;
        // In 64 bits the sum cannot wrap, and the loop also stops at the last triangle the model
        // has.
        const uint64_t end = uint64_t(submesh.firstTriangle) + submesh.triangleCount;
        for (uint64_t t = submesh.firstTriangle; t < end && t < uint64_t(triangles.count); ++t) {
            const ModelTriangle& triangle = triangles[int32_t(t)];
            Geom::Box3 box;
            for (uint32_t corner : triangle.vertices)
                box.AddPoint(ModelCorner(*this, corner));
            if (!(f & (PF_INVISIBLE | PF_NO_RAYCAST)))
                rayTree.AddElement(box, int32_t(t));
            if (!(f & PF_NO_COLLIDE))
                collisionTree.AddElement(box, int32_t(t));
        }
    }
    if (!rayTree.Build(kModelRayLeafElements, true) || !collisionTree.Build(kModelCollisionLeafElements, true))
        LogLine::Printf("error: out of memory building the trees of model %s", name.CStr());
    UpdateQueryContexts();
}

// Gives each tree that has nodes one query context per job system thread, or a single one without
// a job system. BuildTrees calls it last because the nodes must exist first.
void ModelFile::UpdateQueryContexts()
{
    const JobSystem* jobs = JobSystem::Global();
    const int32_t workers = jobs ? jobs->GetThreadCount() : 1;
    for (KdTree3<int32_t>* tree : {&rayTree, &collisionTree})
        if (!tree->nodes.IsEmpty())
            tree->SetQueryContextCount(workers);
}

// The split callback of both trees: looks up the corners by triangle number and has the bounds on
// either side of the plane written to halves. It reports success every time.
bool ModelFile::SplitTriangle(float position, int32_t axis, const Geom::Box3& box, const int32_t& triangle,
                              Geom::Box3* halves)
{
    const ModelTriangle& t = triangles[triangle];
    const Geom::Vec3 corners[3] = {ModelCorner(*this, t.vertices[0]), ModelCorner(*this, t.vertices[1]),
                                   ModelCorner(*this, t.vertices[2])};
    Geom::SplitTriangleBounds(&corners[0], &corners[1], &corners[2], position, axis, box, halves);
    return true;
}
