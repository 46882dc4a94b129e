// The yardstick of the clip manifold benchmark: CGAL's clip of closed meshes
// by a plane (clip_volume, so each kept part is closed again), one box mesh
// at a time. Input (file named by argv[1]): the plane "a b c d" (kept:
// a x + b y + c z + d <= 0) on the first line, then one box per line, min
// x y z and max x y z. Output, one line: milliseconds and the kept volume.
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/clip.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/triangulate_faces.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/generators.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

namespace PMP = CGAL::Polygon_mesh_processing;
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_3;
using Mesh = CGAL::Surface_mesh<Point>;

struct ClipBox {
    double lo[3];
    double hi[3];
};

Mesh ClipBoxMesh(const ClipBox& b)
{
    Mesh mesh;
    CGAL::make_hexahedron(Point(b.lo[0], b.lo[1], b.lo[2]), Point(b.hi[0], b.lo[1], b.lo[2]),
                          Point(b.hi[0], b.hi[1], b.lo[2]), Point(b.lo[0], b.hi[1], b.lo[2]),
                          Point(b.lo[0], b.hi[1], b.hi[2]), Point(b.lo[0], b.lo[1], b.hi[2]),
                          Point(b.hi[0], b.lo[1], b.hi[2]), Point(b.hi[0], b.hi[1], b.hi[2]), mesh);
    PMP::triangulate_faces(mesh);
    return mesh;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::ifstream in(argv[1]);
    double plane[4];
    if (!(in >> plane[0] >> plane[1] >> plane[2] >> plane[3]))
        return 2;
    std::vector<Mesh> meshes;
    ClipBox b;
    while (in >> b.lo[0] >> b.lo[1] >> b.lo[2] >> b.hi[0] >> b.hi[1] >> b.hi[2])
        meshes.push_back(ClipBoxMesh(b));
    const Kernel::Plane_3 cut(plane[0], plane[1], plane[2], plane[3]);
    const auto start = std::chrono::steady_clock::now();
    for (Mesh& mesh : meshes)
        if (!PMP::clip(mesh, cut, CGAL::parameters::clip_volume(true)))
            return 1;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    double volume = 0.0;
    for (const Mesh& mesh : meshes)
        if (!mesh.is_empty())
            volume += CGAL::to_double(PMP::volume(mesh));
    std::printf("%.3f %.6f\n", ms, volume);
    return 0;
}
