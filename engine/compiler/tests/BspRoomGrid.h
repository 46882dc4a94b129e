#pragma once
// Generated maps for the portal and visibility tests and benchmarks: a grid
// of box rooms, neighbours joined by doorway tunnels through the walls
// between them, as BSP input (normals facing the empty space). Some tunnels
// carry a zone-portal polygon across their middle.
#include <cstdint>
#include <vector>

#include "engine/compiler/BspOrders.h"
#include "geom/Box3.h"
#include "geom/Polygon3.h"

namespace BspRoomGrid {

struct Spec {
    int32_t columns = 2;                // rooms along x
    int32_t rows = 2;                   // rooms along y
    float room = 8.0f;                  // side of a room
    float wall = 1.0f;                  // thickness of the walls, the tunnels' length
    float height = 6.0f;                // of a room
    float doorFrom = 3.0f;              // doorway span across the wall, from the room's corner
    float doorTo = 5.0f;
    float doorHeight = 4.0f;
    uint32_t doorSeed = 0;              // not 0: each doorway moved along its wall by a multiple of its width
    int32_t doorShifts = 3;             // with doorSeed: the shifts 0 .. doorShifts - 1, centred on doorFrom
    int32_t zonePortalEvery = 0;        // every k-th tunnel as made (room by room, row by row; east, then north); 0 none
    int32_t zoneWallEvery = 0;          // all tunnels east of every k-th column also; 0 none
    uint64_t zonePortalDamping = 0;     // 0..15
};

struct Grid {
    std::vector<Geom::Polygon3> polys;
    std::vector<Geom::Box3> rooms;      // empty boxes of the rooms
    std::vector<Geom::Box3> tunnels;    // empty boxes of the doorways
    double emptyVolume = 0.0;
    int32_t zonePortals = 0;
};

// An axis rectangle [lo, hi] flat on axis (lo[axis] == hi[axis]), facing
// +axis or -axis.
inline Geom::Polygon3 AxisRect(Geom::Vec3 lo, Geom::Vec3 hi, int32_t axis, float facing, uint64_t flags = 0)
{
    const int32_t u = (axis + 1) % 3, v = (axis + 2) % 3;
    const float us[4] = {lo[u], lo[u], hi[u], hi[u]}, vs[4] = {lo[v], hi[v], hi[v], lo[v]};
    Geom::Polygon3 poly;
    for (int32_t k = 0; k < 4; ++k) {
        Geom::Vec3 p = lo;
        p[u] = us[k];
        p[v] = vs[k];
        poly.points.Add(p);
    }
    poly.plane = poly.ComputePlane();
    if ((poly.plane.n[axis] > 0.0f) != (facing > 0.0f))
        poly.Flip();
    SetBspInputFlags(poly, flags);
    return poly;
}

// Where the doorway of the tunnel east (axis 0) or north (axis 1) of room
// (i, j) starts across its wall.
inline float DoorFrom(const Spec& s, int32_t i, int32_t j, int32_t axis)
{
    if (s.doorSeed == 0)
        return s.doorFrom;
    uint32_t h = s.doorSeed ^ uint32_t(i) * 0x9E3779B1u ^ uint32_t(j) * 0x85EBCA77u ^ uint32_t(axis) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    const int32_t shift = int32_t(h % uint32_t(s.doorShifts)) - s.doorShifts / 2;
    return s.doorFrom + float(shift) * (s.doorTo - s.doorFrom);
}

inline Grid Make(const Spec& s)
{
    Grid grid;
    const float pitch = s.room + s.wall;
    const float doorWidth = s.doorTo - s.doorFrom;
    auto addRect = [&](Geom::Vec3 lo, Geom::Vec3 hi, int32_t axis, float facing, uint64_t flags = 0) {
        grid.polys.push_back(AxisRect(lo, hi, axis, facing, flags));
    };
    // A wall of a room at coordinate at on axis (facing into the room),
    // spanning [lo, hi] on the tangent axis t, around a doorway starting
    // door after lo (none when door < 0).
    auto addWall = [&](int32_t axis, float at, float facing, int32_t t, float lo, float hi, float door) {
        auto rect = [&](float t0, float t1, float z0, float z1) {
            Geom::Vec3 a(0.0f, 0.0f, z0), b(0.0f, 0.0f, z1);
            a[axis] = b[axis] = at;
            a[t] = t0;
            b[t] = t1;
            addRect(a, b, axis, facing);
        };
        if (door < 0.0f) {
            rect(lo, hi, 0.0f, s.height);
            return;
        }
        rect(lo, lo + door, 0.0f, s.height);
        rect(lo + door + doorWidth, hi, 0.0f, s.height);
        rect(lo + door, lo + door + doorWidth, s.doorHeight, s.height);
    };
    int32_t tunnel = 0;
    auto addTunnel = [&](int32_t axis, float from, float base, float door, bool zoneWall) {
        const int32_t t = 1 - axis;   // across the doorway
        Geom::Vec3 lo(0.0f, 0.0f, 0.0f), hi(0.0f, 0.0f, s.doorHeight);
        lo[axis] = from;
        hi[axis] = from + s.wall;
        lo[t] = base + door;
        hi[t] = base + door + doorWidth;
        grid.tunnels.push_back(Geom::Box3(lo, hi));
        grid.emptyVolume += double(s.wall) * double(doorWidth) * double(s.doorHeight);
        addRect(lo, Geom::Vec3(hi.x, hi.y, 0.0f), 2, 1.0f);
        addRect(Geom::Vec3(lo.x, lo.y, s.doorHeight), hi, 2, -1.0f);
        Geom::Vec3 sideHi = hi;
        sideHi[t] = lo[t];
        addRect(lo, sideHi, t, 1.0f);
        Geom::Vec3 sideLo = lo;
        sideLo[t] = hi[t];
        addRect(sideLo, hi, t, -1.0f);
        const bool counted = s.zonePortalEvery > 0 && tunnel++ % s.zonePortalEvery == 0;
        if (counted || zoneWall) {
            Geom::Vec3 a = lo, b = hi;
            a[axis] = b[axis] = from + s.wall * 0.5f;
            addRect(a, b, axis, 1.0f, PF_PORTAL | s.zonePortalDamping << PF_PORTAL_DAMP_SHIFT);
            ++grid.zonePortals;
        }
    };
    for (int32_t j = 0; j < s.rows; ++j) {
        for (int32_t i = 0; i < s.columns; ++i) {
            const Geom::Vec3 lo(float(i) * pitch, float(j) * pitch, 0.0f);
            const Geom::Vec3 hi(lo.x + s.room, lo.y + s.room, s.height);
            grid.rooms.push_back(Geom::Box3(lo, hi));
            grid.emptyVolume += double(s.room) * double(s.room) * double(s.height);
            addRect(lo, Geom::Vec3(hi.x, hi.y, 0.0f), 2, 1.0f);
            addRect(Geom::Vec3(lo.x, lo.y, s.height), hi, 2, -1.0f);
            addWall(0, lo.x, 1.0f, 1, lo.y, hi.y, i > 0 ? DoorFrom(s, i - 1, j, 0) : -1.0f);
            addWall(0, hi.x, -1.0f, 1, lo.y, hi.y, i + 1 < s.columns ? DoorFrom(s, i, j, 0) : -1.0f);
            addWall(1, lo.y, 1.0f, 0, lo.x, hi.x, j > 0 ? DoorFrom(s, i, j - 1, 1) : -1.0f);
            addWall(1, hi.y, -1.0f, 0, lo.x, hi.x, j + 1 < s.rows ? DoorFrom(s, i, j, 1) : -1.0f);
            if (i + 1 < s.columns)
                addTunnel(0, hi.x, lo.y, DoorFrom(s, i, j, 0), s.zoneWallEvery > 0 && (i + 1) % s.zoneWallEvery == 0);
            if (j + 1 < s.rows)
                addTunnel(1, hi.y, lo.x, DoorFrom(s, i, j, 1), false);
        }
    }
    return grid;
}

}  // namespace BspRoomGrid
