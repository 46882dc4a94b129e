#include "geom/ConvexHull.h"

#include <algorithm>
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

// Relative error allowed for a filtered distance: far above what converting
// the plane (a few roundings of up to four limbs) and evaluating n·K + d in
// doubles (four roundings) can make, 2^-49 or so.
constexpr double kFilterError = 0x1p-40;
// Magnitudes above this leave the filter off, so no filtered sum overflows.
constexpr double kFilterRange = 1e280;

void SetExact(ExactPoint& p, const Vec3& v)
{
    for (int32_t i = 0; i < 3; ++i) {
        const double millionths = std::floor(double(v[i]) * double(kHullCoordinateScale) + 0.5);
        BigInt& k = p.k[i];
        if (std::fabs(millionths) < 4294967296.0) {
            // One limb, set in place (what BigInt::FromDouble gives for it).
            k.limbs.Clear();
            if (millionths != 0.0)
                k.limbs.Add(uint32_t(std::fabs(millionths)));
            k.negative = millionths < 0.0;
        } else {
            k = BigInt::FromDouble(millionths);
        }
        // Exact: the integer came from a double.
        p.approx[i] = k.ToDouble();
    }
}

// Points that are equal as floats (-0 equal to +0, a NaN equal to nothing)
// hash alike: the dedupe of a build needs only that, not Vec3::Hash.
struct DedupeHasher {
    static uint32_t Bits(float f) { return f == 0.0f ? 0u : std::bit_cast<uint32_t>(f); }
    static uint32_t Hash(const Vec3& v) { return HashInt(HashCombine3(Bits(v.x), Bits(v.y), Bits(v.z))); }
    static bool Equal(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
};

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

// The filter's doubles and error bound, for points within coordinateBound.
void SetFilter(IntegerPlane& plane, const double* coordinateBound)
{
    double magnitude = std::fabs(plane.d.ToDouble());
    for (int32_t i = 0; i < 3; ++i) {
        plane.approxN[i] = plane.n[i].ToDouble();
        magnitude += std::fabs(plane.approxN[i]) * coordinateBound[i];
    }
    plane.approxD = plane.d.ToDouble();
    plane.errorBound = magnitude * kFilterError;
    plane.filtered = !plane.degenerate && magnitude < kFilterRange;
}

IntegerPlane PlaneThrough(const ExactPoint& a, const ExactPoint& b, const ExactPoint& c, const double* coordinateBound)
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
    SetFilter(plane, coordinateBound);
    return plane;
}

// The scaled distance n·K + d; meaningless for a degenerate plane.
BigInt ScaledDistance(const IntegerPlane& plane, const ExactPoint& p)
{
    BigInt distance = DotInt(plane.n, p.k);
    distance.AddAssign(plane.d);
    return distance;
}

// The filter's scaled distance: within plane.errorBound of the integer one.
double ApproxDistance(const IntegerPlane& plane, const ExactPoint& p)
{
    return ((plane.approxN[0] * p.approx[0] + plane.approxN[1] * p.approx[1]) + plane.approxN[2] * p.approx[2]) +
           plane.approxD;
}

// -1, 0 or 1 by the scaled distance; meaningless for a degenerate plane.
int32_t DistanceSign(const IntegerPlane& plane, const ExactPoint& p)
{
    if (plane.filtered) {
        const double approx = ApproxDistance(plane, p);
        if (approx > plane.errorBound)
            return 1;
        if (approx < -plane.errorBound)
            return -1;
    }
    const BigInt distance = ScaledDistance(plane, p);
    return distance.IsZero() ? 0 : distance.IsNegative() ? -1 : 1;
}

// Strictly in front; a degenerate plane's NaN distance compares above 0.
bool InFront(const IntegerPlane& plane, const ExactPoint& p)
{
    return plane.degenerate || DistanceSign(plane, p) > 0;
}

IntegerPlane NegatedPlane(const IntegerPlane& plane)
{
    IntegerPlane r = plane;
    for (BigInt& c : r.n)
        c.Negate();
    r.d.Negate();
    for (double& c : r.approxN)
        c = -c;
    r.approxD = -r.approxD;
    return r;
}

