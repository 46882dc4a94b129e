// "Remesh planar" of the editor map: the selected plain polygons of each
// plane, group and material replaced by a fresh triangulation of their
// common outline, merged back into convex polygons that become the selection.
#include "core/containers/HashMap.h"
#include "engine/compiler/PlanarRemesh.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"

namespace {

struct RemeshBucketKey {
    Geom::Plane3 plane;
    int32_t group;
    int32_t material;
};

// Planes compared as numbers, exactly: -0 and +0 are one coefficient.
struct RemeshBucketKeyHasher {
    static uint32_t Hash(const RemeshBucketKey& key)
    {
        const float words[4] = {key.plane.n.x + 0.0f, key.plane.n.y + 0.0f, key.plane.n.z + 0.0f,
                                key.plane.d + 0.0f};
        return HashCombine3(HashBytes(words, sizeof(words)), uint32_t(key.group), uint32_t(key.material));
    }
    static bool Equal(const RemeshBucketKey& a, const RemeshBucketKey& b)
    {
        return a.plane.n.x == b.plane.n.x && a.plane.n.y == b.plane.n.y && a.plane.n.z == b.plane.n.z &&
               a.plane.d == b.plane.d && a.group == b.group && a.material == b.material;
    }
};

}  // namespace

void EdMap::RemeshPlanar()
{
    RestorePreview();
    history.BeginStep(String("Remesh planar"));

    // Welds and T-junction repairs until they stop changing the vertex count,
    // so that neighbours share the corners their outline runs through.
    for (int32_t before = -1, after = CountVertices(); after != before;) {
        for (int32_t g = 0; g < groups.count; ++g)
            CleanupGroupVertices(g);
        for (int32_t g = 0; g < groups.count; ++g)
            FixGroupTJunctions(g);
        before = after;
        after = CountVertices();
    }

    // Buckets in order of first appearance, each polygon emptied in the map.
    HashMap<RemeshBucketKey, int32_t, RemeshBucketKeyHasher> bucketOf;
    Array<RemeshBucketKey> keys;
    Array<Array<EdPoly>> buckets;
    for (const EdPolyRef& ref : SelectedRefs()) {
        const EdPoly& poly = Poly(ref);
        if (poly.IsPatch())
            continue;
        const RemeshBucketKey key{poly.plane, ref.group, poly.material};
        auto entry = bucketOf.FindOrAdd(key);
        if (!entry)
            continue;
        if (entry.Index() == keys.count) {
            entry.Value() = buckets.Add(Array<EdPoly>());
            keys.Add(key);
        }
        buckets[entry.Value()].Add(poly);
        history.AddAndApply(new ReplacePolygonAction(ref.group, ref.poly, poly, EdPoly()));
    }

    EdPolySet remeshed;
    Array<EdPoly> output;
    for (int32_t b = 0; b < buckets.count; ++b) {
        RemeshPlanarPolys(buckets[b], output);
        const int32_t group = keys[b].group;
        for (const EdPoly& poly : output) {
            remeshed.Add(EdPolyRef{group, groups[group]->polys.count});
            history.AddAndApply(new AddPolygonAction(group, poly));
        }
    }

    UnselectAll();
    UpdateSelectionBounds();
    selection.Clear();
    MergeCoplanarPolygons(&remeshed);
    selection = std::move(remeshed);
    UpdateSelectionBounds();
    history.EndStep();
}
