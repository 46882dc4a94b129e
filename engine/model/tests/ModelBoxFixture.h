#pragma once
// A static box model for the lightmap and tree tests: six faces of four
// vertices each (face normals, uvs over each face), two triangles per face,
// one material and one submesh. Also small hand-made models of loose
// triangles, one material each.
#include <cstdint>
#include <initializer_list>

#include "engine/model/ModelFile.h"
#include "geom/Vec3.h"

namespace ModelBox {

inline ModelVertex Vertex(const Geom::Vec3& p, const Geom::Vec3& n, float u, float v)
{
    ModelVertex vertex;
    vertex.position[0] = p.x;
    vertex.position[1] = p.y;
    vertex.position[2] = p.z;
    vertex.uv[0] = u;
    vertex.uv[1] = v;
    const float normal[4] = {n.x, n.y, n.z, 0.0f};
    PackSnorm16x4(normal, vertex.normal);
    return vertex;
}

inline int32_t AddMaterial(ModelFile& model, const char* name, uint64_t flags)
{
    ModelMaterial material;
    material.name = String(name);
    material.flags = flags;
    return model.materials.Add(material);
}

// A submesh over the triangles from first to the end.
inline void CloseSubmesh(ModelFile& model, int32_t material, int32_t first)
{
    model.submeshes.Add(ModelSubmesh{uint32_t(material), uint32_t(first), uint32_t(model.triangles.count - first), -1});
}

// The box from -half to +half, faces wound outwards.
inline void Fill(ModelFile& model, float half = 1.0f, uint64_t materialFlags = 0)
{
    model.header.flags = kModelFlagStatic;
    const int32_t material = AddMaterial(model, "box", materialFlags);
    const Geom::Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Geom::Vec3& n : normals) {
        // Two axes u, v in the face with u x v = n.
        const Geom::Vec3 u = n.x != 0.0f ? Geom::Vec3(0, n.x, 0) : (n.y != 0.0f ? Geom::Vec3(0, 0, n.y) : Geom::Vec3(n.z, 0, 0));
        const Geom::Vec3 v = Cross(n, u);
        const uint32_t base = uint32_t(model.vertices.count);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners)
            model.vertices.Add(Vertex((n + u * c[0] + v * c[1]) * half, n, (c[0] + 1) * 0.5f, (c[1] + 1) * 0.5f));
        model.triangles.Add(ModelTriangle{{base, base + 1, base + 2}, uint32_t(material)});
        model.triangles.Add(ModelTriangle{{base, base + 2, base + 3}, uint32_t(material)});
    }
    CloseSubmesh(model, material, 0);
}

// Loose triangles (three positions each) of one material with the flags,
// appended as their own submesh.
inline void AddTriangles(ModelFile& model, const char* material, uint64_t flags,
                         std::initializer_list<Geom::Vec3> corners)
{
    const int32_t m = AddMaterial(model, material, flags);
    const int32_t first = model.triangles.count;
    const Geom::Vec3* p = corners.begin();
    for (size_t i = 0; i + 2 < corners.size(); i += 3) {
        const Geom::Vec3 n = Cross(p[i + 1] - p[i], p[i + 2] - p[i]).Normalized();
        const uint32_t base = uint32_t(model.vertices.count);
        for (int32_t k = 0; k < 3; ++k)
            model.vertices.Add(Vertex(p[i + k], n, float(k & 1), float(k >> 1)));
        model.triangles.Add(ModelTriangle{{base, base + 1, base + 2}, uint32_t(m)});
    }
    CloseSubmesh(model, m, first);
}

}  // namespace ModelBox
