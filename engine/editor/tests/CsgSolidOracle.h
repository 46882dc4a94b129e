#pragma once
// An independent model of the CSG world for the tests: convex brushes kept
// as their planes in double precision and evaluated in list order (the world
// is solid, a subtraction carves what it encloses, an addition fills it), and
// the built world read back as a surface: a point is carved when the nearest
// structural face a ray meets faces it.
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/editor/tests/CsgTestSupport.h"
#include "engine/editor/tests/EdTestSupport.h"

namespace CsgTest {

struct DVec {
    double x = 0.0, y = 0.0, z = 0.0;
};

inline DVec D(const Vec3& v)
{
    return {v.x, v.y, v.z};
}
inline DVec operator-(const DVec& a, const DVec& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline DVec operator+(const DVec& a, const DVec& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline DVec operator*(const DVec& a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
inline double Dot(const DVec& a, const DVec& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline DVec Cross(const DVec& a, const DVec& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline DVec Unit(const DVec& a)
{
    const double l = std::sqrt(Dot(a, a));
    return l > 0.0 ? a * (1.0 / l) : a;
}

// A small seeded generator of the tests' scenes.
struct SeededRandom {
    uint32_t state;
    explicit SeededRandom(uint32_t seed) : state(seed * 747796405u + 2891336453u) {}
    double Unit()
    {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    }
    int32_t Below(int32_t n) { return int32_t(Unit() * n); }
};

// Where a point stands against one convex brush, with a band of doubt.
enum class Side { Inside, Outside, Doubtful };

struct ModelBrush {
    int32_t csgType;
    std::vector<std::vector<Vec3>> faces;        // outward, as handed to the build
    std::vector<DVec> normals;                   // unit, outward
    std::vector<double> offsets;                 // n·p + offset = 0 on the face

    void Seal()
    {
        DVec middle;
        double count = 0.0;
        for (const auto& face : faces)
            for (const Vec3& p : face) {
                middle = middle + D(p);
                count += 1.0;
            }
        middle = middle * (1.0 / count);
        for (const auto& face : faces) {
            DVec n;
            for (size_t k = 0; k < face.size(); ++k)
                n = n + Cross(D(face[k]), D(face[(k + 1) % face.size()]));
            n = Unit(n);
            DVec mean;
            for (const Vec3& p : face)
                mean = mean + D(p);
            mean = mean * (1.0 / double(face.size()));
            if (Dot(n, mean - middle) < 0.0)
                n = n * -1.0;
            normals.push_back(n);
            offsets.push_back(-Dot(n, mean));
        }
    }

    Side Classify(const DVec& p, double doubt) const
    {
        double worst = -1e300;
        for (size_t f = 0; f < normals.size(); ++f)
            worst = std::fmax(worst, Dot(normals[f], p) + offsets[f]);
        if (worst < -doubt)
            return Side::Inside;
        if (worst > doubt)
            return Side::Outside;
        return Side::Doubtful;
    }
};

// Solid at p by the brush list; Doubtful when p lies near a face of a brush
// whose verdict matters.
inline Side SolidByModel(const std::vector<ModelBrush>& brushes, const DVec& p, double doubt)
{
    Side solid = Side::Inside;
    for (const ModelBrush& b : brushes) {
        if (b.csgType != Engine::Brush::CSG_ADD && b.csgType != Engine::Brush::CSG_SUBTRACT)
            continue;
        const Side s = b.Classify(p, doubt);
        const Side made = b.csgType == Engine::Brush::CSG_ADD ? Side::Inside : Side::Outside;
        if (s == Side::Inside)
            solid = made;
        else if (s == Side::Doubtful && solid != made)
            solid = Side::Doubtful;
    }
    return solid;
}

// The brush's faces appended to group g, planes fitted.
inline void AddFaces(EdMap& map, int32_t g, const ModelBrush& brush)
{
    for (const auto& face : brush.faces)
        map.groups[g]->polys.Add(EdTest::PolyFrom(face));
    map.groups[g]->ComputeBounds();
    map.groups[g]->TouchPolys();
}

// The brush's faces added to group 0 and made a CSG brush, group 0 emptied.
inline void AddModelBrush(EdMap& map, const ModelBrush& brush)
{
    map.groups[0]->polys.Clear();
    AddFaces(map, 0, brush);
    EdPolySet set;
    for (int32_t i = 0; i < map.groups[0]->polys.count; ++i)
        set.Add(EdPolyRef{0, i});
    map.AddCsgBrush(brush.csgType, set);
    map.groups[0]->polys.Clear();
    map.groups[0]->TouchPolys();
}

// Unit box and unit wedge (a box halved along a diagonal plane), faces as corner lists.
inline const std::vector<std::vector<DVec>>& UnitShape(bool wedge)
{
    static const std::vector<std::vector<DVec>> box = {
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}},
        {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}};
    static const std::vector<std::vector<DVec>> prism = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}},
        {{1, 0, 0}, {0, 1, 0}, {0, 1, 1}, {1, 0, 1}}};
    return wedge ? prism : box;
}

struct Frame {
    DVec axes[3];
    DVec origin;
};

// Each face wound so that its Newell normal points inward: the editor's
// plane is the negated Newell normal, so the face then faces outward.
inline ModelBrush MakeBrush(int32_t csgType, bool wedge, const Frame& f)
{
    ModelBrush brush;
    brush.csgType = csgType;
    for (const auto& unitFace : UnitShape(wedge)) {
        std::vector<Vec3> face;
        for (const DVec& u : unitFace) {
            const DVec p = f.origin + f.axes[0] * u.x + f.axes[1] * u.y + f.axes[2] * u.z;
            face.push_back(Vec3(float(p.x), float(p.y), float(p.z)));
        }
        brush.faces.push_back(face);
    }
    brush.Seal();
    for (size_t i = 0; i < brush.faces.size(); ++i) {
        auto& face = brush.faces[i];
        DVec newell;
        for (size_t k = 0; k < face.size(); ++k)
            newell = newell + Cross(D(face[k]), D(face[(k + 1) % face.size()]));
        if (Dot(newell, brush.normals[i]) > 0.0)
            std::reverse(face.begin(), face.end());
    }
    return brush;
}

// Solid at p by the built world (group 1's structural faces): the nearest
// face a ray meets decides by its facing, nothing met is solid. Doubtful when
// every ray tried grazes an edge or meets two faces at once.
inline Side SolidByWorld(const EdMap& map, const DVec& p, uint32_t seed)
{
    const Array<EdPoly>& polys = map.groups[1]->polys;
    uint32_t state = seed * 2654435761u + 17u;
    auto unit = [&state] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24) * 2.0 - 1.0;
    };
    for (int32_t attempt = 0; attempt < 16; ++attempt) {
        DVec d{unit(), unit(), unit()};
        if (Dot(d, d) < 0.05)
            continue;
        d = Unit(d);
        double best = 1e300, second = 1e300;
        bool facing = false, grazed = false;
        for (const EdPoly& poly : polys) {
            if (poly.verts.count < 3 || !(poly.flags & PF_STRUCTURAL))
                continue;
            for (int32_t k = 2; k < poly.verts.count; ++k) {
                const DVec a = D(poly.verts[0].pos), b = D(poly.verts[k - 1].pos), c = D(poly.verts[k].pos);
                const DVec e1 = b - a, e2 = c - a;
                const DVec q = Cross(d, e2);
                const double det = Dot(e1, q);
                if (std::fabs(det) < 1e-18)
                    continue;
                const DVec s = p - a;
                const double u = Dot(s, q) / det;
                const DVec r = Cross(s, e1);
                const double v = Dot(d, r) / det;
                const double t = Dot(e2, r) / det;
                if (u < -1e-9 || v < -1e-9 || u + v > 1.0 + 1e-9 || t <= 0.0)
                    continue;
                // Near a fan triangle's edge: a polygon edge or a fan diagonal;
                // either way only a clear hit is trusted.
                const bool edge = u < 1e-6 || v < 1e-6 || u + v > 1.0 - 1e-6;
                if (t < best) {
                    second = best;
                    best = t;
                    facing = Dot(D(poly.plane.n), d) < 0.0;
                    grazed = edge;
                } else if (t < second) {
                    second = t;
                }
            }
        }
        if (best == 1e300)
            return Side::Inside;
        if (grazed || second - best < 1e-6 * (1.0 + best))
            continue;
        return facing ? Side::Outside : Side::Inside;
    }
    return Side::Doubtful;
}

}  // namespace CsgTest
