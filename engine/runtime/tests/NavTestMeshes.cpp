/*
 * Builds the navigation meshes the tests run on: a walled grid with an enclosed island, two
 * storeys joined by a ramp, and a larger uneven terrain with a raised floor. Each Build lays quads
 * into a NavFixtureBuilder, which turns equal corners into one shared vertex; Finish then links
 * triangles that share an edge. Pieces therefore connect only where their corner coordinates match
 * exactly, and a gap in the height of a seam makes it a border. Finish passes the result through
 * Write and Read, so the caller's mesh holds data that went through the stored format.
 */
#include "engine/runtime/tests/NavTestMeshes.h"

#include <cmath>

#include "core/io/MemoryStream.h"

int32_t NavFixtureBuilder::Vertex(const Geom::Vec3& position)
{
    // emplace leaves an existing entry alone, so a known position returns its old index and the
    // size passed here is used only for a new one. Positions are compared exactly, without a
    // tolerance.
    auto [entry, added] = vertexIndex_.emplace(std::make_tuple(position.x, position.y, position.z),
                                               int32_t(vertices_.size()));
    if (added)
        vertices_.push_back(position);
    return entry->second;
}

int32_t NavFixtureBuilder::AddTriangle(int32_t a, int32_t b, int32_t c)
{
    triangles_.push_back({a, b, c});
    return int32_t(triangles_.size()) - 1;
}

// Splits the quad along p00-p11 into two triangles that are clockwise seen from above when the
// corners are given counter-clockwise, as the fixtures do. The diagonal runs in opposite
// directions in the two halves, which Finish needs to link them.
void NavFixtureBuilder::AddQuad(const Geom::Vec3& p00, const Geom::Vec3& p10, const Geom::Vec3& p11,
                                const Geom::Vec3& p01)
{
    const int32_t v00 = Vertex(p00), v10 = Vertex(p10), v11 = Vertex(p11), v01 = Vertex(p01);
    AddTriangle(v00, v01, v11);
    AddTriangle(v00, v11, v10);
}

bool NavFixtureBuilder::Finish(MapNavMesh& mesh, float agentRadius, float agentHeight) const
{
    MapNavMesh stored;
    stored.agentRadius = agentRadius;
    stored.agentHeight = agentHeight;
    stored.tileSize = 16;
    // Maps each directed edge to its triangle. With one winding throughout, a neighbour holds the
    // same edge reversed: the triangle across 4 -> 7 is the owner of 7 -> 4. If two triangles had
    // the same directed edge, the later one would replace the earlier.
    std::map<std::pair<int32_t, int32_t>, int32_t> edgeOwner;
    for (int32_t t = 0; t < int32_t(triangles_.size()); ++t)
        for (int32_t k = 0; k < 3; ++k)
            edgeOwner[{triangles_[t][k], triangles_[t][(k + 1) % 3]}] = t;
    for (const Geom::Vec3& v : vertices_) {
        stored.vertices.Add(v);
        stored.gridBounds.AddPoint(v);
    }
    for (const auto& corners : triangles_) {
        // Neighbour slot k belongs to the edge from corner k to the next corner. A slot left at -1
        // is a border.
        MapNavTriangle triangle{{corners[0], corners[1], corners[2]}, {-1, -1, -1}, 0, -1};
        for (int32_t k = 0; k < 3; ++k) {
            auto across = edgeOwner.find({corners[(k + 1) % 3], corners[k]});
            if (across != edgeOwner.end())
                triangle.neighbours[k] = across->second;
        }
        stored.triangles.Add(triangle);
    }
    for (const auto& [first, count] : runs_)
        stored.runs.Add(MapNavTriangleRun{first, count, 1.0f, 0});
    MemoryStream stream;
    if (!stored.Write(stream))
        return false;
    // Write leaves the stream at its end, so it has to be rewound before Read can find the data.
    stream.Rewind();
    return mesh.Read(stream);
}

