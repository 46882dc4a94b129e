#pragma once
// The query walks of KdTree3<T>. Each runs on an explicit stack of pending
// nodes that it visits in the order a recursive walk would (the near side
// first, the far side after it), so results, stamps and the order of the
// element tests are those of recursion while the depth of the tree costs
// heap, not thread stack, beyond kKdTreeWalkInline levels.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "core/containers/StackArray.h"
#include "engine/spatial/KdTree3.h"
#include "geom/FloatStep.h"

inline constexpr int32_t kKdTreeWalkInline = 64;

// One step of the box descents: the side below the split when the box
// reaches it, with the side above pending when it reaches both; else the
// side above, or nothing.
template <typename Pending>
void KdBoxStep(const KdTreeNode& split, bool below, bool above, int32_t& node, Pending& pending)
{
    if (below) {
        if (above)
            pending.Add(split.above);
        node = split.below;
    } else {
        node = above ? split.above : -1;
    }
}

template <typename T>
void KdTree3<T>::NextQueryStamp(int32_t context)
{
    QueryContext& query = queryContexts[context];
    if (++query.stamp == 0) {
        query.stamps.Fill(0u);
        query.stamp = 1;
    }
}

template <typename T>
void KdTree3<T>::CollectOverlaps(int32_t context, float minX, float minY, float minZ, float maxX, float maxY,
                                 float maxZ, Array<T>& out)
{
    out.SetCount(0);
    if (nodes.IsEmpty())
        return;
    NextQueryStamp(context);
    const float box[6] = {minX, minY, minZ, maxX, maxY, maxZ};
    CollectOverlapsNode(0, context, box, out);
}

template <typename T>
void KdTree3<T>::CollectOverlapsNode(int32_t node, int32_t context, const float* box, Array<T>& out)
{
    QueryContext& query = queryContexts[context];
    StackArray<int32_t, kKdTreeWalkInline> pending;
    for (;;) {
        while (node >= 0) {
            const Node& split = nodes[node];
            KdBoxStep(split, split.split >= box[split.axis], box[3 + split.axis] >= split.split, node, pending);
        }
        if (IsLeafReference(node)) {
            const Leaf& leaf = leafs[LeafOfReference(node)];
            for (int32_t i = leaf.first; i < leaf.first + leaf.count; ++i) {
                const int32_t element = leafElements[i];
                if (query.stamps[element] == query.stamp)
                    continue;
                query.stamps[element] = query.stamp;
                out.Add(elementIds[element]);
            }
        }
        if (pending.IsEmpty())
            return;
        node = pending.Last();
        pending.SetCount(pending.count - 1);
    }
}

template <typename T>
float KdTree3<T>::Raycast(int32_t context, uint64_t user, const Geom::Ray3& ray, const int32_t** hitOut,
                          float maximum)
{
    return RaycastWith(context, user, ray, hitOut, maximum, [this](const T* id, KdTreeRayQuery& query) {
        return rayTest.Invoke(uint32_t(query.user), uint32_t(query.user >> 32), id, &query, query.best);
    });
}

template <typename T>
float KdTree3<T>::RaycastWithinBounds(int32_t context, uint64_t user, const Geom::Ray3& ray,
                                      const int32_t** hitOut, float maximum)
{
    return RaycastWithinBoundsWith(context, user, ray, hitOut, maximum, [this](const T* id, KdTreeRayQuery& q) {
        return rayTest.Invoke(uint32_t(q.user), uint32_t(q.user >> 32), id, &q, q.best);
    });
}

template <typename T>
template <typename ElementTest>
float KdTree3<T>::RaycastWithinBoundsWith(int32_t context, uint64_t user, const Geom::Ray3& ray,
                                          const int32_t** hitOut, float maximum, const ElementTest& test)
{
    return NearestHit(context, user, ray, hitOut, maximum, [&](KdTreeRayQuery& query, float tmax) {
        float from = 0.0f, to = tmax;
        if (!ClipRayToBounds(query.origin, query.direction, from, to))
            return false;
        RaycastNodeWithFrom(0, query, 0.0f, to, from, test);
        return true;
    });
}

