#pragma once
// ConvexHull3: the convex hull of a point set as triangles, built
// incrementally (starting tetrahedron, outside sets per face, expansion
// towards the farthest outside point) with every geometric decision exact,
// so that nearly coplanar points never make the hull inconsistent.
//
// Input coordinates are quantised to millionths (Rational::FromDouble); two
// points that round to the same millionths stay distinct entries but are one
// location to the predicates. Coplanar triangles are not merged.
//
// Exact points are kept as integer millionths: a plane's distance n·P + d and
// the integer form N·(K - A) (N the integer cross product, K and A integer
// millionths) differ by a positive factor per plane, so signs, zeros and the
// ordering of distances to one plane are the same, at integer cost.
//
// A floating-point filter goes first: each integer plane also holds its
// coefficients as doubles and a bound on the error of a distance computed
// from them; a distance farther from 0 (or from a rival) than the bound
// decides, anything closer is computed in integers. Every decision is the
// integers' decision.
//
// Iteration over a HashSet is in its entry order (insertion order, changed by
// removals that move the last entry into the hole); every "first" below is in
// that order. Build fails (false, empty hull) for fewer than 4 distinct points
// and when no starting tetrahedron can be made (collinear input).
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashSet.h"
#include "core/containers/OwnedPtrArray.h"
#include "geom/BigInt.h"
#include "geom/RationalVec3.h"
#include "geom/Vec3.h"

namespace Geom {

class ConvexHull3 {
public:
    // Exact point: integer millionths of each coordinate.
    struct ExactPoint {
        BigInt k[3];
        double approx[3];                             // the same integers as doubles, exactly
    };

    // The integer form of a face plane: distance sign of K is that of n·K + d
    // here; degenerate (collinear corners) when n is zero, which every test
    // treats as "in front" (a NaN distance compares above 0).
    struct IntegerPlane {
        BigInt n[3];
        BigInt d;                                     // -(n·A), A a corner
        bool degenerate = true;
        // The filter: n and d rounded to doubles, and a bound on the error of
        // n·K + d computed from them for every point of the build. Off when
        // the numbers leave the double range.
        double approxN[3] = {0.0, 0.0, 0.0};
        double approxD = 0.0;
        double errorBound = 0.0;
        bool filtered = false;
    };

    // Point indices in the entry order a HashSet of them would have (added at
    // the end; a removal moves the last one into the hole), with each point's
    // place kept so that nothing is hashed.
    class PointSet {
    public:
        void Reset(int32_t pointCount);               // empty; points below pointCount may be added
        void Clear();
        void Add(int32_t point);                      // one not present
        void Remove(int32_t point);                   // one present
        void Free();
        int32_t Count() const { return points_.count; }
        bool IsEmpty() const { return points_.count == 0; }
        const int32_t* begin() const { return points_.begin(); }
        const int32_t* end() const { return points_.end(); }

    private:
        Array<int32_t> points_;
        Array<int32_t> placeOf_;                      // by point: its index in points_, -1 when absent
    };

    struct Face {
        RationalPlane plane;                          // outward: points strictly in front are outside
        int32_t corner0 = -1, corner1 = -1, corner2 = -1;  // clockwise seen from outside
        HashSet<Face*> neighbours;                    // a superset of the faces sharing an edge
        Array<int32_t> outside;                       // points assigned to this face, in assignment order
        ConvexHull3* hull = nullptr;
        uint32_t stamp = 0;                           // visit mark
        int32_t slot = -1;                            // its place in the hull's face store
        bool dying = false;                           // being destroyed together with others
        IntegerPlane exact;                           // plane for the predicates

        Face(ConvexHull3* owner, int32_t i0 = -1, int32_t i1 = -1, int32_t i2 = -1);
        ~Face();                                      // leaves every neighbour's set
        Face(const Face&) = delete;
        Face& operator=(const Face&) = delete;

        static void Link(Face* a, Face* b);
        void Flip();                                  // plane negated, corner0 and corner2 swapped
        void UpdatePlane();                           // from the exact corner points
        Vec3 Centroid() const;
    };

    HashSet<Face*> faces;                             // the current hull, in entry order; owned by the store
    Array<Vec3> points;                               // distinct input points; after Build only the corners
    Array<ExactPoint> exactPoints;                    // one per point, only during a build
    PointSet unassigned;                              // points waiting for a face
    HashSet<Face*> pending;                           // faces with a non-empty outside set
    uint32_t stamp = 0;

    ConvexHull3() = default;
    ~ConvexHull3();
    ConvexHull3(const ConvexHull3&) = delete;
    ConvexHull3& operator=(const ConvexHull3&) = delete;

    bool Build(const Array<Vec3>& input);
    void Clear();
    void CompactPoints();                             // keeps only the corners, renumbering faces
    bool InitSimplex();                               // deterministic start, else random attempts

private:
    bool InitSimplexFromExtremes();
    bool InitSimplexRandom();
    bool MakeSimplex(int32_t q0, int32_t q1, int32_t q2, int32_t q3);
    void AssignUnassigned(Face* face);                // moves the points in front of face to its outside set
    Face* NewFace(int32_t i0, int32_t i1, int32_t i2);  // in the store, not yet in faces
    void DestroyFace(Face* face);                     // out of faces and pending, deleted
    void DestroyFaces(const Array<Face*>& dying);     // DestroyFace of each, in order

    // One expansion step towards the farthest outside point, in its stages.
    void ExpandOnce();
    Face* MostLoadedFace() const;                     // the pending face with the most outside points
    int32_t FarthestOutsidePoint(const Face* face) const;
    void NextStamp();
    void CollectVisible(Face* top, const ExactPoint& eye, Array<Face*>& visible);
    void BuildHorizonFaces(const Array<Face*>& visible, int32_t eye, Array<Face*>& created);
    void ReassignOutsidePoints(const Array<Face*>& visible, const Array<Face*>& created);

    OwnedPtrArray<Face> store_;                       // every face alive, in no particular order
    double coordinateBound_[3] = {0.0, 0.0, 0.0};     // largest |millionths| per axis, for the filter
};

}  // namespace Geom