namespace {

// A repeatable offset in [-0.2, 0.2] per lattice point and axis.
float NavJitter(int32_t x, int32_t y, uint32_t axis)
{
    // Unsigned arithmetic wraps, so every input gives a defined result, and the same one each
    // time. Squares that share a lattice point rely on that to get the same vertex.
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ axis * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // The low 16 bits are scaled to the range: 0 gives -0.2 and 65535 gives 0.2.
    return (float(h & 0xFFFF) / 65535.0f - 0.5f) * 0.4f;
}

}  // namespace

bool NavGridFixture::IsIsland(int32_t x, int32_t y)
{
    return x >= 51 && x <= 56 && y >= 51 && y <= 56;
}

// The ring is an 8 by 8 block less the 6 by 6 island inside it. Being one square wide on all
// sides, it cuts the island's 72 triangles off from the rest.
bool NavGridFixture::IsHole(int32_t x, int32_t y)
{
    const bool wallA = x == 20 && y >= 5 && y < 58;           // passages at y < 5 and y >= 58
    const bool wallB = x == 40 && y >= 2 && y < 55;           // passages at y < 2 and y >= 55
    const bool ring = x >= 50 && x <= 57 && y >= 50 && y <= 57 && !IsIsland(x, y);
    const bool lWall = (y == 40 && x >= 5 && x < 15) || (x == 14 && y >= 40 && y < 50);   // outer corner (15, 40)
    return wallA || wallB || ring || lWall;
}

Geom::Vec3 NavGridFixture::Corner(int32_t x, int32_t y)
{
    const bool border = x == 0 || y == 0 || x == kSize || y == kSize;
    if (border)
        return Geom::Vec3(float(x), float(y), 0.0f);
    return Geom::Vec3(float(x) + NavJitter(x, y, 0), float(y) + NavJitter(x, y, 1), 0.0f);
}

bool NavGridFixture::Build(MapNavMesh& mesh)
{
    NavFixtureBuilder builder;
    // Each area: squares [x0, x1) of one row, laid down as one run.
    struct AreaRow {
        int32_t y, x0, x1;
    };
    // The area rows go in before the other squares because a run is a first index and a count, so
    // its triangles must be consecutive. Two triangles per square give the runs (0, 40), (40, 38)
    // and (78, 38).
    constexpr AreaRow kAreaRows[] = {{10, 0, 20}, {30, 21, 40}, {45, 41, 60}};
    for (const AreaRow& row : kAreaRows) {
        const int32_t first = builder.TriangleCount();
        for (int32_t x = row.x0; x < row.x1; ++x)
            builder.AddQuad(Corner(x, row.y), Corner(x + 1, row.y), Corner(x + 1, row.y + 1), Corner(x, row.y + 1));
        builder.AddRun(first, builder.TriangleCount() - first);
    }
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) {
            // Has to match kAreaRows. A square laid twice would duplicate its directed edges and
            // upset the links made in Finish.
            const bool inArea = (y == 10 && x < 20) || (y == 30 && x >= 21 && x < 40) || (y == 45 && x >= 41);
            if (!IsHole(x, y) && !inArea)
                builder.AddQuad(Corner(x, y), Corner(x + 1, y), Corner(x + 1, y + 1), Corner(x, y + 1));
        }
    return builder.Finish(mesh, kAgentRadius, kAgentHeight);
}

bool NavRampFixture::Build(MapNavMesh& mesh)
{
    NavFixtureBuilder builder;
    auto square = [&](int32_t x, int32_t y, auto height) {
        builder.AddQuad(Geom::Vec3(float(x), float(y), height(x)), Geom::Vec3(float(x + 1), float(y), height(x + 1)),
                        Geom::Vec3(float(x + 1), float(y + 1), height(x + 1)),
                        Geom::Vec3(float(x), float(y + 1), height(x)));
    };
    auto ground = [](int32_t) { return 0.0f; };
    auto upper = [](int32_t) { return kUpperHeight; };
    // Rises from 0 at x = 10 to kUpperHeight at x = 20, half of it at x = 15. Both ends meet the
    // ground and the landing at equal heights, so those seams link.
    auto ramp = [](int32_t x) { return (float(x) - 10.0f) * kUpperHeight / 10.0f; };
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x)
            square(x, y, ground);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 10; x < 20; ++x)
            square(x, y, ramp);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 20; x < 22; ++x)
            square(x, y, upper);                 // the landing
    // This floor joins the landing along x = 20. Along y = 2 it runs beside the ramp at a
    // different height and touches it only at the corner (20, 2), so that side stays a border.
    for (int32_t y = 2; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x)
            square(x, y, upper);                 // over the ground floor
    return builder.Finish(mesh, kAgentRadius, kAgentHeight);
}

