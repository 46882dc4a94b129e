#pragma once
// KdTree3<T>: the spatial index of static geometry, a binary partition of
// axis-aligned element boxes. The payload T of an element is the owner's own
// index (a triangle number); what an element is, and how a ray or a box meets
// it, the owner supplies.
//
// Layout: node 0 is the root. A child reference >= 0 names a node, -1 is an
// empty cell (the queries skip it), <= -2 names the leaf -reference - 2. A
// leaf is a run {first, count} of leafElements, whose entries are element
// numbers (indices into elementIds and elementBoxes); an element that
// straddles a split sits in several leaves. A tree without nodes is empty.
//
// Queries run concurrently, each through the query context of its worker:
// the context's stamps mark the elements one query has tested already.
// Owners size the contexts to the job system's worker count. The walks
// (KdTreeWalks.h) keep their pending nodes on an explicit stack, so a deep
// tree never touches a job worker's small stack either.
//
// Build partitions with the surface-area heuristic (KdTreePartition.h): an
// explicit work stack, so that the depth of the tree never touches the
// thread's stack, appends nodes and leaves in depth-first order, node before
// children and the side below the split first.
#include <cstdint>
#include <cstring>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/system/Profiler.h"
#include "engine/spatial/KdTreePartition.h"
#include "engine/spatial/KdTreeQuery.h"
#include "geom/Box3.h"
#include "geom/OrientedBox.h"
#include "geom/Ray.h"

inline constexpr float kKdTreeMargin = 1e-4f;   // every tree of the system grows its boxes by this
// ClipRayToBounds grows the bounds by this part of their largest side: far
// more than a triangle test's tolerance lets a hit stray from the triangle.
inline constexpr float kKdTreeRayClearance = 1.0f / 256.0f;

struct KdRayAxes;

template <typename T>
class KdTree3 {
public:
    using Node = KdTreeNode;
    using Leaf = KdTreeLeaf;
    // Cuts an element's box at position on axis into the part below
    // (halves[0]) and the part above (halves[1]); false when it cannot.
    using ElementSplit = Delegate<bool(float position, int32_t axis, const Geom::Box3& box, const T& id,
                                       Geom::Box3* halves)>;
    // The element tests of the queries. Each gets the query's 64-bit user
    // value as its low and high words, then the element's payload. The float
    // tests answer the element's hit time (1e37 for none); a contact normal
    // goes to *contactNormal. Unbound, they answer 0.0 and false.
    using RayTest = Delegate<float(uint32_t userLow, uint32_t userHigh, const T* id, KdTreeRayQuery* query,
                                   float best)>;
    // box swept from path.c along path.d
    using SweepTest = Delegate<float(uint32_t userLow, uint32_t userHigh, const T* id, const Geom::Box3& box,
                                     const Geom::Ray3& path, float best, Geom::Vec3* contactNormal)>;
    using OrientedSweepTest = Delegate<float(uint32_t userLow, uint32_t userHigh, const T* id,
                                             const Geom::OrientedBox3& box, const Geom::Ray3& path, float best,
                                             Geom::Vec3* contactNormal)>;
    // box placed at position
    using OverlapTest = Delegate<bool(uint32_t userLow, uint32_t userHigh, const T* id, const Geom::Box3& box,
                                      const Geom::Vec3& position)>;
    using OrientedOverlapTest = Delegate<bool(uint32_t userLow, uint32_t userHigh, const T* id,
                                              const Geom::OrientedBox3& box, const Geom::Vec3& position)>;

    using QueryContext = KdTreeQueryContext;

    static constexpr int32_t kEmptyChild = -1;
    static constexpr bool IsLeafReference(int32_t child) { return child <= -2; }
    static constexpr int32_t LeafOfReference(int32_t child) { return -child - 2; }
    static constexpr int32_t ReferenceOfLeaf(int32_t leaf) { return -leaf - 2; }

    explicit KdTree3(float margin_) : margin(margin_)
    {
        elementSplit.BindFunction(&SplitElementBox);
        SetQueryContextCount(1);
    }

    // Appends the payload, and the box grown by the margin on every side (an
    // empty box stays empty). False when storage fails, and for a box with a
    // NaN coordinate, which has no place on any axis.
    bool AddElement(const Geom::Box3& box, const T& id);
    void Clear();                                // no elements, nodes or leaves; bounds empty
    // Partitions the elements: at most maxLeafElements per leaf unless the
    // heuristic finds no split worth its cost; the boxes are freed unless
    // keepBoxes. False when storage fails. An element split that refuses is
    // fatal.
    bool Build(int32_t maxLeafElements, bool keepBoxes);
    // first.Build(firstMaxLeaf, keepBoxes) and second.Build(secondMaxLeaf,
    // keepBoxes), in one partition when both hold the same elements under the
    // same costs and element split.
    static bool BuildPair(KdTree3& first, int32_t firstMaxLeaf, KdTree3& second, int32_t secondMaxLeaf,
                          bool keepBoxes);
    // The default element split: both halves copy the box, cut at position.
    static bool SplitElementBox(float position, int32_t axis, const Geom::Box3& box, const T& id, Geom::Box3* halves);
    // Every context: stamp 0, one zero stamp per element.
    bool ResetQueryContexts();
    bool SetQueryContextCount(int32_t n);        // n contexts, all reset

