#include "geom/Triangulate.h"

#include <cmath>

#include "core/containers/StackArray.h"

namespace Geom {

namespace {

struct WorkVertex {
    float x, y;
    int32_t index;   // into the input
    float score;     // of an ear: lower is better
    uint8_t convex;
    uint8_t ear;
};

using WorkList = StackArray<WorkVertex, 256>;

// cos 60° from the single-precision π/3: the float just below 0.5.
const float kReferenceCosine = float(std::cos(double(float(3.14159265358979323846 / 3.0))));

float Turn(const WorkVertex& p, const WorkVertex& c, const WorkVertex& n)
{
    return (c.x - p.x) * (n.y - c.y) - (c.y - p.y) * (n.x - c.x);
}

bool SameXY(const WorkVertex& a, const WorkVertex& b)
{
    return a.x == b.x && a.y == b.y;
}

// No other vertex lies in the closed triangle p, c, n (vertices at the
// triangle's own corners do not count; vertices on its edges block it).
bool IsEar(const WorkList& list, const WorkVertex& p, const WorkVertex& c, const WorkVertex& n)
{
    const float ax = c.x - p.x, ay = c.y - p.y;
    const float bx = n.x - p.x, by = n.y - p.y;
    const float det = ax * by - bx * ay;
    for (const WorkVertex& q : list) {
        if (SameXY(q, p) || SameXY(q, c) || SameXY(q, n))
            continue;
        const float rx = q.x - p.x, ry = q.y - p.y;
        const float s = (rx * by - ry * bx) / det;
        if (s >= 0.0f) {
            const float t = (ax * ry - ay * rx) / det;
            if (t >= 0.0f && s + t <= 1.0f)
                return false;
        }
    }
    return true;
}

void NormalizeUnlessZero(float& x, float& y)
{
    const float length = std::sqrt(x * x + y * y);
    if (length != 0.0f) {
        x /= length;
        y /= length;
    }
}

void UpdateVertex(WorkList& list, int32_t i)
{
    const int32_t count = list.count;
    const WorkVertex& p = list[(i + count - 1) % count];
    const WorkVertex& n = list[(i + 1) % count];
    WorkVertex& c = list[i];
    c.convex = Turn(p, c, n) > 0.0f;
    c.ear = c.convex && IsEar(list, p, c, n);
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
    for (int32_t i = 0; i < list.count; ++i) {
        const WorkVertex& a = list[i];
        const WorkVertex& b = list[i + 1 < list.count ? i + 1 : 0];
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
    for (int32_t i = 1; i < list.count; ++i)
        if (list[i].x < list[left].x)
            left = i;
    const int32_t count = list.count;
    return !(Turn(list[(left + count - 1) % count], list[left], list[(left + 1) % count]) > 0.0f);
}

void ReverseList(WorkList& list)
{
    for (int32_t i = 0, j = list.count - 1; i < j; ++i, --j) {
        const WorkVertex t = list[i];
        list[i] = list[j];
        list[j] = t;
    }
}

}  // namespace

void TriangulatePolygon(const Array<Vec2>& points, Array<PolygonPiece>& triangles, bool bestEar)
{
    if (points.count < 3)
        return;
    WorkList list;
    for (int32_t i = 0; i < points.count; ++i)
        list.Add(WorkVertex{points[i].x, points[i].y, i, 0.0f, 0, 0});
    if (RunsClockwise(list))
        ReverseList(list);
    for (int32_t i = 0; i < list.count; ++i)
        UpdateVertex(list, i);

    while (list.count > 2) {
        int32_t chosen = -1;
        float best = 1e30f;
        for (int32_t i = 0; i < list.count; ++i) {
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
        const int32_t count = list.count;
        PolygonPiece triangle;
        triangle.Add(list[(chosen + count - 1) % count].index);
        triangle.Add(list[chosen].index);
        triangle.Add(list[(chosen + 1) % count].index);
        triangles.Add(std::move(triangle));
        list.RemoveAt(chosen);
        for (int32_t offset = -2; offset <= 2; ++offset)
            UpdateVertex(list, ((chosen + offset) % list.count + list.count) % list.count);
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
