// The yardstick of the CSG build benchmark: a general mesh boolean (CGAL's
// corefinement over exact constructions) applying the same boxes in the same
// order to a solid block, subtractions carving and additions filling.
// Input (file named by argv[1]): one box per line, "S" or "A" then min x y z
// and max x y z. Output, one line: milliseconds, faces, carved area, carved
// volume (the block's own faces and volume taken out).
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/triangulate_faces.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/generators.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

namespace PMP = CGAL::Polygon_mesh_processing;
using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using Point = Kernel::Point_3;
using Mesh = CGAL::Surface_mesh<Point>;

struct Box {
    char op;
    double lo[3];
    double hi[3];
};

Mesh BoxMesh(const double* lo, const double* hi)
{
    Mesh mesh;
    CGAL::make_hexahedron(Point(lo[0], lo[1], lo[2]), Point(hi[0], lo[1], lo[2]), Point(hi[0], hi[1], lo[2]),
                          Point(lo[0], hi[1], lo[2]), Point(lo[0], hi[1], hi[2]), Point(lo[0], lo[1], hi[2]),
                          Point(hi[0], lo[1], hi[2]), Point(hi[0], hi[1], hi[2]), mesh);
    PMP::triangulate_faces(mesh);
    return mesh;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::ifstream in(argv[1]);
    std::vector<Box> boxes;
    Box b;
    double block[2][3] = {{1e30, 1e30, 1e30}, {-1e30, -1e30, -1e30}};
    while (in >> b.op >> b.lo[0] >> b.lo[1] >> b.lo[2] >> b.hi[0] >> b.hi[1] >> b.hi[2]) {
        boxes.push_back(b);
        for (int a = 0; a < 3; ++a) {
            block[0][a] = std::min(block[0][a], b.lo[a] - 1.0);
            block[1][a] = std::max(block[1][a], b.hi[a] + 1.0);
        }
    }
    const auto start = std::chrono::steady_clock::now();
    Mesh solid = BoxMesh(block[0], block[1]);
    for (const Box& box : boxes) {
        Mesh cutter = BoxMesh(box.lo, box.hi);
        const bool ok = box.op == 'S' ? PMP::corefine_and_compute_difference(solid, cutter, solid)
                                      : PMP::corefine_and_compute_union(solid, cutter, solid);
        if (!ok)
            return 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double size[3] = {block[1][0] - block[0][0], block[1][1] - block[0][1], block[1][2] - block[0][2]};
    const double blockArea = 2.0 * (size[0] * size[1] + size[1] * size[2] + size[0] * size[2]);
    const double blockVolume = size[0] * size[1] * size[2];
    const double area = CGAL::to_double(PMP::area(solid)) - blockArea;
    const double volume = blockVolume - CGAL::to_double(PMP::volume(solid));
    std::printf("%.3f %d %.6f %.6f\n", ms, int(solid.number_of_faces()), area, volume);
    return 0;
}