// In double, so that a ray from far away is not cut short by rounding.
// Always inlined: the instance rays clip once per instance they reach.
template <typename T>
[[gnu::always_inline]] inline bool KdTree3<T>::ClipRayToBounds(const Geom::Vec3& origin,
                                                               const Geom::Vec3& direction, float& t0,
                                                               float& t1) const
{
    if (bounds.IsEmpty())
        return false;
    const Geom::Vec3 size = bounds.Size();
    const double clearance = double(std::max(size.x, std::max(size.y, size.z))) * double(kKdTreeRayClearance);
    double from = t0, to = t1;
    // The axes by index, as MayHitBefore reads element boxes: no choice of
    // coordinate at each step of the loop.
    const float* origins = &origin.x;
    const float* directions = &direction.x;
    const float* lows = &bounds.minv.x;
    const float* highs = &bounds.maxv.x;
    for (int32_t k = 0; k < 3; ++k) {
        const double o = origins[k];
        const double d = directions[k];
        const double low = double(lows[k]) - clearance;
        const double high = double(highs[k]) + clearance;
        if (std::fabs(d) <= double(kKdTreeTiny)) {
            if (o < low || o > high)
                return false;
            continue;
        }
        const double a = (low - o) / d, b = (high - o) / d;
        from = std::max(from, std::min(a, b));
        to = std::min(to, std::max(a, b));
    }
    if (!(from <= to))
        return false;
    // Rounded outwards, so that the part kept holds the whole of the exact one.
    t0 = std::max(t0, Geom::NextFloatToward(float(from), -kKdTreeNoHit));
    t1 = std::min(t1, Geom::NextFloatToward(float(to), kKdTreeNoHit));
    return true;
}

template <typename T>
template <typename ElementTest>
float KdTree3<T>::RaycastWith(int32_t context, uint64_t user, const Geom::Ray3& ray, const int32_t** hitOut,
                              float maximum, const ElementTest& test)
{
    return NearestHit(context, user, ray, hitOut, maximum, [&](KdTreeRayQuery& query, float tmax) {
        RaycastNodeWith(0, query, 0.0f, tmax, test);
        return true;
    });
}

// The frame of the nearest-hit rays around their walk: the stamp advanced
// and the query made (a negative maximum: the unit direction up to |d|), the
// walk up to tmax (false: it found the ray misses), then the answer in the
// ray's own measure.
template <typename T>
template <typename Walk>
float KdTree3<T>::NearestHit(int32_t context, uint64_t user, const Geom::Ray3& ray, const int32_t** hitOut,
                             float maximum, const Walk& walk)
{
    if (nodes.IsEmpty())
        return kKdTreeNoHit;
    const float lengthSq = ray.d.x * ray.d.x + ray.d.y * ray.d.y + ray.d.z * ray.d.z;
    if (std::fabs(lengthSq) <= kKdTreeTiny)
        return kKdTreeNoHit;
    NextQueryStamp(context);
    KdTreeRayQuery query{ray.c, ray.d, kKdTreeNoHit, context, hitOut, user};
    float length = 0.0f;
    float tmax = maximum;
    if (maximum < 0.0f) {
        length = std::sqrt(lengthSq);
        query.direction = ray.d / length;
        tmax = length;
    }
    if (!walk(query, tmax) || query.best > tmax)
        return kKdTreeNoHit;
    return maximum < 0.0f ? query.best / length : query.best;
}

// The ray's terms on each axis, formed once per walk rather than at every
// node: its origin and direction, both widened for the split-side test, and
// whether it runs parallel to the axis's planes.
struct KdRayAxes {
    float origin[3];
    float direction[3];
    double originWide[3];
    double directionWide[3];
    double reciprocalWide[3];                    // 1 / direction; +-1e300 where parallel; screening only
    bool parallel[3];
    bool negative[3];                            // the direction's sign bit

    // The reciprocals only for a walk that screens: most walks never read them.
    KdRayAxes(const KdTreeRayQuery& query, bool screening)
    {
        for (int32_t k = 0; k < 3; ++k) {
            origin[k] = KdAxisCoordinate(query.origin, k);
            direction[k] = KdAxisCoordinate(query.direction, k);
            originWide[k] = origin[k];
            directionWide[k] = direction[k];
            parallel[k] = std::fabs(direction[k]) <= kKdTreeTiny;
            negative[k] = std::signbit(direction[k]);
            if (screening)
                reciprocalWide[k] = parallel[k] ? (negative[k] ? -1e300 : 1e300) : 1.0 / directionWide[k];
        }
    }
    // KdAxisCoordinate's reading of a node's axis: 0 x, 1 y, anything else z.
    static int32_t Of(int32_t axis) { return uint32_t(axis) < 2u ? axis : 2; }
};

