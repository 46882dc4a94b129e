#pragma once
// Random rooms for the BSP tests, with solid space known exactly: a closed
// room (faces facing in) holding walls across it, but for a gap all round,
// and slabs, axis-aligned or turned, that touch nothing (faces facing out).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "engine/compiler/tests/BspTestSupport.h"
#include "geom/Polygon3.h"
#include "geom/Vec3.h"

namespace BspRandomRooms {

using Geom::Vec3;

constexpr float kRoomHalf = 24.0f;
constexpr float kMargin = 0.02f;   // points and segments nearer a face than this are left out

// A turned box: centre, unit axes and half sizes along them.
struct SceneBox {
    Vec3 centre;
    Vec3 axes[3];
    float half[3];

    // Signed distance-like measure: < 0 inside, > 0 outside (exact on the faces).
    float Outside(const Vec3& p) const
    {
        float most = -1e30f;
        for (int32_t k = 0; k < 3; ++k)
            most = std::max(most, std::fabs(Geom::Dot(p - centre, axes[k])) - half[k]);
        return most;
    }
    // True when the segment a-b meets the box grown by grow (< 0 shrinks).
    bool Meets(const Vec3& a, const Vec3& b, float grow) const
    {
        float t0 = 0.0f, t1 = 1.0f;
        for (int32_t k = 0; k < 3; ++k) {
            const float o = Geom::Dot(a - centre, axes[k]), d = Geom::Dot(b - a, axes[k]), h = half[k] + grow;
            if (std::fabs(d) < 1e-9f) {
                if (std::fabs(o) > h)
                    return false;
                continue;
            }
            float lo = (-h - o) / d, hi = (h - o) / d;
            if (lo > hi)
                std::swap(lo, hi);
            t0 = std::max(t0, lo);
            t1 = std::min(t1, hi);
        }
        return t0 < t1;
    }
};

struct Scene {
    std::vector<SceneBox> boxes;
    std::vector<Geom::Polygon3> polys;

    // 1 solid, 0 empty, -1 too near a face to tell.
    int32_t Solid(const Vec3& p) const
    {
        const float room = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}) - kRoomHalf;
        if (std::fabs(room) < kMargin)
            return -1;
        if (room > 0.0f)
            return 1;
        for (const SceneBox& box : boxes) {
            const float d = box.Outside(p);
            if (std::fabs(d) < kMargin)
                return -1;
            if (d < 0.0f)
                return 1;
        }
        return 0;
    }
    // Between two empty points: 1 through solid, 0 open, -1 grazing a box.
    int32_t Blocked(const Vec3& a, const Vec3& b) const
    {
        int32_t blocked = 0;
        for (const SceneBox& box : boxes) {
            if (box.Meets(a, b, -kMargin))
                blocked = 1;
            else if (box.Meets(a, b, kMargin))
                return -1;
        }
        return blocked;
    }
};

inline Vec3 RandomUnit(std::mt19937& random)
{
    std::normal_distribution<float> normal;
    Vec3 v(normal(random), normal(random), normal(random));
    v.Normalize();
    return v;
}

// The face of box across axis k on side s, facing out (or in).
inline Geom::Polygon3 BoxFace(const Vec3& centre, const Vec3 axes[3], const float half[3], int32_t k, float s, bool inward)
{
    const int32_t j = (k + 1) % 3, l = (k + 2) % 3;
    const Vec3 c = centre + axes[k] * (s * half[k]);
    const Vec3 u = axes[j] * half[j], v = axes[l] * half[l];
    Geom::Polygon3 face = BspTest::Poly({c - u - v, c - u + v, c + u + v, c + u - v});
    if ((Geom::Dot(face.plane.n, axes[k]) * s > 0.0f) == inward)
        face.Flip();
    return face;
}

// The extent of box along the unit direction l (half its projected length).
inline float Reach(const SceneBox& box, const Vec3& l)
{
    float r = 0.0f;
    for (int32_t k = 0; k < 3; ++k)
        r += box.half[k] * std::fabs(Geom::Dot(box.axes[k], l));
    return r;
}

