/*
 * The constructor flattens map groups and placed models into one list of world-space triangles,
 * and each query then scans that list from front to back. Sweeps and rays keep the earliest time
 * and pass it on to a shared step that lets capsule actors beat it; the overlap test stops at the
 * first contact. Brush triangles keep the placement their brush had at construction, while capsule
 * actors are read through their pointers at query time. An oracle must therefore be rebuilt after
 * a brush moves, but not after a capsule does.
 */
#pragma once
// Brute force over every triangle and actor of the trace fixture, in world
// space, with the same Geom::Capsule and Geom::Ray3 routines the trace uses:
// the correctness oracle of the kd-tree walks, the callbacks and the
// transforms into brush and model frames.
#include <vector>

#include "engine/editor/PolyFlags.h"
#include "engine/model/ModelFile.h"
#include "engine/objects/Brush.h"
#include "engine/resources/map/MapFile.h"
#include "geom/Sweep.h"

namespace TraceTest {

struct OracleTriangle {
    Geom::Vec3 corners[3];
    Geom::Box3 bounds;                           // grown a little: only to skip far triangles quickly
    // For map triangles the polygon's flags fill the low 32 bits and its flags2 the high 32; for
    // model triangles these are the material's flags.
    uint64_t flags;
    int32_t mapTriangle;                         // -1 for model triangles
    const Engine::PhysActor* actor;              // the brush, or null
};

// A triangle of -1 with an actor set is a capsule hit; a valid triangle with a null actor belongs
// to group 0 or a crate. A miss has time NoHit.
struct OracleHit {
    float time = Geom::NoHit;
    int32_t triangle = -1;                       // into the oracle's triangle list
    const Engine::PhysActor* actor = nullptr;    // the capsule hit, or the brush of the triangle
};

class TraceOracle {
public:
    // Group 0's triangles, group 1's under each brush, every placed crate's.
    TraceOracle(const MapFile& map, const std::vector<Engine::PhysActor*>& actors,
                const std::vector<Geom::Mat4>& crates, const ModelFile* crate)
        : actors_(actors)
    {
        AddGroup(map, 0, nullptr);
        for (const Engine::PhysActor* actor : actors)
            if (actor->collision.shape == Engine::PhysActor::CS_BRUSH)
                AddGroup(map, 1, actor);
        // The model is dereferenced only inside this loop, so crate may be null when no crates are
        // placed.
        for (const Geom::Mat4& placement : crates)
            for (const ModelTriangle& t : crate->triangles) {
                OracleTriangle triangle{};
                for (int32_t k = 0; k < 3; ++k) {
                    const float* p = crate->vertices[int32_t(t.vertices[k])].position;
                    triangle.corners[k] = placement.TransformPoint(Geom::Vec3(p[0], p[1], p[2]));
                }
                triangle.flags = crate->materials[int32_t(t.material)].flags;
                triangle.mapTriangle = -1;
                Add(triangle);
            }
    }

    // The capsule (r, h) swept from c along d up to maxT; capsule actors as
    // their combined capsules met by the centre.
    OracleHit Sweep(const Geom::Vec3& c, const Geom::Vec3& d, float r, float h, float maxT) const
    {
        OracleHit best;
        // The limit stands in as the first time to beat, so found is needed to tell a real hit
        // from the untouched limit.
        best.time = maxT;
        bool found = false;
        // h is half the capsule's inner segment without the caps, so the reach in z is r + h: 1.5
        // for r = 0.5 and h = 1.
        const Geom::Vec3 extent(r, r, r + h);
        Geom::Box3 swept(c - extent, c + extent);
        // The union of the start and end boxes encloses the whole straight path, so skipping
        // triangles outside it loses no hit.
        swept.AddBox(Geom::Box3(c + d * maxT - extent, c + d * maxT + extent));
        for (size_t i = 0; i < triangles.size(); ++i) {
            const OracleTriangle& t = triangles[i];
            if ((t.flags & (PF_NO_COLLIDE | PF_PORTAL | PF_HINT)) || !Meets(t.bounds, swept))
                continue;
            // Corners are taken relative to the capsule's centre, which lets the sweep below start
            // at the origin.
            Geom::Vec3 rel[3] = {t.corners[0] - c, t.corners[1] - c, t.corners[2] - c};
            // The factors are in the opposite order to GroupWriter's face normal: corners (0,0,0),
            // (1,0,0), (0,1,0) give (0,0,-1) here and (0,0,1) there.
            Geom::Vec3 n = Cross(rel[2] - rel[0], rel[1] - rel[0]);
            const float length = n.Length();
            // A degenerate triangle keeps a zero normal instead of turning into NaN through the
            // division.
            if (length != 0.0f)
                n = n / length;
            Geom::Vec3 normal;
            const float time = Geom::Capsule::SweepTriangle(Geom::Plane3(n, -Dot(n, rel[0])), rel[0], rel[1], rel[2],
                                                            Geom::Ray3(Geom::Vec3(0, 0, 0), d), r, h, normal, maxT,
                                                            Geom::kFeatureAll);
            // On a tie the earlier triangle in the list stays. The second half accepts a first hit
            // exactly at maxT; its NoHit check matters when maxT is itself NoHit, where a miss
            // would otherwise count as a hit.
            if (time < best.time || (!found && time == best.time && time <= maxT && time != Geom::NoHit)) {
                best = OracleHit{time, int32_t(i), t.actor};
                found = true;
            }
        }
        return WithCapsules(best, found, c, d, r, h, maxT);
    }