    // The queries (KdTreeWalks.h). Each hands an element out at most once,
    // however many leaves hold it, through the stamps of its context.
    // The next stamp; when the counter wraps, every entry is cleared first.
    void NextQueryStamp(int32_t context);
    // The ids of all elements in the leaves the box reaches, depth first, the
    // side below a split before the one above; a box touching a split plane
    // reaches both. The elements themselves are not tested against the box.
    void CollectOverlaps(int32_t context, float minX, float minY, float minZ, float maxX, float maxY, float maxZ,
                         Array<T>& out);
    void CollectOverlapsNode(int32_t node, int32_t context, const float* box, Array<T>& out);
    // The nearest t that rayTest reports within maximum, or kKdTreeNoHit.
    // A negative maximum walks the unit direction up to |d| and answers the
    // fraction of the segment ray.c .. ray.c + ray.d. *hitOut receives the
    // id of every nearer candidate, so it names the hit only when the result
    // is not kKdTreeNoHit.
    float Raycast(int32_t context, uint64_t user, const Geom::Ray3& ray, const int32_t** hitOut, float maximum);
    // The same with test(const T* id, const KdTreeRayQuery&) -> t in place of
    // rayTest, for owners whose element test may be inlined into the walk.
    template <typename ElementTest>
    float RaycastWith(int32_t context, uint64_t user, const Geom::Ray3& ray, const int32_t** hitOut, float maximum,
                      const ElementTest& test);
    // The nearest-hit walk between tmin and tmax; query.best shrinks.
    void RaycastNode(int32_t node, KdTreeRayQuery& query, float tmin, float tmax);
    template <typename ElementTest>
    void RaycastNodeWith(int32_t node, KdTreeRayQuery& query, float tmin, float tmax, const ElementTest& test);
    // True at the first element that reports t < query.best; the caller
    // advances the stamp and fills the query.
    bool RaycastAnyNode(int32_t node, KdTreeRayQuery& query, float tmin, float tmax);
    // The same with test(const T* id, const KdTreeRayQuery&) -> t in place of rayTest.
    template <typename ElementTest>
    bool RaycastAnyNodeWith(int32_t node, KdTreeRayQuery& query, float tmin, float tmax, const ElementTest& test);
    // The two walks with their element tests only from testFrom on: each
    // walks as the plain walk would if the leaves the ray has left by
    // testFrom held no elements, and passes by whole, untested, the parts of
    // the tree the ray has left by then.
    bool RaycastAnyNodeFrom(int32_t node, KdTreeRayQuery& query, float tmin, float tmax, float testFrom);
    template <typename ElementTest>
    bool RaycastAnyNodeWithFrom(int32_t node, KdTreeRayQuery& query, float tmin, float tmax, float testFrom,
                                const ElementTest& test);
    template <typename ElementTest>
    void RaycastNodeWithFrom(int32_t node, KdTreeRayQuery& query, float tmin, float tmax, float testFrom,
                             const ElementTest& test);
    // Narrows [t0, t1] to the part in which origin + t direction lies within
    // the bounds grown on every side by kKdTreeRayClearance of their largest
    // side; false when no part does. For element tests whose hits lie within
    // their elements' boxes, as a triangle's do up to its test's tolerance,
    // no hit lies outside that part: a walk may test from t0 to t1 only.
    bool ClipRayToBounds(const Geom::Vec3& origin, const Geom::Vec3& direction, float& t0, float& t1) const;
    // Raycast with the element tests within ClipRayToBounds's part of the
    // ray: a ray that starts far outside a small tree passes the cells
    // around it, which reach out to infinity, untested. The second takes
    // test in place of rayTest, as RaycastWith does.
    float RaycastWithinBounds(int32_t context, uint64_t user, const Geom::Ray3& ray, const int32_t** hitOut,
                              float maximum);
    template <typename ElementTest>
    float RaycastWithinBoundsWith(int32_t context, uint64_t user, const Geom::Ray3& ray, const int32_t** hitOut,
                                  float maximum, const ElementTest& test);
    // The nearest-hit frame both share around walk(query, tmax) -> false for a miss.
    template <typename Walk>
    float NearestHit(int32_t context, uint64_t user, const Geom::Ray3& ray, const int32_t** hitOut, float maximum,
                     const Walk& walk);

