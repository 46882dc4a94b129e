// The editor map's full BSP build: the polygons that shape space split the
// world, every polygon finds its leafs, and the portal-flow and visibility
// passes (BspTree's, fanned out over the job system) give each leaf its
// visibility set.
//
// The leaf assignment writes only the leafs' polygon lists, which neither
// pass reads, and the passes write nothing it reads; so it runs as a job of
// its own beside them, and a second worker is not left idle while the
// assignment, the longest serial step after the split, runs alone. The
// results are those of running the steps one after the other.
#include <span>

#include "core/system/Log.h"
#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "engine/compiler/BspOrders.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/PolyFlags.h"
#include "engine/objects/Brush.h"
#include "engine/objects/MapInfo.h"

namespace {

constexpr int32_t kBspFreeGroup = 0;
constexpr int32_t kBspWorldGroup = 1;
constexpr uint32_t kBspGroupCsgKindMask = 7;   // bits 5 to 7 of a group's flags
constexpr uint64_t kBspShapingFlags = PF_STRUCTURAL | PF_PORTAL | PF_HINT;

bool BspSemisolidsBlockVis(const Core::Object* meta)
{
    return meta && static_cast<const Engine::MapInfo*>(meta)->semisolidsBlockVis;
}

// A link outside the group array (a damaged file, a stale link) names no
// brush, so it never qualifies a fragment.
bool BspLinksSemisolidBrush(const Array<Ref<EdBrush>>& groups, const EdPoly& poly)
{
    const int32_t g = poly.brushLinkGroup;
    if (g < 0 || g >= groups.count || !groups[g])
        return false;
    const uint32_t kind = (groups[g]->flags >> kBrushCsgTypeShift) & kBspGroupCsgKindMask;
    return kind == uint32_t(Engine::Brush::CSG_ADD_SEMISOLID);
}

template <typename T>
std::span<const T> BspBuildSpan(const Array<T>& values)
{
    return {values.begin(), values.end()};
}

// Every working polygon into the leafs its fragments reach.
struct BspLeafAssignment {
    BspTree* tree;
    const EdBspInput* input;

    void Run(Job*) { tree->AssignPolysToLeafs(BspBuildSpan(input->polys), BspBuildSpan(input->sourceIndices)); }
};

}  // namespace

void EdMap::GatherBspInput(EdBspInput& out) const
{
    out.polys.Clear();
    out.sourceIndices.Clear();
    out.splitters.Clear();
    if (groups.count <= kBspFreeGroup)
        return;
    const Array<EdPoly>& free = groups[kBspFreeGroup]->polys;
    for (int32_t i = 0; i < free.count; ++i) {
        out.polys.Add(free[i]);
        out.sourceIndices.Add(i);
    }
    if (groups.count > kBspWorldGroup) {
        const Array<EdPoly>& world = groups[kBspWorldGroup]->polys;
        for (int32_t i = kWorldBoxFaceCount; i < world.count; ++i) {
            out.polys.Add(world[i]);
            out.sourceIndices.Add(free.count + i);
        }
    }
    const bool semisolidsBlock = BspSemisolidsBlockVis(FindMetaObject());
    for (const EdPoly& poly : out.polys) {
        if (poly.verts.count == 0 || poly.patchWidth != 0)
            continue;
        if ((poly.flags & kBspShapingFlags) == 0 && !(semisolidsBlock && BspLinksSemisolidBrush(groups, poly)))
            continue;
        BspInputPoly& input = out.splitters[out.splitters.Add(BspInputPoly())];
        poly.GetBspInput(input);
        input.user0 = 0;
        SetBspInputFlags(input, poly.flags);
    }
}

void EdMap::BuildBsp(uint8_t computeVisibility, uint8_t sampleVisibility, uint8_t skipPortalFlow)
{
    onProgress.Invoke(0.0f, 100.0f, String("Building BSP"));
    if (groups.IsEmpty())
        return;
    EdBspInput input;
    GatherBspInput(input);
    const Array<Geom::Vec3> hintPoints;   // nothing collects hint points yet
    LogLine::Printf("%d hint points extracted", hintPoints.count);

    BspBuildParams params;
    params.flags = BSP_FULL_BUILD;
    bsp.Reset();
    bsp.SetParams(params);
    // The tree reports (label, percent, second value); the map's listeners
    // take (percent, second value, label).
    bsp.progress = BspProgress::FromLambda([this](const String& label, float percent, float second) {
        onProgress.Invoke(percent, second, label);
    });
    bsp.Build(BspBuildSpan(input.splitters), BspBuildSpan(hintPoints));
    LogLine::Printf("BSP stats: %d nodes, %d leafs, %d splits", bsp.nodes.count, bsp.leafs.count, bsp.splitCount);
    BspLeafAssignment assignment{&bsp, &input};
    JobSystem* jobs = JobSystem::Global();
    Job* assignJob = jobs ? Job::Allocate(Job::Body::FromMethod(&assignment, &BspLeafAssignment::Run)) : nullptr;
    if (assignJob)
        jobs->Add(assignJob);
    else
        assignment.Run(nullptr);
    if (!skipPortalFlow)
        bsp.PortalFlow();
    bsp.ComputeVisibility(computeVisibility != 0, sampleVisibility != 0, skipPortalFlow != 0);
    if (assignJob) {
        jobs->Wait(assignJob);
        assignJob->Release();
    }
    bsp.ResetIfCancelled();
    onProgress.Invoke(-1.0f, -1.0f, String());
}