    // The time of one triangle alone, for ties between neighbours.
    float SweepOne(int32_t i, const Geom::Vec3& c, const Geom::Vec3& d, float r, float h, float maxT) const
    {
        // Flags and bounds are not checked here, and i must name a triangle: the -1 of a capsule
        // hit would become a huge index.
        const OracleTriangle& t = triangles[size_t(i)];
        Geom::Vec3 rel[3] = {t.corners[0] - c, t.corners[1] - c, t.corners[2] - c};
        Geom::Vec3 n = Cross(rel[2] - rel[0], rel[1] - rel[0]);
        n = n.Length() != 0.0f ? n / n.Length() : n;
        Geom::Vec3 normal;
        return Geom::Capsule::SweepTriangle(Geom::Plane3(n, -Dot(n, rel[0])), rel[0], rel[1], rel[2],
                                            Geom::Ray3(Geom::Vec3(0, 0, 0), d), r, h, normal, maxT, Geom::kFeatureAll);
    }

    bool Overlaps(const Geom::Vec3& c, float r, float h) const
    {
        const Geom::Vec3 extent(r, r, r + h);
        const Geom::Box3 placed(c - extent, c + extent);
        for (const OracleTriangle& t : triangles) {
            if ((t.flags & (PF_NO_COLLIDE | PF_PORTAL | PF_HINT)) || !Meets(t.bounds, placed))
                continue;
            Geom::Vec3 rel[3] = {t.corners[0] - c, t.corners[1] - c, t.corners[2] - c};
            Geom::Vec3 n = Cross(rel[2] - rel[0], rel[1] - rel[0]);
            n = n.Length() != 0.0f ? n / n.Length() : n;
            if (Geom::Capsule::TestTriangle(Geom::Plane3(n, -Dot(n, rel[0])), rel[0], rel[1], rel[2],
                                            Geom::Vec3(0, 0, 0), r, h, Geom::kFeatureAll))
                return true;
        }
        // Two upright capsules overlap when one centre lies in the other capsule grown by the
        // first. With r = 0.4, h = 0.6 against radius 0.5, height 1.0, the grown capsule has
        // radius 0.9 and half segment 0.6 + 1.0 - 0.5 = 1.1.
        for (const Engine::PhysActor* actor : actors_)
            if (actor->collision.shape == Engine::PhysActor::CS_CAPSULE &&
                Geom::Capsule{actor->movement.origin, r + actor->collision.radius,
                              h + actor->collision.height - actor->collision.radius}
                    .ContainsPoint(c))
                return true;
        return false;
    }

    // The nearest ray hit below maxT over the render triangles and capsules.
    OracleHit Ray(const Geom::Ray3& ray, float maxT) const
    {
        OracleHit best;
        best.time = maxT;
        bool found = false;
        for (size_t i = 0; i < triangles.size(); ++i) {
            const OracleTriangle& t = triangles[i];
            // Rays skip other flags than sweeps do: a triangle marked only PF_NO_COLLIDE still
            // stops a ray, and an invisible one still stops a sweep.
            if (t.flags & (PF_NO_RAYCAST | PF_INVISIBLE))
                continue;
            float u, v;
            const float time = ray.IntersectTriangle(t.corners[0], t.corners[1], t.corners[2], u, v, 0.0001f);
            // Hits behind the start are dropped, and unlike in Sweep a triangle hit exactly at
            // maxT does not count.
            if (time >= 0.0f && time < best.time) {
                best = OracleHit{time, int32_t(i), t.actor};
                found = true;
            }
        }
        return WithCapsules(best, found, ray.c, ray.d, 0.0f, 0.0f, maxT);
    }