bool NavTerrainFixture::Build(MapNavMesh& mesh)
{
    constexpr int32_t kSize = 100;
    constexpr float kFloor = 20.0f;
    constexpr int32_t kFloorMin = 35, kFloorMax = 65;      // the floor's squares, both axes
    constexpr int32_t kRampEnd = 85, kRampWidth = 2;       // from x = kFloorMax down to x = kRampEnd
    NavFixtureBuilder builder;
    auto groundCorner = [](int32_t x, int32_t y) {
        const float z = 2.0f * std::sin(float(x) * 0.13f) * std::cos(float(y) * 0.11f);
        const bool border = x == 0 || y == 0 || x == kSize || y == kSize;
        if (border)
            return Geom::Vec3(float(x), float(y), z);
        return Geom::Vec3(float(x) + NavJitter(x, y, 0) * 0.5f, float(y) + NavJitter(x, y, 1) * 0.5f, z);
    };
    // The foot returns the ground's own corner, jitter and height included, and at x = 65 the
    // factor s is 0, which gives exactly kFloor. Both ends thus share vertices with what they
    // meet. Between them the height is linear: x = 75 lies halfway.
    auto rampCorner = [&](int32_t x, int32_t y) {
        if (x == kRampEnd)
            return groundCorner(x, y);
        const float s = float(x - kFloorMax) / float(kRampEnd - kFloorMax);
        return Geom::Vec3(float(x), float(y), kFloor + (groundCorner(kRampEnd, y).z - kFloor) * s);
    };
    // Ground squares below the ramp are left out. The last of them would own the same directed
    // edges at x = 85 as the ramp's foot, and only one of the two could be linked to the ground
    // beyond.
    auto underRamp = [&](int32_t x, int32_t y) {
        return x >= kFloorMax && x < kRampEnd && y >= kFloorMin && y < kFloorMin + kRampWidth;
    };
    // Cuts holes of 3 by 2 squares that repeat every 12 squares in x and every 9 in y; the first
    // covers x 5 to 7 and y 3 to 4.
    auto obstacle = [](int32_t x, int32_t y) {
        return x > 2 && y > 2 && (x % 12) >= 5 && (x % 12) < 8 && (y % 9) >= 3 && (y % 9) < 5;
    };
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x)
            if (!obstacle(x, y) && !underRamp(x, y))
                builder.AddQuad(groundCorner(x, y), groundCorner(x + 1, y), groundCorner(x + 1, y + 1),
                                groundCorner(x, y + 1));
    auto floorCorner = [](int32_t x, int32_t y) { return Geom::Vec3(float(x), float(y), kFloor); };
    // The ground beneath stays in place, at most 2 high against the floor's 20, so lookups there
    // must tell two levels apart. The ramp is the floor's only link to the ground.
    for (int32_t y = kFloorMin; y < kFloorMax; ++y)
        for (int32_t x = kFloorMin; x < kFloorMax; ++x)
            builder.AddQuad(floorCorner(x, y), floorCorner(x + 1, y), floorCorner(x + 1, y + 1), floorCorner(x, y + 1));
    for (int32_t y = kFloorMin; y < kFloorMin + kRampWidth; ++y)
        for (int32_t x = kFloorMax; x < kRampEnd; ++x)
            builder.AddQuad(rampCorner(x, y), rampCorner(x + 1, y), rampCorner(x + 1, y + 1), rampCorner(x, y + 1));
    return builder.Finish(mesh, 0.5f, 2.0f);
}
