// Filling the scene: welded positions, normals and uvs, materials by name,
// triangles and the edges between them.
#include <bit>

#include "core/system/Log.h"
#include "engine/lightmap/LightmapColor.h"
#include "engine/lightmap/LightmapPlaneNormal.h"
#include "engine/lightmap/Lightmapper.h"

// A closed mesh of n triangles has about n / 2 corners and 3n / 2 edges; the
// normals add a plane normal per triangle. The tables and value arrays grow
// past these.
void Lightmapper::ReserveTriangles(int32_t n)
{
    if (n <= 0 || !triangles.Reserve(n))
        return;                                     // the tables grow as they fill
    positionTable.Reserve(n / 2);
    normalTable.Reserve(n + n / 2);
    uvTable.Reserve(n / 2);
    positions.Reserve(n / 2);
    normals.Reserve(n + n / 2);
    uvs.Reserve(n / 2);
    edgeChains.Reserve(n / 2, n + n / 2);
}

int32_t Lightmapper::WeldPosition(const Geom::Vec3& p) { return WeldLightmapValue(positionTable, positions, p); }

int32_t Lightmapper::WeldNormal(const Geom::Vec3& n) { return WeldLightmapValue(normalTable, normals, n); }

int32_t Lightmapper::WeldUv(const Geom::Vec2& uv) { return WeldLightmapValue(uvTable, uvs, uv); }

int32_t Lightmapper::FindOrAddMaterial(const String& name, int32_t materialFlags)
{
    auto entry = materialMap.FindOrAdd(name);
    if (entry.Index() == materials.count) {
        LightmapMaterial material;
        material.name = name;
        material.flags = materialFlags & kLightmapMaterialFlags;
        entry.Value() = materials.Add(std::move(material));
    }
    lastMaterialName_ = name;
    lastMaterial_ = entry.Value();
    return lastMaterial_;
}

