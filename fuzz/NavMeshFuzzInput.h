#pragma once
// The input of the navigation-mesh fuzz targets: the nine floats of the hull
// settings (which an editor map file brings in its "*meta" package), an area
// box of six floats, then triangles of nine floats and a flag byte, at most
// kNavFuzzMaxTriangles. Missing bytes read as zero.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/editor/NavMeshBuilder.h"

inline constexpr int32_t kNavFuzzMaxTriangles = 16;
inline constexpr int64_t kNavFuzzGridCells = 1024;   // the builder's cell limit: small grids

class NavFuzzBytes {
public:
    NavFuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t Left() const { return size_ - at_; }
    float Float()
    {
        float v = 0.0f;
        if (Left() >= sizeof v) {
            memcpy(&v, data_ + at_, sizeof v);
            at_ += sizeof v;
        }
        return v;
    }
    uint8_t Byte() { return Left() > 0 ? data_[at_++] : 0; }
    Geom::Vec3 Vec3()
    {
        const float x = Float(), y = Float();
        return Geom::Vec3(x, y, Float());
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The hull settings, and the area box and triangles added to the builder,
// whose grid is kept small.
inline Engine::MapInfo::NavAgentHull ReadNavFuzzInput(const uint8_t* data, size_t size, NavMeshBuilder& b)
{
    constexpr size_t kTriangleBytes = 9 * sizeof(float) + 1;
    NavFuzzBytes bytes(data, size);
    Engine::MapInfo::NavAgentHull hull;
    float* fields = &hull.voxelSize;
    for (int32_t i = 0; i < 9; ++i)
        fields[i] = bytes.Float();
    b.gridCellLimit = kNavFuzzGridCells;
    const Geom::Vec3 boxMin = bytes.Vec3();
    b.AddArea(Geom::Box3(boxMin, bytes.Vec3()));
    while (bytes.Left() >= kTriangleBytes && b.inputTriangles.count < kNavFuzzMaxTriangles) {
        NavInputTriangle t;
        t.cornerA = bytes.Vec3();
        t.cornerB = bytes.Vec3();
        t.cornerC = bytes.Vec3();
        t.unwalkable = bytes.Byte() & 1;
        b.AddTriangle(t);
    }
    return hull;
}
