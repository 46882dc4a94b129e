#include "geom/ConvexHull.h"

#include <bit>
#include <cmath>

#include "core/containers/HashMap.h"
#include "core/random/Random.h"
#include "geom/Box3.h"
#include "geom/Ray.h"

namespace Geom {

namespace {

constexpr int64_t kHullCoordinateScale = 1000000;

using ExactPoint = ConvexHull3::ExactPoint;
using IntegerPlane = ConvexHull3::IntegerPlane;

ExactPoint ToExact(const Vec3& v)
{
    ExactPoint p;
    for (int32_t i = 0; i < 3; ++i)
        p.k[i] = BigInt::FromDouble(std::floor(double(v[i]) * double(kHullCoordinateScale) + 0.5));
    return p;
}

BigInt Minus(const BigInt& a, const BigInt& b)
{
    BigInt r = a;
    r.SubAssign(b);
    return r;
}

BigInt DotInt(const BigInt* n, const BigInt* k)
{
    BigInt sum = n[0].Multiply(k[0]);
    sum.AddAssign(n[1].Multiply(k[1]));
    sum.AddAssign(n[2].Multiply(k[2]));
    return sum;
}

IntegerPlane PlaneThrough(const ExactPoint& a, const ExactPoint& b, const ExactPoint& c)
{
    BigInt u[3], v[3];
    for (int32_t i = 0; i < 3; ++i) {
        u[i] = Minus(c.k[i], a.k[i]);
        v[i] = Minus(b.k[i], a.k[i]);
    }
    IntegerPlane plane;
    plane.n[0] = Minus(u[1].Multiply(v[2]), u[2].Multiply(v[1]));
    plane.n[1] = Minus(u[2].Multiply(v[0]), u[0].Multiply(v[2]));
    plane.n[2] = Minus(u[0].Multiply(v[1]), u[1].Multiply(v[0]));
    plane.degenerate = plane.n[0].IsZero() && plane.n[1].IsZero() && plane.n[2].IsZero();
    plane.d = DotInt(plane.n, a.k);
    plane.d.Negate();
    return plane;
}

// The scaled distance n·K + d; meaningless for a degenerate plane.
BigInt ScaledDistance(const IntegerPlane& plane, const ExactPoint& p)
{
    BigInt distance = DotInt(plane.n, p.k);
    distance.AddAssign(plane.d);
    return distance;
}

// Strictly in front; a degenerate plane's NaN distance compares above 0.
bool InFront(const IntegerPlane& plane, const ExactPoint& p)
{
    if (plane.degenerate)
        return true;
    BigInt distance = ScaledDistance(plane, p);
    return !distance.IsZero() && !distance.IsNegative();
}

IntegerPlane NegatedPlane(const IntegerPlane& plane)
{
    IntegerPlane r = plane;
    for (BigInt& c : r.n)
        c.Negate();
    r.d.Negate();
    return r;
}

// The canonical exact plane of RationalPlane::FromPoints from its integer
// form: n / max|n| and d / (1000000 max|n|).
RationalPlane ToRationalPlane(const IntegerPlane& plane)
{
    RationalPlane r;
    if (plane.degenerate) {
        r.n.x.SetNaN();
        r.n.y.SetNaN();
        r.n.z.SetNaN();
        r.d.SetNaN();
        return r;
    }
    int32_t axis = 0;
    for (int32_t i = 1; i < 3; ++i)
        if (plane.n[i].CompareMagnitude(plane.n[axis]) > 0)
            axis = i;
    BigInt scale = plane.n[axis];
    scale.negative = 0;
    r.n.x.Set(plane.n[0], scale);
    r.n.y.Set(plane.n[1], scale);
    r.n.z.Set(plane.n[2], scale);
    r.d.Set(plane.d, scale.Multiply(BigInt::FromInt(kHullCoordinateScale)));
    return r;
}

uint64_t EdgeKey(int32_t a, int32_t b)
{
    uint32_t lo = uint32_t(a < b ? a : b);
    uint32_t hi = uint32_t(a < b ? b : a);
    return uint64_t(lo) | uint64_t(hi) << 32;
}

struct HorizonEdge {
    int32_t count = 0;
    ConvexHull3::Face* face = nullptr;                // the visible face of its first occurrence
};

}  // namespace

ConvexHull3::Face::Face(ConvexHull3* owner, int32_t i0, int32_t i1, int32_t i2)
    : corner0(i0), corner1(i1), corner2(i2), hull(owner)
{
}

ConvexHull3::Face::~Face()
{
    for (const auto& entry : neighbours)
        entry.key->neighbours.Remove(this);
}

void ConvexHull3::Face::Link(Face* a, Face* b)
{
    a->neighbours.Add(b);
    b->neighbours.Add(a);
}

void ConvexHull3::Face::Flip()
{
    plane = plane.Negated();
    exact = NegatedPlane(exact);
    int32_t t = corner0;
    corner0 = corner2;
    corner2 = t;
}

void ConvexHull3::Face::UpdatePlane()
{
    const Array<ExactPoint>& p = hull->exactPoints;
    exact = PlaneThrough(p[corner0], p[corner1], p[corner2]);
    plane = ToRationalPlane(exact);
}

Vec3 ConvexHull3::Face::Centroid() const
{
    const Array<Vec3>& p = hull->points;
    return (p[corner0] + p[corner1] + p[corner2]) / 3.0f;
}

ConvexHull3::~ConvexHull3()
{
    Clear();
    faces.Free();
    points.Free();
    exactPoints.Free();
    unassigned.Free();
    pending.Free();
}

bool ConvexHull3::Build(const Array<Vec3>& input)
{
    Clear();
    HashSet<Vec3> seen;
    for (const Vec3& p : input)
        if (!seen.Contains(p)) {
            seen.Add(p);
            points.Add(p);
        }
    if (points.count < 4) {
        Clear();
        return false;
    }
    exactPoints.Reserve(points.count);
    for (const Vec3& p : points)
        exactPoints.Add(ToExact(p));
    if (!InitSimplex()) {
        Clear();
        return false;
    }
    for (const auto& entry : faces) {
        Face* face = entry.key;
        face->outside.Clear();
        AssignUnassigned(face);
    }
    while (!pending.IsEmpty())
        ExpandOnce();
    CompactPoints();
    return true;
}

void ConvexHull3::Clear()
{
    while (!faces.IsEmpty())
        DestroyFace(faces.KeyAt(faces.Count() - 1));
    faces.Clear();
    store_.Free();
    points.Clear();
    exactPoints.Free();
    unassigned.Clear();
    pending.Clear();
}

void ConvexHull3::CompactPoints()
{
    Array<int32_t> map;
    map.Resize(points.count, -1);
    Array<Vec3> kept;
    for (const auto& entry : faces) {
        Face* face = entry.key;
        for (int32_t* corner : {&face->corner0, &face->corner1, &face->corner2}) {
            if (map[*corner] < 0)
                map[*corner] = kept.Add(points[*corner]);
            *corner = map[*corner];
        }
    }
    points.Swap(kept);
    exactPoints.Free();
}

bool ConvexHull3::InitSimplex() { return InitSimplexFromExtremes() || InitSimplexRandom(); }

bool ConvexHull3::InitSimplexFromExtremes()
{
    Box3 box(points[0], points[0]);
    for (const Vec3& p : points)
        box.AddPoint(p);
    Array<int32_t> extremes;
    for (int32_t i = 0; i < points.count; ++i) {
        const Vec3& p = points[i];
        bool extreme = false;
        for (int32_t axis = 0; axis < 3; ++axis)
            extreme |= p[axis] == box.minv[axis] || p[axis] == box.maxv[axis];
        if (extreme)
            extremes.Add(i);
    }
    float best = -1.0f;
    int32_t u = -1;
    int32_t t = -1;
    for (int32_t i = 0; i < extremes.count; ++i)
        for (int32_t j = i + 1; j < extremes.count; ++j) {
            float distanceSq = (points[extremes[j]] - points[extremes[i]]).LengthSq();
            if (distanceSq > best) {
                best = distanceSq;
                u = extremes[i];
                t = extremes[j];
            }
        }
    if (u < 0)
        return false;
    Ray3 line(points[u], points[t] - points[u]);
    best = -1.0f;
    int32_t w = -1;
    for (int32_t i = 0; i < points.count; ++i) {
        float distance = line.DistanceToPoint(points[i], RayMode::Line);
        if (distance > best) {
            best = distance;
            w = i;
        }
    }
    if (w < 0)
        return false;
    IntegerPlane plane = PlaneThrough(exactPoints[u], exactPoints[t], exactPoints[w]);
    if (plane.degenerate)
        return false;
    // Largest |distance|; starting below every magnitude, so index 0 wins
    // when all points lie in the plane.
    BigInt farthest = BigInt::FromInt(-1);
    int32_t m = -1;
    for (int32_t i = 0; i < points.count; ++i) {
        BigInt distance = ScaledDistance(plane, exactPoints[i]);
        distance.negative = 0;
        if (distance.Compare(farthest) > 0) {
            farthest = distance;
            m = i;
        }
    }
    return MakeSimplex(u, t, w, m);
}

bool ConvexHull3::InitSimplexRandom()
{
    Random random;
    random.Seed(0);
    const int32_t n = points.count;
    const int32_t bits = std::bit_width(uint32_t(n - 1));
    const uint64_t mask = (uint64_t(1) << bits) - 1;
    uint64_t buffer = 0;
    int32_t bitsLeft = 0;
    auto candidate = [&]() {
        for (;;) {
            if (bitsLeft < bits) {
                buffer = random.Next64();
                bitsLeft = 64;
            }
            auto index = int32_t(buffer & mask);
            buffer >>= bits;
            bitsLeft -= bits;
            if (index < n)
                return index;
        }
    };
    for (int32_t attempt = 0; attempt < n; ++attempt) {
        int32_t q0 = candidate();
        int32_t q1 = candidate();
        int32_t q2 = candidate();
        int32_t q3 = candidate();
        if (MakeSimplex(q0, q1, q2, q3))
            return true;
    }
    return false;
}

bool ConvexHull3::MakeSimplex(int32_t q0, int32_t q1, int32_t q2, int32_t q3)
{
    const int32_t q[4] = {q0, q1, q2, q3};
    // Four times the centroid, in integer millionths.
    ExactPoint centroid4;
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t axis = 0; axis < 3; ++axis)
            centroid4.k[axis].AddAssign(exactPoints[q[i]].k[axis]);
    static constexpr int32_t kTriples[4][3] = {{0, 3, 2}, {2, 3, 1}, {1, 3, 0}, {0, 2, 1}};
    Face* made[4] = {};
    for (int32_t f = 0; f < 4; ++f) {
        int32_t i0 = q[kTriples[f][0]];
        int32_t i1 = q[kTriples[f][1]];
        int32_t i2 = q[kTriples[f][2]];
        IntegerPlane plane = PlaneThrough(exactPoints[i0], exactPoints[i1], exactPoints[i2]);
        if (plane.degenerate) {
            for (Face* face : made)
                if (face)
                    DestroyFace(face);
            return false;
        }
        // n·(4C) + 4d has the sign of the centroid's distance.
        BigInt side = DotInt(plane.n, centroid4.k);
        side.AddAssign(plane.d.Multiply(BigInt::FromInt(4)));
        if (!side.IsZero() && !side.IsNegative()) {
            plane = NegatedPlane(plane);
            int32_t swap = i0;
            i0 = i2;
            i2 = swap;
        }
        made[f] = NewFace(i0, i1, i2);
        made[f]->exact = plane;
        made[f]->plane = ToRationalPlane(plane);
    }
    for (int32_t a = 0; a < 4; ++a)
        for (int32_t b = a + 1; b < 4; ++b)
            Face::Link(made[a], made[b]);
    for (Face* face : made)
        faces.Add(face);
    unassigned.Clear();
    for (int32_t i = 0; i < points.count; ++i)
        if (i != q0 && i != q1 && i != q2 && i != q3)
            unassigned.Add(i);
    return true;
}