    // The traces' box queries (KdTreeBoxWalks.h). Each advances the stamp of
    // its context and hands every element whose box meets the query's box at
    // most once to the element test, with the flags as its two words. A tree
    // without nodes answers false or kKdTreeNoHit and keeps its stamps.
    // True at the first element the overlap test accepts; box is read
    // relative to position.
    bool TestOverlap(int32_t context, uint64_t flags, const Geom::Box3& box, const Geom::Vec3& position);
    // The same through orientedOverlapTest, walking the box that encloses
    // the oriented one.
    bool TestOverlapOriented(int32_t context, uint64_t flags, const Geom::OrientedBox3& box,
                             const Geom::Vec3& position);
    // The earliest time in [0, maxT] at which the box moving from ray.c along
    // ray.d meets an element, front to back; kKdTreeNoHit for none or a zero
    // direction. *element and *contact name the hit when there is one.
    float Sweep(int32_t context, uint64_t flags, const Geom::Box3& box, const Geom::Ray3& ray, float maxT,
                const T** element, Geom::Vec3* contact);
    float SweepOriented(int32_t context, uint64_t flags, const Geom::OrientedBox3& box, const Geom::Ray3& ray,
                        float maxT, const T** element, Geom::Vec3* contact);

    Array<Node> nodes;
    Array<Leaf> leafs;
    Array<T> elementIds;                         // payload of each element, in the order added
    Array<int32_t> leafElements;                 // element numbers of all leaves, leaf after leaf
    Array<Geom::Box3> elementBoxes;              // each element's box grown by the margin; may be freed after a build
    Geom::Box3 bounds;                           // union of the element boxes at build time
    ElementSplit elementSplit;                   // bound to SplitElementBox
    RayTest rayTest;                             // the nearest-hit and any-hit ray walks call this one
    RayTest spareRayTest;                        // of the same shape; no query calls it
    SweepTest sweepTest;
    OrientedSweepTest orientedSweepTest;
    OverlapTest overlapTest;
    OrientedOverlapTest orientedOverlapTest;
    Array<QueryContext> queryContexts;
    float traversalCost = 1.5f;
    float elementCost = 1.0f;
    float emptyBonus = 0.0f;                     // discount of a split with an empty side
    float margin;
    // The owner's ray test reports hits only at t >= 0 within the element's
    // box grown as ClipRayToBounds grows the bounds (a triangle's hits, up to
    // its test's tolerance), and the boxes are kept: the ray walks then pass
    // by, untested, the elements of a leaf the build could not split whose
    // box the ray does not reach before the best hit (a room's walls, whose
    // boxes all meet, end up in one leaf of all of them).
    bool rayHitsWithinBoxes = false;
    // The element split may run on several job workers at once: a large
    // build then hands subtrees to the job system. The tree is the same.
    bool parallelBuild = false;
    KdTreeStatistics statistics;                 // of the last build
    KdTreeLeafIndex leafIndex;                   // shares equal leaves during a build

private:
    // The descents the box queries share; test(element) runs the element test.
    template <typename ElementTest>
    bool OverlapWalk(int32_t context, const Geom::Box3& box, const Geom::Vec3& position, ElementTest&& test);
    template <typename ElementTest>
    float SweepWalk(int32_t context, const Geom::Box3& box, const Geom::Ray3& ray, float maxT, const T** element,
                    Geom::Vec3* contact, ElementTest&& test);
    // Leaves of more elements than a build leaves where it can split, whose
    // elements are screened with MayHitBefore before their test.
    static constexpr int32_t kScreenedLeafElements = 4;
    bool ScreensAnyLeaf() const { return rayHitsWithinBoxes && elementBoxes.count == elementIds.count; }
    bool ScreensLeaf(const Leaf& leaf) const { return leaf.count > kScreenedLeafElements && ScreensAnyLeaf(); }
    // Whether the ray from t = 0 reaches the element's box, grown as
    // ClipRayToBounds grows the bounds, before best.
    bool MayHitBefore(int32_t element, const KdRayAxes& axes, float best) const;
    // Whether the element's box meets box; true when the boxes were freed.
    bool ElementMeets(int32_t element, const Geom::Box3& box) const;

    static bool SplitThroughTree(void* tree, float position, int32_t axis, const Geom::Box3& box, int32_t element,
                                 Geom::Box3* halves);
    KdTreePartition Partition();
    void GatherBounds();
    bool SharesElementsWith(const KdTree3& other) const;
    bool FinishBuild(bool keepBoxes);
};

template <typename T>
bool KdTree3<T>::AddElement(const Geom::Box3& box, const T& id)
{
    if (KdBoxHasNaN(box))
        return false;
    Geom::Box3 grown = box;
    grown.InflateVec3(Geom::Vec3(margin, margin, margin));
    if (elementIds.Add(id) < 0)
        return false;
    if (elementBoxes.Add(grown) < 0) {
        elementIds.SetCount(elementIds.count - 1);
        return false;
    }
    return true;
}