// ClipRayToBounds's clip of the element's box, with the reciprocals of the
// walk: the element is tested unless the ray surely misses its grown box. An
// axis the ray runs along has a reciprocal so large that any offset from the
// slab's side puts the slab out of reach or spans the whole ray. Inline: a
// large leaf screens every element.
template <typename T>
[[gnu::always_inline]] inline bool KdTree3<T>::MayHitBefore(int32_t element, const KdRayAxes& axes,
                                                           float best) const
{
    const Geom::Box3& box = elementBoxes.items[element];
    const float* low = &box.minv.x;
    const float* high = &box.maxv.x;
    const float side = std::max(high[0] - low[0], std::max(high[1] - low[1], high[2] - low[2]));
    const double clearance = double(side) * double(kKdTreeRayClearance);
    double from = 0.0, to = best;
    for (int32_t k = 0; k < 3; ++k) {
        const double a = (double(low[k]) - clearance - axes.originWide[k]) * axes.reciprocalWide[k];
        const double b = (double(high[k]) + clearance - axes.originWide[k]) * axes.reciprocalWide[k];
        from = std::max(from, axes.negative[k] ? b : a);
        to = std::min(to, axes.negative[k] ? a : b);
    }
    return from <= to;
}

// A far side onto the walk's pending stack; the common case, a free slot,
// inline: the ray walks push at most of their steps.
template <typename Pending>
[[gnu::always_inline]] inline void KdPushFarSide(Pending& pending, const KdTreeWalkEntry& entry)
{
    if (pending.count < pending.SlotCount())
        new (pending.items + pending.count++) KdTreeWalkEntry(entry);
    else
        pending.Add(entry);
}

// One step of both ray walks: the node's split against the ray between tmin
// and tmax. Either sets node to the child to enter now (pushing the far side
// when both are due) or to kEmptyChild when this branch ends. A far side
// whose split lies beyond tmax is not pushed: resumed, it would end at once.
// Always inlined: as a call, node, tmin and tmax would live in memory.
template <typename Node, typename Pending>
[[gnu::always_inline]] inline void KdRayStep(const Node& split, const KdRayAxes& axes, int32_t& node, float& tmin, float& tmax, Pending& pending)
{
    const int32_t k = KdRayAxes::Of(split.axis);
    const double p = double(tmin) * axes.directionWide[k] + axes.originWide[k];
    const double s = split.split;
    if (axes.parallel[k]) {
        if (p <= s) {
            if (p >= s)
                KdPushFarSide(pending, {split.above, tmin, tmax, 0.0f, true});
            node = split.below;
        } else {
            node = p >= s ? split.above : -1;
        }
        return;
    }
    const float dk = axes.direction[k];
    const bool upperNear = p > s || (p == s && dk < 0.0f);
    const int32_t nearChild = upperNear ? split.above : split.below;
    const int32_t farChild = upperNear ? split.below : split.above;
    const float ts = (split.split - axes.origin[k]) / dk;
    if (ts >= tmin) {
        if (!(ts > tmax))
            KdPushFarSide(pending, {farChild, tmin, tmax, ts, false});
        node = nearChild;
        tmax = std::min(ts, tmax);
        return;
    }
    if (ts > tmax) {
        node = -1;
        return;
    }
    tmin = std::max(ts, tmin);
    node = nearChild;
}

// Resumes a pending far side once the near side is done: tmax shrinks to the
// best hit so far, and a split beyond it ends the branch. False when it does.
inline bool KdResumeFarSide(const KdTreeWalkEntry& entry, float best, int32_t& node, float& tmin, float& tmax)
{
    tmax = std::min(entry.tmax, best);
    tmin = entry.tmin;
    if (!entry.inPlane) {
        if (entry.split > tmax)
            return false;
        tmin = std::max(entry.split, tmin);
    }
    node = entry.node;
    return true;
}

template <typename T>
void KdTree3<T>::RaycastNode(int32_t node, KdTreeRayQuery& query, float tmin, float tmax)
{
    RaycastNodeWith(node, query, tmin, tmax, [this](const T* id, KdTreeRayQuery& q) {
        return rayTest.Invoke(uint32_t(q.user), uint32_t(q.user >> 32), id, &q, q.best);
    });
}

template <typename T>
template <typename ElementTest>
void KdTree3<T>::RaycastNodeWith(int32_t node, KdTreeRayQuery& query, float tmin, float tmax,
                                 const ElementTest& test)
{
    RaycastNodeWithFrom(node, query, tmin, tmax, -std::numeric_limits<float>::infinity(), test);
}

