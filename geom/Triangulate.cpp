#include "geom/Triangulate.h"

#include <xmmintrin.h>

#include <cmath>

#include "core/containers/StackArray.h"

namespace Geom {

namespace {

struct WorkVertex {
    float x, y;
    int32_t index;           // into the input
    float score;             // of an ear: lower is better
    uint8_t convex;
    uint8_t ear;
    uint8_t clipped;
    // What the last update saw: the neighbours (input indices, -1 before the
    // first update) and, when the ear test failed, a vertex in the triangle
    // (input index and coordinates).
    int32_t testedPrev;
    int32_t testedNext;
    int32_t blocker;
    float blockerX, blockerY;
};

// The working polygon. Each vertex's record stays in place (by input index);
// the order of the vertices left is a list of input indices, and their
// coordinates are kept once more, in that order, in two arrays of their own,
// which the ear test reads four at a time. Clipping a vertex moves only
// these three short arrays. The coordinate arrays have room for three more
// than the vertices, so that a last, partial step of four can be filled up.
class WorkList {
public:
    explicit WorkList(const Array<Vec2>& points)
    {
        const int32_t n = points.count;
        records_.Reserve(n);
        order_.Reserve(n);
        xs_.Reserve(n + kLanes - 1);
        ys_.Reserve(n + kLanes - 1);
        for (int32_t i = 0; i < n; ++i) {
            records_.Add(WorkVertex{points[i].x, points[i].y, i, 0.0f, 0, 0, 0, -1, -1, -1, 0.0f, 0.0f});
            order_.Add(i);
            xs_.Add(points[i].x);
            ys_.Add(points[i].y);
        }
    }

    int32_t Count() const { return order_.count; }
    WorkVertex& operator[](int32_t i) { return records_[order_[i]]; }
    const WorkVertex& operator[](int32_t i) const { return records_[order_[i]]; }
    bool IsClipped(int32_t inputIndex) const { return records_[inputIndex].clipped != 0; }

    void Clip(int32_t i)
    {
        records_[order_[i]].clipped = 1;
        order_.RemoveAt(i);
        xs_.RemoveAt(i);
        ys_.RemoveAt(i);
    }
    void Reverse()
    {
        order_.Reverse();
        xs_.Reverse();
        ys_.Reverse();
    }
    // The position of a vertex in the triangle p, c, n (LiesInTriangle), or -1.
    int32_t FindInTriangle(const WorkVertex& p, const WorkVertex& c, const WorkVertex& n);

private:
    static constexpr int32_t kLanes = 4;

