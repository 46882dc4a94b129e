// Box and ray queries of built trees against brute force where the build has
// the least room: boxes on a whole-number lattice, so that their faces, the
// split planes and the query boxes and rays meet exactly; boxes flat on one
// or more axes; and elements that all share one box.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engine/spatial/KdTree3.h"

namespace {

using Tree = KdTree3<int32_t>;

bool BoxesMeet(const Geom::Box3& a, const Geom::Box3& b)
{
    return a.minv.x <= b.maxv.x && a.maxv.x >= b.minv.x && a.minv.y <= b.maxv.y && a.maxv.y >= b.minv.y &&
           a.minv.z <= b.maxv.z && a.maxv.z >= b.minv.z;
}

// The t at which the ray o + t d enters box (0 when it starts inside), or
// kKdTreeNoHit.
float RayEntry(const Geom::Box3& box, const Geom::Vec3& o, const Geom::Vec3& d)
{
    float enter = 0.0f, leave = kKdTreeNoHit;
    for (int32_t a = 0; a < 3; ++a) {
        const float lo = (&box.minv.x)[a], hi = (&box.maxv.x)[a], c = (&o.x)[a], dk = (&d.x)[a];
        if (dk == 0.0f) {
            if (c < lo || c > hi)
                return kKdTreeNoHit;
            continue;
        }
        float t0 = (lo - c) / dk, t1 = (hi - c) / dk;
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
    }
    return enter <= leave ? enter : kKdTreeNoHit;
}

struct LatticeScene {
    const char* name;
    int32_t elements;
    int32_t maxExtent;                             // of each box side, in lattice steps
    bool flatX;                                    // every other box has no extent in x
    bool identical;                                // every element has the same box
};

TEST(KdTreeDegenerateOracleTest, LatticeFlatAndIdenticalBoxesAnswerAsBruteForce)
{
    const LatticeScene scenes[] = {
        {"points", 300, 0, false, false},
        {"points and x-flat boxes", 300, 0, true, false},
        {"lattice boxes", 300, 3, false, false},
        {"lattice boxes, half x-flat", 300, 3, true, false},
        {"fifty identical boxes", 50, 3, false, true},
    };
    for (const LatticeScene& scene : scenes) {
        for (const int32_t maxLeaf : {1, 2, 8}) {
            SCOPED_TRACE(::testing::Message() << scene.name << ", leaves of " << maxLeaf);
            std::mt19937 random{uint32_t(maxLeaf)};
            std::uniform_int_distribution<int32_t> place(0, 6), extent(0, scene.maxExtent), query(-1, 8);
            auto lattice = [&](std::uniform_int_distribution<int32_t>& d) {
                return Geom::Vec3(float(d(random)), float(d(random)), float(d(random)));
            };
            Tree tree(kKdTreeMargin);
            for (int32_t i = 0; i < scene.elements; ++i) {
                Geom::Vec3 lo = lattice(place), hi = lo + lattice(extent);
                if (scene.identical) {
                    lo = Geom::Vec3(1, 2, 3);
                    hi = Geom::Vec3(4, 5, 6);
                }
                if (scene.flatX && i % 2 == 1)
                    hi.x = lo.x;
                ASSERT_TRUE(tree.AddElement(Geom::Box3(lo, hi), i));
            }
            ASSERT_TRUE(tree.Build(maxLeaf, true));
            const std::vector<Geom::Box3> boxes(tree.elementBoxes.begin(), tree.elementBoxes.end());
            tree.rayTest.BindLambda([&boxes](uint32_t, uint32_t, const int32_t* id, KdTreeRayQuery* q, float) {
                return RayEntry(boxes[size_t(*id)], q->origin, q->direction);
            });

            Array<int32_t> out;
            for (int32_t k = 0; k < 500; ++k) {
                // Half the boxes take their faces from the grown element
                // boxes, where the split planes lie.
                Geom::Vec3 lo = lattice(query), hi = lo + lattice(extent);
                if (k % 2 == 1) {
                    const Geom::Box3& a = boxes[random() % boxes.size()];
                    const Geom::Box3& b = boxes[random() % boxes.size()];
                    for (int32_t axis = 0; axis < 3; ++axis) {
                        const float ends[2] = {random() % 2 ? a.minv[axis] : a.maxv[axis],
                                               random() % 2 ? b.minv[axis] : b.maxv[axis]};
                        lo[axis] = std::min(ends[0], ends[1]);
                        hi[axis] = std::max(ends[0], ends[1]);
                    }
                }
                tree.CollectOverlaps(0, lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, out);
                const std::set<int32_t> collected(out.begin(), out.end());
                ASSERT_EQ(int32_t(collected.size()), out.count) << "box " << k;
                for (int32_t e = 0; e < scene.elements; ++e) {
                    if (BoxesMeet(boxes[size_t(e)], Geom::Box3(lo, hi))) {
                        ASSERT_TRUE(collected.count(e)) << "box " << k << ", element " << e;
                    }
                }

                // Rays from the query box's corner along lattice directions,
                // a third of them along x.
                Geom::Vec3 d = lattice(query) - Geom::Vec3(3, 3, 3);
                if (k % 3 == 0)
                    d = Geom::Vec3(k % 2 == 0 ? 1.0f : -1.0f, 0.0f, 0.0f);
                if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
                    continue;
                float nearest = kKdTreeNoHit;
                for (const Geom::Box3& box : boxes)
                    nearest = std::min(nearest, RayEntry(box, lo, d));
                const int32_t* hit = nullptr;
                const float t = tree.Raycast(0, 0, Geom::Ray3(lo, d), &hit, 1e30f);
                ASSERT_EQ(t, nearest) << "ray " << k;
                if (t != kKdTreeNoHit) {
                    ASSERT_EQ(RayEntry(boxes[size_t(*hit)], lo, d), t) << "ray " << k;
                }
            }
        }
    }
}

}  // namespace