// The boxes lie apart by at least gap along some axis of either or some
// cross product of their axes.
inline bool Apart(const SceneBox& a, const SceneBox& b, float gap)
{
    std::vector<Vec3> directions;
    for (int32_t i = 0; i < 3; ++i) {
        directions.push_back(a.axes[i]);
        directions.push_back(b.axes[i]);
        for (int32_t j = 0; j < 3; ++j)
            directions.push_back(Geom::Cross(a.axes[i], b.axes[j]));
    }
    for (Vec3 l : directions) {
        if (l.LengthSq() < 1e-6f)
            continue;
        l.Normalize();
        if (std::fabs(Geom::Dot(b.centre - a.centre, l)) > Reach(a, l) + Reach(b, l) + gap)
            return true;
    }
    return false;
}

// Slabs (one side thin, the others up to most of the room), so that they
// hide parts of the room from each other; first walls across the whole room
// but for a gap of 1 all round, one after another along x.
inline Scene MakeScene(uint32_t seed, int32_t boxCount, bool turned, int32_t walls)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> thin(0.5f, 1.5f), wide(2.0f, kRoomHalf * 0.6f), place(-kRoomHalf, kRoomHalf);
    std::uniform_int_distribution<int32_t> axis(0, 2);
    Scene scene;
    const Vec3 worldAxes[3] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
    const float roomHalf[3] = {kRoomHalf, kRoomHalf, kRoomHalf};
    for (int32_t k = 0; k < 3; ++k)
        for (float s : {1.0f, -1.0f})
            scene.polys.push_back(BoxFace(Vec3(0, 0, 0), worldAxes, roomHalf, k, s, true));
    for (int32_t w = 0; w < walls; ++w) {
        SceneBox wall;
        wall.centre = Vec3(kRoomHalf * (2.0f * float(w + 1) / float(walls + 1) - 1.0f), 0.0f, 0.0f);
        for (int32_t k = 0; k < 3; ++k) {
            wall.axes[k] = worldAxes[k];
            wall.half[k] = k == 0 ? thin(random) : kRoomHalf - 1.0f;
        }
        scene.boxes.push_back(wall);
        for (int32_t k = 0; k < 3; ++k)
            for (float s : {1.0f, -1.0f})
                scene.polys.push_back(BoxFace(wall.centre, wall.axes, wall.half, k, s, false));
    }
    for (int32_t tries = 0; int32_t(scene.boxes.size()) < walls + boxCount && tries < 2000; ++tries) {
        SceneBox box;
        box.centre = Vec3(place(random), place(random), place(random));
        const int32_t thinAxis = axis(random);
        for (int32_t k = 0; k < 3; ++k)
            box.half[k] = k == thinAxis ? thin(random) : wide(random);
        if (turned) {
            box.axes[0] = RandomUnit(random);
            box.axes[1] = Geom::Cross(box.axes[0], RandomUnit(random));
            box.axes[1].Normalize();
            box.axes[2] = Geom::Cross(box.axes[0], box.axes[1]);
        } else {
            for (int32_t k = 0; k < 3; ++k)
                box.axes[k] = worldAxes[k];
        }
        bool apart = true;
        for (int32_t k = 0; k < 3; ++k)
            apart = apart && std::fabs(box.centre[k]) + Reach(box, worldAxes[k]) < kRoomHalf - 0.5f;
        for (const SceneBox& placed : scene.boxes)
            apart = apart && Apart(box, placed, 0.5f);
        if (!apart)
            continue;
        scene.boxes.push_back(box);
        for (int32_t k = 0; k < 3; ++k)
            for (float s : {1.0f, -1.0f})
                scene.polys.push_back(BoxFace(box.centre, box.axes, box.half, k, s, false));
    }
    return scene;
}

}  // namespace BspRandomRooms