    StackArray<WorkVertex, 256> records_;
    StackArray<int32_t, 256> order_;
    StackArray<float, 256 + kLanes - 1> xs_, ys_;
};

// cos 60° from the single-precision π/3: the float just below 0.5.
const float kReferenceCosine = float(std::cos(double(float(3.14159265358979323846 / 3.0))));

float Turn(const WorkVertex& p, const WorkVertex& c, const WorkVertex& n)
{
    return (c.x - p.x) * (n.y - c.y) - (c.y - p.y) * (n.x - c.x);
}

// The ear test's question for one vertex q: does it lie in the closed
// triangle p, c, n? Vertices at the triangle's own corners do not count;
// vertices on its edges do. Single precision, in this order of operations.
bool LiesInTriangle(const WorkVertex& p, const WorkVertex& c, const WorkVertex& n, float qx, float qy)
{
    if ((qx == p.x && qy == p.y) || (qx == c.x && qy == c.y) || (qx == n.x && qy == n.y))
        return false;
    const float ax = c.x - p.x, ay = c.y - p.y;
    const float bx = n.x - p.x, by = n.y - p.y;
    const float det = ax * by - bx * ay;
    const float rx = qx - p.x, ry = qy - p.y;
    const float s = (rx * by - ry * bx) / det;
    const float t = (ax * ry - ay * rx) / det;
    return s >= 0.0f && t >= 0.0f && s + t <= 1.0f;
}

// LiesInTriangle for every vertex, four at a time: each vector lane does the
// same single-precision operations in the same order, so the answer for
// every vertex is the same. The slots after the last vertex are filled with
// p, which never counts.
int32_t WorkList::FindInTriangle(const WorkVertex& p, const WorkVertex& c, const WorkVertex& n)
{
    const float ax = c.x - p.x, ay = c.y - p.y;
    const float bx = n.x - p.x, by = n.y - p.y;
    const float det = ax * by - bx * ay;
    const int32_t count = order_.count;
    for (int32_t i = count; i % kLanes; ++i) {
        xs_.items[i] = p.x;
        ys_.items[i] = p.y;
    }
    const __m128 px = _mm_set1_ps(p.x), py = _mm_set1_ps(p.y);
    const __m128 vax = _mm_set1_ps(ax), vay = _mm_set1_ps(ay);
    const __m128 vbx = _mm_set1_ps(bx), vby = _mm_set1_ps(by);
    const __m128 vdet = _mm_set1_ps(det);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    for (int32_t i = 0; i < count; i += kLanes) {
        const __m128 qx = _mm_loadu_ps(xs_.items + i), qy = _mm_loadu_ps(ys_.items + i);
        const __m128 rx = _mm_sub_ps(qx, px), ry = _mm_sub_ps(qy, py);
        const __m128 s = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(rx, vby), _mm_mul_ps(ry, vbx)), vdet);
        const __m128 t = _mm_div_ps(_mm_sub_ps(_mm_mul_ps(vax, ry), _mm_mul_ps(vay, rx)), vdet);
        const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(s, zero), _mm_cmpge_ps(t, zero)),
                                         _mm_cmple_ps(_mm_add_ps(s, t), one));
        if (!_mm_movemask_ps(inside))
            continue;
        // The triangle's corners lie in it: only other vertices count.
        const __m128 corner = _mm_or_ps(
            _mm_or_ps(_mm_and_ps(_mm_cmpeq_ps(qx, px), _mm_cmpeq_ps(qy, py)),
                      _mm_and_ps(_mm_cmpeq_ps(qx, _mm_set1_ps(c.x)), _mm_cmpeq_ps(qy, _mm_set1_ps(c.y)))),
            _mm_and_ps(_mm_cmpeq_ps(qx, _mm_set1_ps(n.x)), _mm_cmpeq_ps(qy, _mm_set1_ps(n.y))));
        if (const int32_t lanes = _mm_movemask_ps(_mm_andnot_ps(corner, inside)))
            return i + __builtin_ctz(uint32_t(lanes));
    }
    return -1;
}

void NormalizeUnlessZero(float& x, float& y)
{
    const float length = std::sqrt(x * x + y * y);
    if (length != 0.0f) {
        x /= length;
        y /= length;
    }
}

// c is an ear when it is convex and no other vertex lies in its triangle.
// Clipping only ever takes vertices away, so as long as c's neighbours are
// those of its last test, an ear stays an ear and a vertex stays blocked
// while the vertex that blocked it remains; and after a neighbour changed,
// the old blocker is tried first. Each shortcut gives the answer of the full
// test, which looks at every vertex.
bool IsEar(WorkList& list, const WorkVertex& p, WorkVertex& c, const WorkVertex& n)
{
    const bool sameTriangle = c.testedPrev == p.index && c.testedNext == n.index;
    const bool blockerStays = c.blocker >= 0 && !list.IsClipped(c.blocker);
    if (sameTriangle && !c.ear && blockerStays)
        return false;
    if (!sameTriangle && blockerStays && LiesInTriangle(p, c, n, c.blockerX, c.blockerY))
        return false;
    const int32_t found = list.FindInTriangle(p, c, n);
    if (found < 0) {
        c.blocker = -1;
        return true;
    }
    c.blocker = list[found].index;
    c.blockerX = list[found].x;
    c.blockerY = list[found].y;
    return false;
}

void UpdateVertex(WorkList& list, int32_t i)
{
    const int32_t count = list.Count();
    const WorkVertex& p = list[(i + count - 1) % count];
    const WorkVertex& n = list[(i + 1) % count];
    WorkVertex& c = list[i];
    if (c.testedPrev == p.index && c.testedNext == n.index && (!c.convex || c.ear))
        return;  // the same triangle: convexity, ear and score stand
    c.convex = Turn(p, c, n) > 0.0f;
    c.ear = c.convex && IsEar(list, p, c, n);
    c.testedPrev = p.index;
    c.testedNext = n.index;
    if (!c.ear)
        return;
    float e1x = p.x - c.x, e1y = p.y - c.y;
    float e2x = n.x - c.x, e2y = n.y - c.y;
    NormalizeUnlessZero(e1x, e1y);
    NormalizeUnlessZero(e2x, e2y);
    const float cutX = n.x - p.x, cutY = n.y - p.y;
    c.score = std::fabs((e1x * e2x + e1y * e2y) - kReferenceCosine) * std::sqrt(cutX * cutX + cutY * cutY);
}

