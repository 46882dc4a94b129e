// Sampled visibility: a leaf of a visportal's flow is seen when some segment
// from a sample point on the visportal's portal to a sample point of the
// leaf runs through empty space only. Sample points lie between the centre
// of a volume or winding and its corners; the orders are shuffled from a
// generator seeded 0, so every run samples the same way.
#include "core/containers/StackArray.h"
#include "core/random/Random.h"
#include "core/threads/Atomic.h"
#include "engine/compiler/BspTree.h"
#include "geom/PolygonSide.h"

using Geom::Vec3;

namespace {

constexpr float kBspSampleFractions[] = {0.1f, 0.25f, 0.5f, 0.75f};

// The points from p a fraction of the way towards centre.
void AddBspSamplesToward(Array<Vec3>& samples, const Vec3& p, const Vec3& centre)
{
    for (float f : kBspSampleFractions)
        samples.Add(p + (centre - p) * f);
}

// A winding's centroid, then the points towards it from each corner.
void AddBspWindingSamples(Array<Vec3>& samples, const Geom::Polygon3& winding)
{
    const Vec3 centre = winding.Centroid();
    samples.Add(centre);
    for (const Vec3& p : winding.points)
        AddBspSamplesToward(samples, p, centre);
}

// A piece of a tested segment and the node it is still to pass.
struct BspSegmentPiece {
    Vec3 a;
    Vec3 b;
    int32_t node;
};

// Beyond the tolerance in front (1) or behind (-1), else on the plane (0).
int32_t BspSegmentEndSide(float distance)
{
    if (distance > kBspPlaneEpsilon)
        return 1;
    return distance < -kBspPlaneEpsilon ? -1 : 0;
}

}  // namespace

void BspTree::BuildSamplePoints()
{
    Random random;
    random.Seed(0);
    for (BspLeaf& leaf : leafs) {
        Array<Vec3>& samples = leaf.samplePoints;
        samples.Clear();
        Vec3 centre(0.0f, 0.0f, 0.0f);
        for (const Vec3& v : leaf.volumeVerts)
            centre += v;
        if (leaf.volumeVerts.count > 0)
            centre = centre / float(leaf.volumeVerts.count);
        samples.Add(centre);
        for (const Vec3& v : leaf.volumeVerts)
            AddBspSamplesToward(samples, v, centre);
        for (int32_t p : leaf.portals)
            if (p >= 0)   // a read tree may list no portal (-1)
                AddBspWindingSamples(samples, portals[p].winding);
        ShuffleArray(samples, random);
    }
}

void BspTree::SampleVisportalVis(int32_t index)
{
    BspVisPortal& target = visportals[index];
    target.vis.Set(target.fromLeaf);
    target.vis.Set(target.toLeaf);
    Array<Vec3> portalSamples;
    AddBspWindingSamples(portalSamples, portals[target.portal].winding);
    Random random;
    random.Seed(0);
    ShuffleArray(portalSamples, random);
    for (int32_t e = target.flow.FindNext(0); e >= 0 && e < leafs.count; e = target.flow.FindNext(e + 1)) {
        if (target.vis.Test(e))
            continue;   // seen already, or passed by an earlier segment
        bool seen = false;
        for (int32_t s = 0; s < portalSamples.count && !seen; ++s)
            for (const Vec3& u : leafs[e].samplePoints)
                if (!SegmentBlocked(portalSamples[s], u, 0, &target.vis)) {
                    seen = true;
                    break;
                }
        if (seen)
            target.vis.Set(e);
    }
    AtomicExchange(&target.done, 1);
}

// The recursion "at a leaf: mark it, open; at a node: the child each end
// lies on; both ends on the plane: the front child, and the back child when
// that is open; spanning: the half on a's side, then the other half when
// that is open" on an explicit stack: the parts still to test wait on it,
// the one to test next on top, so the marks come in the same order.
bool BspTree::SegmentBlocked(const Geom::Vec3& a, const Geom::Vec3& b, int32_t node, BitSet* marks) const
{
    StackArray<BspSegmentPiece, 32> waiting;
    waiting.Add(BspSegmentPiece{a, b, node});
    while (waiting.count > 0) {
        BspSegmentPiece piece = waiting.Last();
        waiting.SetCount(waiting.count - 1);
        for (;;) {
            if (piece.node < 0 || piece.node >= nodes.count)
                return true;
            const BspNode& n = nodes[piece.node];
            if (n.leaf >= 0) {
                if (marks && n.leaf < marks->BitCount())
                    marks->Set(n.leaf);
                break;
            }
            if (n.IsLeafOrEmpty())
                return true;
            const float da = Geom::PlaneDistance(piece.a, n.plane);
            const float db = Geom::PlaneDistance(piece.b, n.plane);
            const int32_t sa = BspSegmentEndSide(da), sb = BspSegmentEndSide(db);
            if (sa <= 0 && sb <= 0 && (sa < 0 || sb < 0)) {
                piece.node = n.back;
            } else if (sa >= 0 && sb >= 0 && (sa > 0 || sb > 0)) {
                piece.node = n.front;
            } else if (sa == 0) {
                waiting.Add(BspSegmentPiece{piece.a, piece.b, n.back});
                piece.node = n.front;
            } else {
                const Vec3 m = piece.a + (piece.b - piece.a) * (da / (da - db));
                waiting.Add(BspSegmentPiece{m, piece.b, sa > 0 ? n.back : n.front});
                piece.b = m;
                piece.node = sa > 0 ? n.front : n.back;
            }
        }
    }
    return false;
}