// A branch whose tmax lies before testFrom is dropped as soon as it is
// entered: it holds only leaves the ray has left by testFrom, and the far
// sides it would push lie within it. With those leaves empty its walk would
// change nothing, so the next far side resumes as it would after it.
template <typename T>
template <typename ElementTest>
void KdTree3<T>::RaycastNodeWithFrom(int32_t node, KdTreeRayQuery& query, float tmin, float tmax, float testFrom,
                                     const ElementTest& test)
{
    QueryContext& context = queryContexts[query.context];
    const KdRayAxes axes(query, ScreensAnyLeaf());
    StackArray<KdTreeWalkEntry, kKdTreeWalkInline> pending;
    for (;;) {
        while (node >= 0 && !(tmax < testFrom))
            KdRayStep(nodes[node], axes, node, tmin, tmax, pending);
        if (IsLeafReference(node) && !(tmax < testFrom)) {
            const Leaf& leaf = leafs[LeafOfReference(node)];
            const bool screened = ScreensLeaf(leaf);
            for (int32_t i = leaf.first; i < leaf.first + leaf.count; ++i) {
                const int32_t element = leafElements[i];
                if (context.stamps[element] == context.stamp)
                    continue;
                context.stamps[element] = context.stamp;
                if (screened && !MayHitBefore(element, axes, query.best))
                    continue;
                const float t = test(&elementIds[element], query);
                if (t < query.best) {
                    query.best = t;
                    if (query.hitOut)
                        *query.hitOut = &elementIds[element];
                }
            }
        }
        do {
            if (pending.IsEmpty())
                return;
            const KdTreeWalkEntry entry = pending.items[--pending.count];
            if (KdResumeFarSide(entry, query.best, node, tmin, tmax))
                break;
        } while (true);
    }
}

template <typename T>
bool KdTree3<T>::RaycastAnyNode(int32_t node, KdTreeRayQuery& query, float tmin, float tmax)
{
    return RaycastAnyNodeFrom(node, query, tmin, tmax, -std::numeric_limits<float>::infinity());
}

template <typename T>
template <typename ElementTest>
bool KdTree3<T>::RaycastAnyNodeWith(int32_t node, KdTreeRayQuery& query, float tmin, float tmax,
                                    const ElementTest& test)
{
    return RaycastAnyNodeWithFrom(node, query, tmin, tmax, -std::numeric_limits<float>::infinity(), test);
}

template <typename T>
bool KdTree3<T>::RaycastAnyNodeFrom(int32_t node, KdTreeRayQuery& query, float tmin, float tmax, float testFrom)
{
    return RaycastAnyNodeWithFrom(node, query, tmin, tmax, testFrom, [this](const T* id, KdTreeRayQuery& q) {
        return rayTest.Invoke(uint32_t(q.user), uint32_t(q.user >> 32), id, &q, q.best);
    });
}

// Drops a branch the ray has left by testFrom as RaycastNodeWithFrom does.
template <typename T>
template <typename ElementTest>
bool KdTree3<T>::RaycastAnyNodeWithFrom(int32_t node, KdTreeRayQuery& query, float tmin, float tmax, float testFrom,
                                        const ElementTest& test)
{
    QueryContext& context = queryContexts[query.context];
    const KdRayAxes axes(query, ScreensAnyLeaf());
    StackArray<KdTreeWalkEntry, kKdTreeWalkInline> pending;
    for (;;) {
        while (node >= 0 && !(tmax < testFrom))
            KdRayStep(nodes[node], axes, node, tmin, tmax, pending);
        if (IsLeafReference(node) && !(tmax < testFrom)) {
            const Leaf& leaf = leafs[LeafOfReference(node)];
            const bool screened = ScreensLeaf(leaf);
            for (int32_t i = leaf.first; i < leaf.first + leaf.count; ++i) {
                const int32_t element = leafElements[i];
                if (context.stamps[element] == context.stamp)
                    continue;
                context.stamps[element] = context.stamp;
                if (screened && !MayHitBefore(element, axes, query.best))
                    continue;
                if (test(&elementIds[element], query) < query.best)
                    return true;
            }
        }
        do {
            if (pending.IsEmpty())
                return false;
            const KdTreeWalkEntry entry = pending.items[--pending.count];
            if (KdResumeFarSide(entry, query.best, node, tmin, tmax))
                break;
        } while (true);
    }
}