template <typename T>
bool KdTree3<T>::Build(int32_t maxLeafElements, bool keepBoxes)
{
    ProfileScope profile("KdTree3<T>::Build");
    GatherBounds();
    KdTreePartition partition = Partition();
    return partition.Build(bounds, elementBoxes, maxLeafElements) && FinishBuild(keepBoxes);
}

template <typename T>
bool KdTree3<T>::BuildPair(KdTree3& first, int32_t firstMaxLeaf, KdTree3& second, int32_t secondMaxLeaf,
                           bool keepBoxes)
{
    if (&first == &second || !first.SharesElementsWith(second))
        return first.Build(firstMaxLeaf, keepBoxes) && second.Build(secondMaxLeaf, keepBoxes);
    ProfileScope profile("KdTree3<T>::Build");
    first.GatherBounds();
    second.bounds = first.bounds;
    KdTreePartition firstPartition = first.Partition();
    KdTreePartition secondPartition = second.Partition();
    return firstPartition.BuildWith(secondPartition, secondMaxLeaf, first.bounds, first.elementBoxes, firstMaxLeaf) &&
           first.FinishBuild(keepBoxes) && second.FinishBuild(keepBoxes);
}

template <typename T>
bool KdTree3<T>::SplitThroughTree(void* owner, float position, int32_t axis, const Geom::Box3& box, int32_t element,
                                  Geom::Box3* halves)
{
    KdTree3& tree = *static_cast<KdTree3*>(owner);
    return tree.elementSplit.Invoke(position, axis, box, tree.elementIds[element], halves);
}

template <typename T>
KdTreePartition KdTree3<T>::Partition()
{
    return KdTreePartition{nodes, leafs, leafElements, leafIndex, statistics,
                           KdTreeCosts{traversalCost, elementCost, emptyBonus}, &SplitThroughTree, this,
                           parallelBuild};
}

template <typename T>
void KdTree3<T>::GatherBounds()
{
    bounds.Clear();
    for (const Geom::Box3& box : elementBoxes)
        bounds.AddBox(box);
}

// The same payloads, bit-equal boxes, costs and element split.
template <typename T>
bool KdTree3<T>::SharesElementsWith(const KdTree3& other) const
{
    if (elementIds.count != other.elementIds.count || elementBoxes.count != other.elementBoxes.count ||
        traversalCost != other.traversalCost || elementCost != other.elementCost ||
        emptyBonus != other.emptyBonus || !(elementSplit == other.elementSplit))
        return false;
    for (int32_t i = 0; i < elementIds.count; ++i)
        if (!(elementIds[i] == other.elementIds[i]))
            return false;
    return elementBoxes.count == 0 || std::memcmp(elementBoxes.items, other.elementBoxes.items,
                                                  size_t(elementBoxes.count) * sizeof(Geom::Box3)) == 0;
}

template <typename T>
bool KdTree3<T>::FinishBuild(bool keepBoxes)
{
    if (!keepBoxes)
        elementBoxes.Free();
    if (!nodes.ShrinkToFit() || !leafs.ShrinkToFit() || !elementIds.ShrinkToFit() || !leafElements.ShrinkToFit() ||
        !elementBoxes.ShrinkToFit())
        return false;
    statistics.memoryBytes = int32_t(elementIds.MemoryUsage() + leafElements.MemoryUsage() + leafs.MemoryUsage() +
                                     nodes.MemoryUsage());
    return ResetQueryContexts();
}

template <typename T>
bool KdTree3<T>::SplitElementBox(float position, int32_t axis, const Geom::Box3& box, const T&, Geom::Box3* halves)
{
    halves[0] = box;
    halves[1] = box;
    KdAxisCoordinate(halves[0].maxv, axis) = position;
    KdAxisCoordinate(halves[1].minv, axis) = position;
    return true;
}

template <typename T>
void KdTree3<T>::Clear()
{
    nodes.Clear();
    leafs.Clear();
    elementIds.Clear();
    leafElements.Clear();
    elementBoxes.Clear();
    bounds.Clear();
}

template <typename T>
bool KdTree3<T>::ResetQueryContexts()
{
    for (QueryContext& context : queryContexts) {
        context.stamp = 0;
        if (!context.stamps.Resize(elementIds.count))
            return false;
        context.stamps.Fill(0);
    }
    return true;
}

template <typename T>
bool KdTree3<T>::SetQueryContextCount(int32_t n)
{
    return queryContexts.Resize(n) && ResetQueryContexts();
}

#include "engine/spatial/KdTreeWalks.h"
#include "engine/spatial/KdTreeBoxWalks.h"
