#pragma once
// The box queries of KdTree3<T>: the traces' overlap test and sweep of a box
// (in practice a capsule's) against the elements, each plain or oriented.
//
// A box is read relative to its centre position, so at centre p it reaches
// the side below a split s on axis a while p <= s - box.minv[a] and the side
// above while p >= s - box.maxv[a]. The overlap test descends to every side
// the placed box reaches, below first. The sweep descends front to back over
// a time interval [t0, t1] of its motion: the near side first, up to the time
// the box leaves it, then the far side from the time the box reaches it,
// with t1 lowered to the best time found so far, so that what lies behind a
// hit is never visited. A leaf tests the elements whose boxes meet the box
// swept over the leaf's interval.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/containers/StackArray.h"
#include "engine/spatial/KdTree3.h"

// A far side the sweep returns to: entered over [max(t0, enter), min(t1,
// best)], unless the box reaches it only after that interval ends.
struct KdTreeSweepEntry {
    int32_t node;
    float t0;
    float t1;
    float enter;                                 // time the box reaches the side; -inf when it is there throughout
};

inline bool KdBoxesMeet(const Geom::Box3& a, const Geom::Box3& b)
{
    return a.minv.x <= b.maxv.x && b.minv.x <= a.maxv.x && a.minv.y <= b.maxv.y && b.minv.y <= a.maxv.y &&
           a.minv.z <= b.maxv.z && b.minv.z <= a.maxv.z;
}

inline Geom::Box3 KdBoxAt(const Geom::Box3& box, const Geom::Vec3& position)
{
    return Geom::Box3(box.minv + position, box.maxv + position);
}

template <typename T>
bool KdTree3<T>::ElementMeets(int32_t element, const Geom::Box3& box) const
{
    return elementBoxes.count != elementIds.count || KdBoxesMeet(elementBoxes[element], box);
}

template <typename T>
bool KdTree3<T>::TestOverlap(int32_t context, uint64_t flags, const Geom::Box3& box, const Geom::Vec3& position)
{
    return OverlapWalk(context, box, position, [&](int32_t element) {
        return overlapTest.Invoke(uint32_t(flags), uint32_t(flags >> 32), &elementIds[element], box, position);
    });
}

template <typename T>
bool KdTree3<T>::TestOverlapOriented(int32_t context, uint64_t flags, const Geom::OrientedBox3& box,
                                     const Geom::Vec3& position)
{
    return OverlapWalk(context, box.GetBox3(), position, [&](int32_t element) {
        return orientedOverlapTest.Invoke(uint32_t(flags), uint32_t(flags >> 32), &elementIds[element], box,
                                          position);
    });
}

template <typename T>
float KdTree3<T>::Sweep(int32_t context, uint64_t flags, const Geom::Box3& box, const Geom::Ray3& ray, float maxT,
                        const T** element, Geom::Vec3* contact)
{
    return SweepWalk(context, box, ray, maxT, element, contact,
                     [&](int32_t candidate, float best, Geom::Vec3* normal) {
                         return sweepTest.Invoke(uint32_t(flags), uint32_t(flags >> 32), &elementIds[candidate], box,
                                                 ray, best, normal);
                     });
}

template <typename T>
float KdTree3<T>::SweepOriented(int32_t context, uint64_t flags, const Geom::OrientedBox3& box,
                                const Geom::Ray3& ray, float maxT, const T** element, Geom::Vec3* contact)
{
    return SweepWalk(context, box.GetBox3(), ray, maxT, element, contact,
                     [&](int32_t candidate, float best, Geom::Vec3* normal) {
                         return orientedSweepTest.Invoke(uint32_t(flags), uint32_t(flags >> 32),
                                                         &elementIds[candidate], box, ray, best, normal);
                     });
}

template <typename T>
template <typename ElementTest>
bool KdTree3<T>::OverlapWalk(int32_t context, const Geom::Box3& box, const Geom::Vec3& position, ElementTest&& test)
{
    if (nodes.IsEmpty() || box.IsEmpty())
        return false;
    const Geom::Box3 placed = KdBoxAt(box, position);
    if (!KdBoxesMeet(placed, bounds))
        return false;
    NextQueryStamp(context);
    QueryContext& query = queryContexts[context];
    StackArray<int32_t, kKdTreeWalkInline> pending;
    int32_t node = 0;
    for (;;) {
        while (node >= 0) {
            const Node& split = nodes[node];
            const float p = KdAxisCoordinate(position, split.axis);
            KdBoxStep(split, p <= split.split - KdAxisCoordinate(box.minv, split.axis),
                      p >= split.split - KdAxisCoordinate(box.maxv, split.axis), node, pending);
        }
        if (IsLeafReference(node)) {
            const Leaf& leaf = leafs[LeafOfReference(node)];
            for (int32_t i = leaf.first; i < leaf.first + leaf.count; ++i) {
                const int32_t element = leafElements[i];
                if (query.stamps[element] == query.stamp || !ElementMeets(element, placed))
                    continue;
                query.stamps[element] = query.stamp;
                if (test(element))
                    return true;
            }
        }
        if (pending.IsEmpty())
            return false;
        node = pending.Last();
        pending.SetCount(pending.count - 1);
    }
}

