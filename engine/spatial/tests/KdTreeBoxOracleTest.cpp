// The box walks of built trees against brute force over every element: the
// element test is the exact meeting of two axis-aligned boxes, so the walk
// must find what testing every element finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/spatial/KdTree3.h"

namespace {

using Tree = KdTree3<int32_t>;

// The earliest t >= 0 at which box moving from path.c along path.d meets target; 1e37 for never.
float BoxEntryTime(const Geom::Box3& box, const Geom::Ray3& path, const Geom::Box3& target)
{
    float enter = 0.0f, leave = kKdTreeNoHit;
    for (int32_t a = 0; a < 3; ++a) {
        // The path's point is tested against the target grown by the box's extents. With a box of
        // -1..1 and a target of 4..6 the slab is 3..7, so c = 0 and d = 2 give entry at 1.5 and
        // exit at 3.5.
        const float lo = (&target.minv.x)[a] - (&box.maxv.x)[a];
        const float hi = (&target.maxv.x)[a] - (&box.minv.x)[a];
        const float c = (&path.c.x)[a], d = (&path.d.x)[a];
        // Without motion the axis only decides hit or miss; dividing would give 0 / 0 for a point
        // exactly on a slab side. Touching counts as meeting.
        if (d == 0.0f) {
            if (c < lo || c > hi)
                return kKdTreeNoHit;
            continue;
        }
        float t0 = (lo - c) / d, t1 = (hi - c) / d;
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    // A target wholly behind the start has leave below 0 and so misses, while one already met at
    // the start gives 0.
    return enter <= leave ? enter : kKdTreeNoHit;
}

bool BoxesOverlapAt(const Geom::Box3& box, const Geom::Vec3& p, const Geom::Box3& target)
{
    // A zero direction sends every axis through the motionless branch, so the time is exactly 0 or
    // kKdTreeNoHit.
    return BoxEntryTime(box, Geom::Ray3(p, Geom::Vec3(0, 0, 0)), target) == 0.0f;
}

TEST(KdTreeBoxOracleTest, SweepsAndOverlapsOfAsymmetricBoxesMatchBruteForce)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> place(0.0f, 20.0f);
    std::uniform_real_distribution<float> size(0.05f, 2.0f);
    std::vector<Geom::Box3> boxes;
    Tree tree(0.0f);
    for (int32_t i = 0; i < 600; ++i) {
        const Geom::Vec3 p(place(random), place(random), place(random));
        const Geom::Box3 box(p, p + Geom::Vec3(size(random), size(random), size(random)));
        boxes.push_back(box);
        tree.AddElement(box, i);
    }
    ASSERT_TRUE(tree.Build(2, true));
    // The id is the element's index in boxes. No limit is applied here, so a time beyond maxT can
    // be returned and the sweep itself has to reject it.
    tree.sweepTest.BindLambda([&](uint32_t, uint32_t, const int32_t* id, const Geom::Box3& box,
                                  const Geom::Ray3& path, float, Geom::Vec3*) {
        return BoxEntryTime(box, path, boxes[size_t(*id)]);
    });
    tree.overlapTest.BindLambda([&](uint32_t, uint32_t, const int32_t* id, const Geom::Box3& box,
                                    const Geom::Vec3& p) { return BoxesOverlapAt(box, p, boxes[size_t(*id)]); });
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int32_t hits = 0;
    for (int32_t q = 0; q < 4000; ++q) {
        // The box need not contain its own origin (-2..-1.95 is possible), so swapped minimum and
        // maximum extents would show up.
        const Geom::Vec3 lo(-size(random), -size(random), -size(random));
        const Geom::Box3 box(lo, lo + Geom::Vec3(size(random), size(random), size(random)));
        const Geom::Vec3 start(place(random), place(random), place(random));
        Geom::Vec3 d(unit(random) * 10.0f, unit(random) * 10.0f, unit(random) * 10.0f);
        // About a quarter of the components become exactly zero, which exercises rays parallel to
        // split planes.
        for (int32_t a = 0; a < 3; ++a)
            if (random() % 4 == 0)
                (&d.x)[a] = 0.0f;
        // Limits fall in roughly 0..0.4 or 1..1.4, covering short and long sweeps.
        const float maxT = 0.2f + unit(random) * 0.2f + float(random() % 2);
        float expected = kKdTreeNoHit;
        bool overlap = false;
        for (const Geom::Box3& target : boxes) {
            const float t = BoxEntryTime(box, Geom::Ray3(start, d), target);
            if (t <= maxT)
                expected = std::min(expected, t);
            overlap |= BoxesOverlapAt(box, start, target);
        }
        const float got = tree.Sweep(0, 0, box, Geom::Ray3(start, d), maxT, nullptr, nullptr);
        // A sweep without direction is expected to miss even where the boxes overlap, though
        // BoxEntryTime gives 0 there.
        if (d.x == 0 && d.y == 0 && d.z == 0)
            expected = kKdTreeNoHit;
        // Exact equality holds because both sides take the minimum of the same function's results.
        EXPECT_EQ(got, expected) << q;
        EXPECT_EQ(tree.TestOverlap(0, 0, box, start), overlap) << q;
        hits += expected != kKdTreeNoHit;
    }
    // Guards against a run of misses that would agree trivially.
    EXPECT_GT(hits, 400);
}

}  // namespace
