// ObjReader's post-processing: the key sort, the weld and the normals.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/containers/Hash.h"
#include "core/containers/HashMap.h"
#include "core/containers/Sort.h"
#include "engine/resources/import/ObjReader.h"
#include "geom/DVec3.h"

const float ObjReader::kSmoothingCosine = float(std::cos(double(float(std::numbers::pi / 8))));

namespace {

// Vec3::operator== and the geometry hash, spelled out per component: clang
// finds the vector base's operator ambiguous against its C++20 reversed form.
struct ObjExactValueHasher {
    static uint32_t Hash(const Geom::Vec3& v) { return v.Hash(); }
    static uint32_t Hash(const Geom::Vec2& v) { return v.Hash(); }
    static bool Equal(const Geom::Vec3& a, const Geom::Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
    static bool Equal(const Geom::Vec2& a, const Geom::Vec2& b) { return a.x == b.x && a.y == b.y; }
};

// A corner's smooth normal depends only on its position and the face normal
// of its triangle: many triangles around one position with one face normal
// (a face that repeats its corners, a fan of degenerate triangles) are
// summed once, not once each, which would cost the square of their number.
// Positions with few triangles around them are summed each time, as that
// costs less than remembering their sums.
constexpr int32_t kObjRememberedSumsFrom = 64;  // triangle corners around a position

struct ObjSmoothingKey {
    int32_t position;
    Geom::Vec3 faceNormal;
};

struct ObjSmoothingKeyHasher {
    static uint32_t Hash(const ObjSmoothingKey& key)
    {
        return HashCombine(uint32_t(key.position), ObjExactValueHasher::Hash(key.faceNormal));
    }
    static bool Equal(const ObjSmoothingKey& a, const ObjSmoothingKey& b)
    {
        return a.position == b.position && ObjExactValueHasher::Equal(a.faceNormal, b.faceNormal);
    }
};

// Where one welded array's indices sit in the triangles and polygon corners.
struct ObjWeldSlot {
    int32_t (ObjReader::FaceRecord::*face)[3];
    int32_t ObjReader::Corner::*corner;
};

// Keeps the first of each exact value (-0 equal to +0, NaN never equal) in
// first-seen order; remap gets every old index's new one.
template <typename V>
void WeldObjValues(Array<V>& values, Array<int32_t>& remap)
{
    HashMap<V, int32_t, ObjExactValueHasher> firstSeen;
    firstSeen.Reserve(values.count);
    Array<V> kept;
    remap.SetCount(values.count);
    for (int32_t i = 0; i < values.count; ++i) {
        const int32_t before = firstSeen.Count();
        auto entry = firstSeen.FindOrAdd(values[i]);
        if (firstSeen.Count() != before)
            entry.Value() = kept.Add(values[i]);
        remap[i] = entry.Value();
    }
    values.Swap(kept);
}

void RemapObjIndices(Array<ObjReader::FaceRecord>& triangles, Array<ObjReader::PolygonRecord>& polygons,
                     const ObjWeldSlot& slot, const Array<int32_t>& remap)
{
    for (ObjReader::FaceRecord& triangle : triangles)
        for (int32_t& index : triangle.*slot.face)
            if (index >= 0)
                index = remap[index];
    for (ObjReader::PolygonRecord& polygon : polygons)
        for (ObjReader::Corner& corner : polygon.corners)
            if (corner.*slot.corner >= 0)
                corner.*slot.corner = remap[corner.*slot.corner];
}

// The unit normal of the triangle p0 p1 p2, zero when its area is. The float
// cross product is the normal; where it overflows (huge or infinite
// coordinates) it is taken again in double, and a normal that still has no
// length and direction is zero, never NaN.
Geom::Vec3 ObjFaceNormal(const Geom::Vec3& p0, const Geom::Vec3& p1, const Geom::Vec3& p2)
{
    Geom::Vec3 n = Cross(p1 - p0, p2 - p0);
    const float length = n.Length();
    if (std::isfinite(length))
        return length != 0.0f ? n / length : n;
    const Geom::DVec3 d0 = Geom::DVec3::FromVec3(p0);
    Geom::DVec3 wide = Cross(Geom::DVec3::FromVec3(p1) - d0, Geom::DVec3::FromVec3(p2) - d0);
    const double wideLength = wide.Length();
    if (!std::isfinite(wideLength) || wideLength == 0.0)
        return Geom::Vec3(0.0f, 0.0f, 0.0f);
    wide /= wideLength;
    return Geom::Vec3(float(wide.x), float(wide.y), float(wide.z));
}

}  // namespace

void ObjReader::SortFaces()
{
    StableSort(triangles.items, triangles.count, [](const FaceRecord& a, const FaceRecord& b) { return a.key < b.key; });
}

void ObjReader::Weld()
{
    Array<int32_t> remap;
    WeldObjValues(positions, remap);
    RemapObjIndices(triangles, polygons, ObjWeldSlot{&FaceRecord::v, &Corner::v}, remap);
    WeldObjValues(normals, remap);
    RemapObjIndices(triangles, polygons, ObjWeldSlot{&FaceRecord::vn, &Corner::vn}, remap);
    WeldObjValues(texcoords, remap);
    RemapObjIndices(triangles, polygons, ObjWeldSlot{&FaceRecord::vt, &Corner::vt}, remap);
}

void ObjReader::BuildNormals(bool force)
{
    // Texture coordinates: one (0, 0) for every corner without one, added
    // after the weld so that it is never merged with a read one.
    int32_t zeroTexcoord = -1;
    bool complete = true;
    for (FaceRecord& triangle : triangles) {
        for (int32_t k = 0; k < 3; ++k) {
            if (triangle.vt[k] < 0) {
                if (zeroTexcoord < 0)
                    zeroTexcoord = texcoords.Add(Geom::Vec2(0.0f, 0.0f));
                triangle.vt[k] = zeroTexcoord;
            }
            complete = complete && triangle.vn[k] >= 0;
        }
    }
    normalsComplete = complete;
    if (force) {
        normals.Clear();
        for (FaceRecord& triangle : triangles)
            triangle.vn[0] = triangle.vn[1] = triangle.vn[2] = -1;
        // The read normals are gone: a polygon corner naming one would
        // otherwise point at a rebuilt normal, or past the end.
        for (PolygonRecord& polygon : polygons)
            for (Corner& corner : polygon.corners)
                corner.vn = -1;
    } else if (complete) {
        return;
    }

    Array<Geom::Vec3> faceNormals;
    faceNormals.SetCount(triangles.count);
    for (int32_t i = 0; i < triangles.count; ++i) {
        const int32_t* v = triangles[i].v;
        faceNormals[i] = ObjFaceNormal(positions[v[0]], positions[v[1]], positions[v[2]]);
    }

    // The triangles around each position, in triangle order, once per corner
    // that uses it: first[p] .. first[p + 1] in around.
    Array<int32_t> first;
    first.Resize(positions.count + 1);
    for (const FaceRecord& triangle : triangles)
        for (int32_t p : triangle.v)
            ++first[p + 1];
    for (int32_t p = 0; p < positions.count; ++p)
        first[p + 1] += first[p];
    Array<int32_t> around;
    around.SetCount(triangles.count * 3);
    {
        Array<int32_t> fill;
        fill.Assign(first);
        for (int32_t i = 0; i < triangles.count; ++i)
            for (int32_t p : triangles[i].v)
                around[fill[p]++] = i;
    }

    HashMap<Geom::Vec3, int32_t, ObjExactValueHasher> normalIndex;
    normalIndex.Reserve(normals.count);
    for (int32_t i = 0; i < normals.count; ++i) {
        const int32_t before = normalIndex.Count();
        auto entry = normalIndex.FindOrAdd(normals[i]);
        if (normalIndex.Count() != before)
            entry.Value() = i;
    }

    HashMap<ObjSmoothingKey, int32_t, ObjSmoothingKeyHasher> smoothed;
    for (int32_t i = 0; i < triangles.count; ++i) {
        FaceRecord& triangle = triangles[i];
        const Geom::Vec3& own = faceNormals[i];
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t p = triangle.v[k];
            const bool remembered = first[p + 1] - first[p] >= kObjRememberedSumsFrom;
            const ObjSmoothingKey key{p, own};
            if (const int32_t* known = remembered ? smoothed.FindValue(key) : nullptr) {
                triangle.vn[k] = *known;
                continue;
            }
            Geom::Vec3 sum(0.0f, 0.0f, 0.0f);
            int32_t summed = 0;
            for (int32_t j = first[p]; j < first[p + 1]; ++j) {
                const Geom::Vec3& other = faceNormals[around[j]];
                if (Dot(other, own) >= kSmoothingCosine) {
                    sum += other;
                    ++summed;
                }
            }
            // A face without area agrees with nothing, not even itself: its
            // corners get the zero normal rather than 0 / 0.
            Geom::Vec3 normal(0.0f, 0.0f, 0.0f);
            if (summed > 0) {
                normal = sum / float(summed);
                normal.Normalize();
            }
            const int32_t before = normalIndex.Count();
            auto entry = normalIndex.FindOrAdd(normal);
            if (normalIndex.Count() != before)
                entry.Value() = normals.Add(normal);
            triangle.vn[k] = entry.Value();
            if (remembered) {
                if (auto known = smoothed.FindOrAdd(key))
                    known.Value() = entry.Value();
            }
        }
    }
}