    // Returns the routine's time as it is, without Ray's checks for flags, sign or limit.
    float RayOne(int32_t i, const Geom::Ray3& ray) const
    {
        const OracleTriangle& t = triangles[size_t(i)];
        float u, v;
        return ray.IntersectTriangle(t.corners[0], t.corners[1], t.corners[2], u, v, 0.0001f);
    }

    // Order is group 0, then each brush in actor order, then the crates; OracleHit::triangle
    // indexes this list.
    std::vector<OracleTriangle> triangles;

private:
    // best, or the first capsule actor met sooner by the point moving from c
    // along d: each as the capsule grown by (r, h); NoHit when nothing is met.
    OracleHit WithCapsules(OracleHit best, bool found, const Geom::Vec3& c, const Geom::Vec3& d, float r, float h,
                           float maxT) const
    {
        for (const Engine::PhysActor* actor : actors_) {
            if (actor->collision.shape != Engine::PhysActor::CS_CAPSULE)
                continue;
            const float radius = r + actor->collision.radius;
            const float halfHeight = h + actor->collision.height - actor->collision.radius;
            Geom::Vec3 normal;
            // The point stays put and the actor's capsule moves by -d, which gives the same
            // meeting time. From x = 20 with d = 5 and r = 0.4, an actor at x = 23 of radius 0.5
            // is met at (3 - 0.9) / 5 = 0.42.
            const float time = Geom::Capsule::SweepPoint(c, Geom::Ray3(actor->movement.origin, -d), radius, halfHeight,
                                                         normal, maxT);
            // Strictly sooner, so a triangle hit at the same time is kept.
            if (time < best.time) {
                best = OracleHit{time, -1, actor};
                found = true;
            }
        }
        // Without a hit best.time still holds maxT, which a caller would read as a hit at the
        // limit.
        if (!found)
            best.time = Geom::NoHit;
        return best;
    }

    static bool Meets(const Geom::Box3& a, const Geom::Box3& b)
    {
        // The comparisons are inclusive, so boxes that merely touch still meet.
        return a.minv.x <= b.maxv.x && b.minv.x <= a.maxv.x && a.minv.y <= b.maxv.y && b.minv.y <= a.maxv.y &&
               a.minv.z <= b.maxv.z && b.minv.z <= a.maxv.z;
    }
    void Add(OracleTriangle triangle)
    {
        for (const Geom::Vec3& p : triangle.corners)
            triangle.bounds.AddPoint(p);
        // An axis-aligned triangle has a box without thickness; the slack keeps rounding from
        // rejecting a triangle that is just touched.
        triangle.bounds.Inflate(0.01f);
        triangles.push_back(triangle);
    }

    void AddGroup(const MapFile& map, int32_t g, const Engine::PhysActor* brush)
    {
        const MapGroup& group = map.groups[g];
        const Geom::Vec3 angles = brush ? brush->movement.angles : Geom::Vec3(0, 0, 0);
        const Geom::Mat3 rotation = Geom::Mat3::FromAngles(angles.x, angles.y, angles.z);
        for (int32_t p = group.firstPoly; p < group.firstPoly + group.polyCount; ++p) {
            const MapPoly& poly = map.polys[p];
            for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t) {
                OracleTriangle triangle{};
                for (int32_t k = 0; k < 3; ++k) {
                    Geom::Vec3 p3 = map.positions[map.packedVertices[map.triangles[t].vertices[k]].position];
                    // Only brush geometry is turned and moved into place; group 0 is used in map
                    // coordinates as stored.
                    if (brush)
                        p3 = p3 * rotation + brush->movement.origin;
                    triangle.corners[k] = p3;
                }
                // flags2 is widened before the shift, because shifting a 32-bit value by 32 is
                // undefined.
                triangle.flags = uint64_t(poly.flags) | uint64_t(poly.flags2) << 32;
                // Every brush instances the same group, so this number repeats between brushes and
                // only actor tells the copies apart.
                triangle.mapTriangle = t;
                triangle.actor = brush;
                Add(triangle);
            }
        }
    }

    // The vector is a copy but the actors are not owned; they must outlive the oracle's queries.
    std::vector<Engine::PhysActor*> actors_;
};

}  // namespace TraceTest
