// The yardstick of the planar remeshing benchmark: the union of the same
// polygons in the same order (CGAL's Polygon_set_2::join over exact
// constructions), then a constrained Delaunay triangulation of each joined
// outline with its holes, keeping the triangles inside.
// Input (file named by argv[1]): one polygon per line, its point count, then
// x y per point. Output, one line: milliseconds, triangles, area.
#include <CGAL/Boolean_set_operations_2.h>
#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Polygon_set_2.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <list>
#include <vector>

using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
using Point = Kernel::Point_2;
using Polygon = CGAL::Polygon_2<Kernel>;
using PolygonWithHoles = CGAL::Polygon_with_holes_2<Kernel>;
using PolygonSet = CGAL::Polygon_set_2<Kernel>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, CGAL::Default, CGAL::Exact_predicates_tag>;

void InsertBoundary(Cdt& cdt, const Polygon& boundary)
{
    for (auto e = boundary.edges_begin(); e != boundary.edges_end(); ++e)
        cdt.insert_constraint(e->source(), e->target());
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::ifstream in(argv[1]);
    std::vector<Polygon> polygons;
    int count = 0;
    while (in >> count) {
        Polygon polygon;
        for (int i = 0; i < count; ++i) {
            double x = 0.0, y = 0.0;
            in >> x >> y;
            polygon.push_back(Point(x, y));
        }
        if (polygon.is_clockwise_oriented())
            polygon.reverse_orientation();
        polygons.push_back(polygon);
    }
    const auto start = std::chrono::steady_clock::now();
    PolygonSet set;
    for (const Polygon& polygon : polygons)
        set.join(polygon);
    std::list<PolygonWithHoles> pieces;
    set.polygons_with_holes(std::back_inserter(pieces));
    long triangles = 0;
    double area = 0.0;
    for (const PolygonWithHoles& piece : pieces) {
        Cdt cdt;
        InsertBoundary(cdt, piece.outer_boundary());
        for (auto hole = piece.holes_begin(); hole != piece.holes_end(); ++hole)
            InsertBoundary(cdt, *hole);
        for (auto face = cdt.finite_faces_begin(); face != cdt.finite_faces_end(); ++face) {
            const Point centre = CGAL::centroid(face->vertex(0)->point(), face->vertex(1)->point(),
                                                face->vertex(2)->point());
            if (CGAL::oriented_side(centre, piece) != CGAL::ON_POSITIVE_SIDE)
                continue;
            ++triangles;
            area += CGAL::to_double(CGAL::area(face->vertex(0)->point(), face->vertex(1)->point(),
                                               face->vertex(2)->point()));
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f %ld %.6f\n", ms, triangles, area);
    return 0;
}