void ConvexHull3::AssignUnassigned(Face* face)
{
    // Walked in the order at the start: removals reorder the set.
    Array<int32_t> order;
    order.Reserve(unassigned.Count());
    for (const auto& entry : unassigned)
        order.Add(entry.key);
    for (int32_t index : order)
        if (InFront(face->exact, exactPoints[index])) {
            unassigned.Remove(index);
            face->outside.Add(index);
        }
    if (!face->outside.IsEmpty())
        pending.Add(face);
}

// The stages: the face with the most outside points and its farthest point
// (the eye); the faces the eye sees, grown from that face across neighbours;
// new faces from the horizon edges to the eye; the outside points of the
// seen faces handed to the new faces; the seen faces removed.
void ConvexHull3::ExpandOnce()
{
    Face* top = MostLoadedFace();
    const int32_t eye = FarthestOutsidePoint(top);
    Array<Face*> visible;
    CollectVisible(top, exactPoints[eye], visible);
    Array<Face*> created;
    BuildHorizonFaces(visible, eye, created);
    ReassignOutsidePoints(visible, created);
    for (Face* face : visible)
        DestroyFace(face);
}

ConvexHull3::Face* ConvexHull3::MostLoadedFace() const
{
    Face* top = nullptr;
    for (const auto& entry : pending)
        if (!top || entry.key->outside.Count() > top->outside.Count())
            top = entry.key;
    return top;
}