// The first of the points (in the given order) whose scaled distance, or its
// magnitude, is largest; -1 for none. The filter leaves as rivals only the
// points within twice the error bound of the largest filtered value, and
// only those are compared in integers (as all would be: a strictly larger
// value replaces).
int32_t FarthestOf(const IntegerPlane& plane, const Array<ExactPoint>& points, const Array<int32_t>& order,
                   bool magnitude)
{
    if (order.IsEmpty())
        return -1;
    Array<double> approx;
    double top = 0.0;
    if (plane.filtered) {
        approx.Reserve(order.count);
        for (int32_t index : order) {
            const double value = ApproxDistance(plane, points[index]);
            approx.Add(magnitude ? std::fabs(value) : value);
            top = approx.count == 1 || approx.Last() > top ? approx.Last() : top;
        }
    }
    int32_t best = -1;
    BigInt farthest;
    for (int32_t i = 0; i < order.count; ++i) {
        if (plane.filtered && approx[i] < top - 2.0 * plane.errorBound)
            continue;
        BigInt distance = ScaledDistance(plane, points[order[i]]);
        if (magnitude)
            distance.negative = 0;
        if (best < 0 || distance.Compare(farthest) > 0) {
            farthest = distance;
            best = order[i];
        }
    }
    return best;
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

void ConvexHull3::PointSet::Reset(int32_t pointCount)
{
    points_.Clear();
    placeOf_.Clear();
    placeOf_.Resize(pointCount, -1);
}

void ConvexHull3::PointSet::Clear()
{
    for (int32_t point : points_)
        placeOf_[point] = -1;
    points_.Clear();
}

void ConvexHull3::PointSet::Add(int32_t point)
{
    placeOf_[point] = points_.Add(point);
}

void ConvexHull3::PointSet::Remove(int32_t point)
{
    const int32_t place = placeOf_[point];
    const int32_t last = points_.Last();
    points_[place] = last;
    placeOf_[last] = place;
    points_.RemoveAt(points_.count - 1);
    placeOf_[point] = -1;
}

void ConvexHull3::PointSet::Free()
{
    points_.Free();
    placeOf_.Free();
}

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
    exact = PlaneThrough(p[corner0], p[corner1], p[corner2], hull->coordinateBound_);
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
    HashSet<Vec3, DedupeHasher> seen;
    for (const Vec3& p : input) {
        const int32_t before = seen.Count();
        seen.Add(p);
        if (seen.Count() > before)
            points.Add(p);
    }
    if (points.count < 4) {
        Clear();
        return false;
    }
    exactPoints.Resize(points.count);
    for (int32_t i = 0; i < points.count; ++i)
        SetExact(exactPoints[i], points[i]);
    unassigned.Reset(points.count);
    for (double& bound : coordinateBound_)
        bound = 0.0;
    for (const ExactPoint& p : exactPoints)
        for (int32_t axis = 0; axis < 3; ++axis)
            coordinateBound_[axis] = std::max(coordinateBound_[axis], std::fabs(p.approx[axis]));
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
    // The expansion decides with the integer planes alone; only the faces
    // that remain get their exact rational planes.
    for (const auto& entry : faces)
        entry.key->plane = ToRationalPlane(entry.key->exact);
    CompactPoints();
    return true;
}

void ConvexHull3::Clear()
{
    // Every face goes, so no neighbour set needs to lose them one by one.
    for (int32_t i = 0; i < store_.Count(); ++i)
        store_[i]->neighbours.Clear();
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
    IntegerPlane plane = PlaneThrough(exactPoints[u], exactPoints[t], exactPoints[w], coordinateBound_);
    if (plane.degenerate)
        return false;
    // Largest |distance|, the first on ties: index 0 when all points lie in the plane.
    Array<int32_t> all;
    all.Reserve(points.count);
    for (int32_t i = 0; i < points.count; ++i)
        all.Add(i);
    return MakeSimplex(u, t, w, FarthestOf(plane, exactPoints, all, true));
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
        IntegerPlane plane = PlaneThrough(exactPoints[i0], exactPoints[i1], exactPoints[i2], coordinateBound_);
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
    order.Append(unassigned.begin(), unassigned.Count());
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
    DestroyFaces(visible);
}

ConvexHull3::Face* ConvexHull3::MostLoadedFace() const
{
    Face* top = nullptr;
    for (const auto& entry : pending)
        if (!top || entry.key->outside.count > top->outside.count)
            top = entry.key;
    return top;
}

int32_t ConvexHull3::FarthestOutsidePoint(const Face* face) const
{
    if (face->exact.degenerate)  // NaN distances: each later one compares larger
        return face->outside.IsEmpty() ? -1 : face->outside.Last();
    return FarthestOf(face->exact, exactPoints, face->outside, false);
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
        face->exact = PlaneThrough(exactPoints[lo], exactPoints[hi], exactPoints[eye], coordinateBound_);
        int32_t v = x->corner0 != lo && x->corner0 != hi ? x->corner0
                    : x->corner1 != lo && x->corner1 != hi ? x->corner1
                                                          : x->corner2;
        bool flip;
        if (face->exact.degenerate) {
            flip = true;
        } else {
            const int32_t side = DistanceSign(face->exact, exactPoints[v]);
            if (side == 0)
                flip = DotInt(face->exact.n, x->exact.n).IsNegative();  // normals' dot product below 0
            else
                flip = side > 0;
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
        for (int32_t point : face->outside)
            unassigned.Add(point);
    for (Face* face : created)
        AssignUnassigned(face);
}

ConvexHull3::Face* ConvexHull3::NewFace(int32_t i0, int32_t i1, int32_t i2)
{
    Face* face = new Face(this, i0, i1, i2);
    face->slot = store_.Add(std::unique_ptr<Face>(face));
    return face;
}

// Only the neighbour sets of faces that stay are kept up to date: each loses
// the dying faces in the order given, as if they were destroyed one by one.
void ConvexHull3::DestroyFaces(const Array<Face*>& dying)
{
    for (Face* face : dying)
        face->dying = true;
    for (Face* face : dying) {
        for (const auto& entry : face->neighbours)
            if (!entry.key->dying)
                entry.key->neighbours.Remove(face);
        face->neighbours.Clear();
    }
    for (Face* face : dying)
        DestroyFace(face);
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