template <typename T>
template <typename ElementTest>
float KdTree3<T>::SweepWalk(int32_t context, const Geom::Box3& box, const Geom::Ray3& ray, float maxT,
                            const T** element, Geom::Vec3* contact, ElementTest&& test)
{
    if (nodes.IsEmpty() || box.IsEmpty() || (ray.d.x == 0.0f && ray.d.y == 0.0f && ray.d.z == 0.0f))
        return kKdTreeNoHit;
    Geom::Box3 swept = KdBoxAt(box, ray.c);
    swept.AddBox(KdBoxAt(box, ray.c + ray.d * maxT));
    if (!KdBoxesMeet(swept, bounds))
        return kKdTreeNoHit;
    NextQueryStamp(context);
    QueryContext& query = queryContexts[context];
    constexpr float kThroughout = -std::numeric_limits<float>::infinity();
    float best = kKdTreeNoHit;
    StackArray<KdTreeSweepEntry, kKdTreeWalkInline> pending;
    int32_t node = 0;
    float t0 = 0.0f;
    float t1 = maxT;
    for (;;) {
        while (node >= 0) {
            const Node& split = nodes[node];
            const int32_t axis = split.axis;
            const float start = KdAxisCoordinate(ray.c, axis);
            const float d = KdAxisCoordinate(ray.d, axis);
            const float belowLimit = split.split - KdAxisCoordinate(box.minv, axis);
            const float aboveLimit = split.split - KdAxisCoordinate(box.maxv, axis);
            const float m = start + d * t0;
            if (std::fabs(d) <= kKdTreeTiny) {
                const bool below = m <= belowLimit;
                const bool above = m >= aboveLimit;
                if (below) {
                    if (above)
                        pending.Add({split.above, t0, t1, kThroughout});
                    node = split.below;
                } else {
                    node = above ? split.above : kEmptyChild;
                }
                continue;
            }
            // lo: where the box starts to reach the side ahead; hi: where it
            // stops reaching the side behind.
            const float lo = d < 0.0f ? belowLimit : aboveLimit;
            const float hi = d < 0.0f ? aboveLimit : belowLimit;
            const bool aboveNear = m > hi || (m == hi && d < 0.0f);
            const int32_t nearChild = aboveNear ? split.above : split.below;
            const int32_t farChild = aboveNear ? split.below : split.above;
            const float leaveNear = (hi - start) / d;
            const float enterFar = (lo - start) / d;
            if (t0 <= leaveNear) {
                pending.Add({farChild, t0, t1, enterFar});
                node = nearChild;
                t1 = std::min(leaveNear, t1);
            } else if (t1 < enterFar) {
                node = kEmptyChild;
            } else {
                // Wholly on the near side already.
                t0 = std::max(t0, enterFar);
                node = nearChild;
            }
        }
        if (IsLeafReference(node)) {
            Geom::Box3 reach = KdBoxAt(box, ray.c + ray.d * t0);
            reach.AddBox(KdBoxAt(box, ray.c + ray.d * t1));
            const Leaf& leaf = leafs[LeafOfReference(node)];
            for (int32_t i = leaf.first; i < leaf.first + leaf.count; ++i) {
                const int32_t candidate = leafElements[i];
                if (query.stamps[candidate] == query.stamp || !ElementMeets(candidate, reach))
                    continue;
                query.stamps[candidate] = query.stamp;
                Geom::Vec3 normal(0.0f, 0.0f, 0.0f);
                const float t = test(candidate, best, &normal);
                if (t < best) {
                    best = t;
                    if (element)
                        *element = &elementIds[candidate];
                    if (contact)
                        *contact = normal;
                }
            }
        }
        do {
            if (pending.IsEmpty())
                return best > maxT ? kKdTreeNoHit : best;
            const KdTreeSweepEntry entry = pending.Last();
            pending.SetCount(pending.count - 1);
            t1 = std::min(entry.t1, best);
            if (t1 < entry.enter)
                continue;
            t0 = std::max(entry.t0, entry.enter);
            node = entry.node;
            break;
        } while (true);
    }
}