int32_t Lightmapper::AddTriangle(const LightmapInputTriangle& input)
{
    const int32_t material = AddMaterial(input.material, input.flags);
    Geom::Vec3 normal;
    const bool planar = LightmapPlaneNormal(input.positions, normal);

    // A corner kept from recent triangles needs no look-up. The slots where
    // the others' look-ups and the plane normal's begin are read back to back
    // before any of them is made, so that their cache misses (a new value's
    // slot seldom is in the cache) overlap rather than follow one another.
    int32_t positionIndexes[3], normalIndexes[3], uvIndexes[3];
    uint32_t welded = 0;                                // bit k: corner k is not kept
    LightmapVec3Table::Probe positionProbes[3], normalProbes[3];
    LightmapVec2Table::Probe uvProbes[3];
    for (int32_t k = 0; k < 3; ++k) {
        if (const int32_t* kept = recentCorners_.Find(input.positions[k], input.normals[k], input.uvs[k])) {
            positionIndexes[k] = kept[0];
            normalIndexes[k] = kept[1];
            uvIndexes[k] = kept[2];
        } else {
            welded |= 1u << k;
            positionProbes[k] = LightmapWeldProbeOf(input.positions[k]);
            normalProbes[k] = LightmapWeldProbeOf(input.normals[k]);
            uvProbes[k] = LightmapWeldProbeOf(input.uvs[k]);
        }
    }
    const LightmapVec3Table::Probe planeProbe = LightmapWeldProbeOf(normal);
    normalTable.Touch(planeProbe);
    for (uint32_t rest = welded; rest != 0; rest &= rest - 1) {
        const int32_t k = std::countr_zero(rest);
        positionTable.Touch(positionProbes[k]);
        normalTable.Touch(normalProbes[k]);
        uvTable.Touch(uvProbes[k]);
    }
    for (uint32_t rest = welded; rest != 0; rest &= rest - 1) {
        const int32_t k = std::countr_zero(rest);
        const int32_t indexes[3] = {
            WeldProbedLightmapValue(positionTable, positions, input.positions[k], positionProbes[k]),
            WeldProbedLightmapValue(normalTable, normals, input.normals[k], normalProbes[k]),
            WeldProbedLightmapValue(uvTable, uvs, input.uvs[k], uvProbes[k])};
        recentCorners_.Remember(input.positions[k], input.normals[k], input.uvs[k], indexes);
        positionIndexes[k] = indexes[0];
        normalIndexes[k] = indexes[1];
        uvIndexes[k] = indexes[2];
    }

    if (!planar) {
        LogLine::Print("AddTriangle: ignoring degenerate triangle!");
        return -1;
    }

    // Filled in place, sparing a copy of the large record; the slot is
    // usually there already (ReserveTriangles).
    const int32_t index = triangles.count;
    if (index < triangles.SlotCount())
        triangles.count = index + 1;
    else if (!triangles.SetCount(index + 1))
        return -1;
    LightmapTriangle& triangle = triangles.items[index];
    for (int32_t k = 0; k < 3; ++k) {
        triangle.positions[k] = positionIndexes[k];
        triangle.normals[k] = normalIndexes[k];
        triangle.uvs[k] = uvIndexes[k];
        triangle.layoutCoords[k] = -1;
        triangle.neighbours[k] = -1;
        triangle.lightmapCoords[k] = Geom::Vec2(0, 0);
        triangle.tangents[k] = Geom::Vec4(0, 0, 0, 0);
        triangle.edgeFlags[k] = input.edgeFlags[k];
    }
    // Edge k joins corners k and k + 1 (mod 3).
    static constexpr int32_t kNextCorner[3] = {1, 2, 0};
    for (int32_t k = 0; k < 3; ++k)
        triangle.edges[k] =
            edgeChains.AddTriangle(edges, positionIndexes[k], positionIndexes[kNextCorner[k]], input.group, index);
    triangle.planeNormal = WeldProbedLightmapValue(normalTable, normals, normal, planeProbe);
    // The plane normal is finite and of unit length: its largest component
    // is not zero, so its sign bit alone says whether it is negative.
    const int32_t axis = DominantLightmapAxisOfNumbers(normal);
    triangle.chartKey = axis | (LightmapFloatBits((&normal.x)[axis]) >> 31 << 2) | (input.group << 3);
    triangle.group = input.group;
    triangle.id = input.id;
    triangle.page = -1;
    triangle.chart = -1;
    triangle.material = material;
    triangle.flags = input.flags & ~kLightmapLit;
    triangle.owner = -1;
    triangle.patchCell = -1;
    return index;
}

bool Lightmapper::SetMaterialImage(const String& name, const Bitmap& image)
{
    int32_t* index = materialMap.FindValue(name);
    if (!index)
        return false;
    Ref<BitMask> mask(new BitMask());
    if (!image.ToBitMask(*mask))
        return false;
    materials[*index].mask = mask;
    return true;
}

bool Lightmapper::SetMaterialColors(const String& name, const Geom::Vec3& emissive, const Geom::Vec3& reflectance,
                                    const Ref<Bitmap>* firstImages, const Ref<Bitmap>* secondImages)
{
    int32_t* index = materialMap.FindValue(name);
    if (!index)
        return false;
    LightmapMaterial& material = materials[*index];
    material.emissive = NormalizeColor(emissive, gamma);
    material.reflectance = NormalizeColor(reflectance, gamma);
    const Ref<Bitmap>* pairs[2] = {firstImages, secondImages};
    for (int32_t pair = 0; pair < 2; ++pair) {
        if (!pairs[pair])
            continue;
        material.images[pair][0] = pairs[pair][0];
        material.images[pair][1] = pairs[pair][1];
    }
    return true;
}

float Lightmapper::TriangleArea(int32_t index) const
{
    const LightmapTriangle& triangle = triangles[index];
    const Geom::Vec3& p0 = positions[triangle.positions[0]];
    return 0.5f * Cross(positions[triangle.positions[1]] - p0, positions[triangle.positions[2]] - p0).Length();
}
