#pragma once
// Navigation meshes made in code for the navigation tests and benchmarks,
// stored and read back through MapNavMesh::Read, so that the box tree and
// the route data are the loader's.
#include <array>
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/resources/map/MapNavMesh.h"
#include "geom/Vec3.h"

// Triangles are given clockwise seen from above; equal positions share a
// vertex, and triangles meeting along an edge (its corners in opposite
// order) become neighbours.
class NavFixtureBuilder {
public:
    int32_t Vertex(const Geom::Vec3& position);
    int32_t AddTriangle(int32_t a, int32_t b, int32_t c);
    // Corners p00 (x, y), p10 (x + 1, y), p11, p01: two triangles.
    void AddQuad(const Geom::Vec3& p00, const Geom::Vec3& p10, const Geom::Vec3& p11, const Geom::Vec3& p01);
    void AddRun(int32_t first, int32_t count) { runs_.push_back({first, count}); }
    int32_t TriangleCount() const { return int32_t(triangles_.size()); }
    // Links the neighbours, then writes the mesh and reads it back into mesh.
    bool Finish(MapNavMesh& mesh, float agentRadius, float agentHeight) const;

private:
    std::vector<Geom::Vec3> vertices_;
    std::map<std::tuple<float, float, float>, int32_t> vertexIndex_;
    std::vector<std::array<int32_t, 3>> triangles_;
    std::vector<std::pair<int32_t, int32_t>> runs_;
};

// The grid of 60 x 60 unit squares (corners jittered up to 0.2, so that no
// two routes cost exactly the same), with two long walls, an L-shaped wall
// whose outer corner is lattice point (15, 40), an enclosed island
// of squares no route reaches, and three areas: runs of squares in rows 10,
// 30 and 45 that cross the free passages.
struct NavGridFixture {
    static constexpr int32_t kSize = 60;
    static constexpr float kAgentRadius = 0.5f;
    static constexpr float kAgentHeight = 2.0f;

    static bool IsHole(int32_t x, int32_t y);
    static bool IsIsland(int32_t x, int32_t y);  // the enclosed squares
    static Geom::Vec3 Corner(int32_t x, int32_t y);
    static bool Build(MapNavMesh& mesh);
};

// Two storeys: a ground floor, a ramp up along its side and an upper floor
// over the ground floor, joined only through the ramp.
struct NavRampFixture {
    static constexpr float kAgentRadius = 0.5f;
    static constexpr float kAgentHeight = 2.0f;
    static constexpr float kUpperHeight = 4.0f;
    static bool Build(MapNavMesh& mesh);
};

// The benchmark's terrain: 100 x 100 squares of rolling ground with
// scattered square obstacles, and a second floor over a quarter of it
// reached by a ramp: about 20,000 triangles.
struct NavTerrainFixture {
    static bool Build(MapNavMesh& mesh);
};
