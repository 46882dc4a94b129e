#pragma once
// A plain ear clipper, the yardstick that calibrates the triangulation
// benchmark against earcut. earcut runs natively under node, the engine as a
// 32-bit program (through the emulator where the machine needs it); this one
// source is built both ways (into geom_bench and into bench/native/), and the
// ratio of its two times tells how much slower this kind of work (float
// geometry, branches, small arrays) runs as the engine is built.
// Simple polygons only; O(n²) per polygon.
#include <cstdint>
#include <vector>

struct EarClipPoint {
    float x, y;
};

// Twice the signed area of triangle abc: positive when counter-clockwise.
inline float EarClipCross(const EarClipPoint& a, const EarClipPoint& b, const EarClipPoint& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Triangles cut from the polygon; next and prev are scratch space.
inline int32_t EarClip(const std::vector<EarClipPoint>& polygon, std::vector<int32_t>& next, std::vector<int32_t>& prev)
{
    const int32_t n = int32_t(polygon.size());
    if (n < 3)
        return 0;
    float area = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        area += EarClipCross(polygon[0], polygon[i], polygon[(i + 1) % n]);
    const float orientation = area >= 0.0f ? 1.0f : -1.0f;
    next.resize(size_t(n));
    prev.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        next[size_t(i)] = (i + 1) % n;
        prev[size_t(i)] = (i + n - 1) % n;
    }
    const auto isEar = [&](int32_t a, int32_t b, int32_t c) {
        const EarClipPoint &pa = polygon[size_t(a)], &pb = polygon[size_t(b)], &pc = polygon[size_t(c)];
        if (EarClipCross(pa, pb, pc) * orientation <= 0.0f)
            return false;
        for (int32_t j = next[size_t(c)]; j != a; j = next[size_t(j)]) {
            const EarClipPoint& p = polygon[size_t(j)];
            if (EarClipCross(pa, pb, p) * orientation >= 0.0f && EarClipCross(pb, pc, p) * orientation >= 0.0f &&
                EarClipCross(pc, pa, p) * orientation >= 0.0f)
                return false;
        }
        return true;
    };
    int32_t triangles = 0;
    int32_t left = n;
    int32_t misses = 0;
    for (int32_t b = 0; left > 3 && misses < left;) {
        const int32_t a = prev[size_t(b)];
        const int32_t c = next[size_t(b)];
        if (isEar(a, b, c)) {
            next[size_t(a)] = c;
            prev[size_t(c)] = a;
            ++triangles;
            --left;
            misses = 0;
            b = c;
        } else {
            b = c;
            ++misses;
        }
    }
    return triangles + (left == 3 ? 1 : 0);
}

// Every polygon once; the triangle count keeps the work from being optimised away.
inline int64_t EarClipAll(const std::vector<std::vector<EarClipPoint>>& polygons)
{
    std::vector<int32_t> next;
    std::vector<int32_t> prev;
    int64_t triangles = 0;
    for (const std::vector<EarClipPoint>& polygon : polygons)
        triangles += EarClip(polygon, next, prev);
    return triangles;
}