int32_t ConvexHull3::FarthestOutsidePoint(const Face* face) const
{
    int32_t eye = -1;
    BigInt farthest;
    for (const auto& entry : face->outside) {
        if (face->exact.degenerate) {  // NaN distances: each later one compares larger
            eye = entry.key;
            continue;
        }
        BigInt distance = ScaledDistance(face->exact, exactPoints[entry.key]);
        if (eye < 0 || distance.Compare(farthest) > 0) {
            farthest = distance;
            eye = entry.key;
        }
    }
    return eye;
}

// A fresh visit mark; on wrap-around every face's mark is cleared first.
void ConvexHull3::NextStamp()
{
    if (stamp == 0xffffffffu) {
        for (const auto& entry : faces)
            entry.key->stamp = 0;
        for (const auto& entry : pending)
            entry.key->stamp = 0;
        stamp = 0;
    }
    ++stamp;
}

void ConvexHull3::CollectVisible(Face* top, const ExactPoint& eye, Array<Face*>& visible)
{
    NextStamp();
    top->stamp = stamp;
    visible.Add(top);
    for (int32_t v = 0; v < visible.count; ++v)
        for (const auto& entry : visible[v]->neighbours) {
            Face* g = entry.key;
            if (g->stamp == stamp)
                continue;
            g->stamp = stamp;
            if (InFront(g->exact, eye))
                visible.Add(g);
        }
}