// Twice the signed area: positive for counter-clockwise points.
double SignedArea2(const WorkList& list)
{
    double sum = 0.0;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const WorkVertex& a = list[i];
        const WorkVertex& b = list[i + 1 < list.Count() ? i + 1 : 0];
        sum += double(a.x) * double(b.y) - double(b.x) * double(a.y);
    }
    return sum;
}

// The orientation comes from the signed area. The turn at the first vertex
// of smallest x is only the fallback for zero area: alone, it misjudges a
// polygon whose leftmost vertex sits on a straight vertical edge (turn 0),
// which then lost all its triangles.
bool RunsClockwise(const WorkList& list)
{
    const double area = SignedArea2(list);
    if (area != 0.0)
        return area < 0.0;
    int32_t left = 0;
    for (int32_t i = 1; i < list.Count(); ++i)
        if (list[i].x < list[left].x)
            left = i;
    const int32_t count = list.Count();
    return !(Turn(list[(left + count - 1) % count], list[left], list[(left + 1) % count]) > 0.0f);
}

}  // namespace

void TriangulatePolygon(const Array<Vec2>& points, Array<PolygonPiece>& triangles, bool bestEar)
{
    if (points.count < 3)
        return;
    WorkList list(points);
    if (RunsClockwise(list))
        list.Reverse();
    for (int32_t i = 0; i < list.Count(); ++i)
        UpdateVertex(list, i);

    while (list.Count() > 2) {
        int32_t chosen = -1;
        float best = 1e30f;
        for (int32_t i = 0; i < list.Count(); ++i) {
            if (!list[i].ear)
                continue;
            if (!bestEar) {
                chosen = i;
                break;
            }
            if (list[i].score < best) {
                best = list[i].score;
                chosen = i;
            }
        }
        if (chosen < 0)
            return;
        const int32_t count = list.Count();
        PolygonPiece triangle;
        triangle.Add(list[(chosen + count - 1) % count].index);
        triangle.Add(list[chosen].index);
        triangle.Add(list[(chosen + 1) % count].index);
        triangles.Add(std::move(triangle));
        list.Clip(chosen);
        for (int32_t offset = -2; offset <= 2; ++offset)
            UpdateVertex(list, ((chosen + offset) % list.Count() + list.Count()) % list.Count());
    }
}

bool PointInPolygon2(const Array<Vec2>& points, const Vec2& point)
{
    bool inside = false;
    for (int32_t i = 0; i < points.count; ++i) {
        const Vec2& a = points[i];
        const Vec2& b = points[i > 0 ? i - 1 : points.count - 1];
        if ((point.y < a.y) != (point.y < b.y) && point.x < (point.y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

void Polygon3::Triangulate(Array<PolygonPiece>& triangles) const
{
    const Vec3 normal = ComputePlane().n;
    const float ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    const int32_t axis = (ax >= ay && ax >= az) ? 0 : ay >= az ? 1 : 2;
    Array<Vec2> projected;
    projected.Reserve(points.count);
    for (const Vec3& p : points)
        projected.Add(Vec2(p[(axis + 1) % 3], p[(axis + 2) % 3]));
    TriangulatePolygon(projected, triangles, true);

    Vec3 sum(0.0f, 0.0f, 0.0f);
    for (const PolygonPiece& t : triangles) {
        const Vec3& o = points[t[0]];
        Vec3 c = Cross(points[t[2]] - o, points[t[1]] - o);
        const float length = c.Length();
        if (length != 0.0f)
            c /= length;
        sum += c;
    }
    if (Dot(sum, normal) < 0.0f)
        for (PolygonPiece& t : triangles)
            t.Reverse();
}

}  // namespace Geom