// The horizon: the edges that only one visible face has. Each new face is
// turned to face away from the visible face's third corner.
void ConvexHull3::BuildHorizonFaces(const Array<Face*>& visible, int32_t eye, Array<Face*>& created)
{
    HashMap<uint64_t, HorizonEdge> edges;
    for (Face* face : visible) {
        const int32_t corners[3] = {face->corner0, face->corner1, face->corner2};
        for (int32_t i = 0; i < 3; ++i) {
            HorizonEdge& edge = edges.FindOrAdd(EdgeKey(corners[i], corners[(i + 1) % 3])).Value();
            if (edge.count++ == 0)
                edge.face = face;
        }
    }
    for (const auto& entry : edges) {
        if (entry.value.count != 1)
            continue;
        auto lo = int32_t(uint32_t(entry.key));
        auto hi = int32_t(uint32_t(entry.key >> 32));
        Face* x = entry.value.face;
        Face* face = NewFace(lo, hi, eye);
        face->UpdatePlane();
        int32_t v = x->corner0 != lo && x->corner0 != hi ? x->corner0
                    : x->corner1 != lo && x->corner1 != hi ? x->corner1
                                                          : x->corner2;
        bool flip;
        if (face->exact.degenerate) {
            flip = true;
        } else {
            BigInt distance = ScaledDistance(face->exact, exactPoints[v]);
            if (distance.IsZero())
                flip = DotInt(face->exact.n, x->exact.n).IsNegative();  // normals' dot product below 0
            else
                flip = !distance.IsNegative();
        }
        if (flip)
            face->Flip();
        faces.Add(face);
        for (const auto& neighbour : x->neighbours)
            Face::Link(face, neighbour.key);
        for (Face* earlier : created)
            Face::Link(face, earlier);
        created.Add(face);
    }
}

void ConvexHull3::ReassignOutsidePoints(const Array<Face*>& visible, const Array<Face*>& created)
{
    unassigned.Clear();
    for (Face* face : visible)
        for (const auto& entry : face->outside)
            unassigned.Add(entry.key);
    for (Face* face : created)
        AssignUnassigned(face);
}

ConvexHull3::Face* ConvexHull3::NewFace(int32_t i0, int32_t i1, int32_t i2)
{
    Face* face = new Face(this, i0, i1, i2);
    face->slot = store_.Add(std::unique_ptr<Face>(face));
    return face;
}

// The store keeps no order, so the last face moves into the hole.
void ConvexHull3::DestroyFace(Face* face)
{
    faces.Remove(face);
    pending.Remove(face);
    const int32_t slot = face->slot;
    const int32_t last = store_.Count() - 1;
    if (slot != last)
        store_[last]->slot = slot;
    store_.RemoveSwapLast(slot);
}

}  // namespace Geom
