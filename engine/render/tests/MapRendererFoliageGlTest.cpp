// The foliage pass on the headless host: a camera looking straight down on
// the floor of "room", whose material bears the yellow plant cube every 12
// units, sees a cube at every point of the sample pattern inside the floor
// triangles, found here by brute force from the samples file itself, and
// the floor's grey wherever its view ray passes more than 3 units from
// every plant.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/system/CVarTable.h"
#include "engine/render/tests/FoliageSceneSupport.h"
#include "engine/resources/map/MapFile.h"

namespace FoliageGlTesting {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kYellow = 0xffffff00u;            // the plant type's color0 (1, 1, 0)
constexpr uint32_t kGrey = 0xff808080u;
constexpr double kFloorDistance = 12.0;              // the floor material's plant spacing
constexpr double kClearOfPlants = 3.0;
constexpr double kEdgeMargin = 1e-3;                 // nearer an edge a point may fall either way
constexpr int32_t kBorderPixels = 3;

// The camera: straight down from 64 over the floor, 60 degrees across.
const Geom::Vec3 kEye(20.0f, -30.0f, 64.0f);
constexpr float kFov = 60.0f;

struct Point {
    double x, y;
};

struct FloorPoints {
    std::vector<Point> inside;                       // clear of every edge
    std::vector<Point> nearEdges;                    // plants or not
};

// "Foliage/samples.bin" as stored: spacing, count, then the points.
bool ReadSamples(const std::string& bytes, float& spacing, std::vector<Point>& samples)
{
    uint32_t count = 0;
    if (bytes.size() < 8)
        return false;
    std::memcpy(&spacing, bytes.data(), 4);
    std::memcpy(&count, bytes.data() + 4, 4);
    if (bytes.size() != 8 + size_t(count) * 8)
        return false;
    for (uint32_t k = 0; k < count; ++k) {
        float xy[2];
        std::memcpy(xy, bytes.data() + 8 + k * 8, 8);
        samples.push_back({xy[0], xy[1]});
    }
    return true;
}

// The signed distance of q from the line a-b, positive on the left.
double EdgeSide(const Point& q, const Geom::Vec3& a, const Geom::Vec3& b)
{
    const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
    return (ex * (q.y - a.y) - ey * (q.x - a.x)) / std::sqrt(ex * ex + ey * ey);
}

// Every tiled copy of every sample against every floor triangle, in the
// generator's float arithmetic for the points and double for the inside test.
FloorPoints PatternPointsOnTheFloor(const MapFile& map, const std::vector<Point>& samples, float spacing)
{
    const float tile = float(kFloorDistance) / spacing;
    FloorPoints points;
    for (const MapTriangle& triangle : map.triangles) {
        if (!(map.strings[map.polys[triangle.poly].materialIndex] == "fixture/grey"))
            continue;
        Geom::Vec3 p[3];
        Geom::Box3 bounds;
        for (int32_t k = 0; k < 3; ++k) {
            p[k] = map.positions[map.packedVertices[triangle.vertices[k]].position];
            bounds.AddPoint(p[k]);
        }
        const double orientation = EdgeSide({p[2].x, p[2].y}, p[0], p[1]) > 0.0 ? 1.0 : -1.0;
        for (int32_t i = int32_t(std::floor(bounds.minv.y / tile)) - 1; i <= int32_t(bounds.maxv.y / tile) + 1; ++i)
            for (int32_t j = int32_t(std::floor(bounds.minv.x / tile)) - 1; j <= int32_t(bounds.maxv.x / tile) + 1; ++j)
                for (const Point& s : samples) {
                    const Point q{(float(s.x) + float(j)) * tile, (float(s.y) + float(i)) * tile};
                    double nearest = 1e30;
                    for (int32_t k = 0; k < 3; ++k)
                        nearest = std::min(nearest, EdgeSide(q, p[k], p[(k + 1) % 3]) * orientation);
                    if (nearest > kEdgeMargin)
                        points.inside.push_back(q);
                    else if (nearest > -kEdgeMargin)
                        points.nearEdges.push_back(q);
                }
    }
    return points;
}

// The host camera looking straight down (pitch -90): forward -z, screen up
// +x, screen right -y; fov across the width.
struct DownCamera {
    int32_t width, height;
    double scale;                                    // 1 / tan(fov / 2)

    // The pixel a point falls on; false off the image or within the border.
    bool Project(double x, double y, double z, int32_t& column, int32_t& row) const
    {
        const double depth = kEye.z - z;
        const double ndcX = -(y - kEye.y) / depth * scale;
        const double ndcY = (x - kEye.x) / depth * scale * double(width) / double(height);
        column = int32_t(std::floor((ndcX + 1.0) * 0.5 * width));
        row = int32_t(std::floor((1.0 - ndcY) * 0.5 * height));
        return column >= kBorderPixels && column < width - kBorderPixels && row >= kBorderPixels &&
               row < height - kBorderPixels;
    }
    // Where the ray through the pixel's centre crosses the height z.
    Point AtHeight(int32_t column, int32_t row, double z) const
    {
        const double ndcX = (column + 0.5) / width * 2.0 - 1.0;
        const double ndcY = 1.0 - (row + 0.5) / height * 2.0;
        const double depth = kEye.z - z;
        return {kEye.x + ndcY * depth / scale * double(height) / double(width), kEye.y - ndcX * depth / scale};
    }
};

bool ClearOf(const Point& at, const FloorPoints& plants)
{
    for (const std::vector<Point>* list : {&plants.inside, &plants.nearEdges})
        for (const Point& plant : *list)
            if (std::hypot(at.x - plant.x, at.y - plant.y) <= kClearOfPlants)
                return false;
    return true;
}

class MapRendererFoliageGlTest : public FoliageSceneTest {};

TEST_F(MapRendererFoliageGlTest, ACameraLookingDownSeesACubeAtEveryPatternPointAndTheFloorBetween)
{
    settings.width = 96;
    settings.height = 72;
    if (!StartWithFoliage())
        return;
    ASSERT_TRUE(LoadFixtureMap("room"));
    CVars::r_foliage_range.value = 100000.0f;
    HostCamera camera;
    camera.eye = kEye;
    camera.pitch = -90.0f;
    camera.fov = kFov;
    host->RunFrame(camera, 1.0f / 60.0f);
    const Bitmap pixels = host->ReadPixels(0);
    ASSERT_FALSE(pixels.IsEmpty());
    EXPECT_EQ(host->TakeGlErrors().count, 0);

    float spacing = 0.0f;
    std::vector<Point> samples;
    ASSERT_TRUE(ReadSamples(folder.Read(ContentDirectory::RendererContent() + "/Foliage/samples.bin"), spacing, samples));
    const FloorPoints plants = PatternPointsOnTheFloor(host->GetRuntime()->mapFile, samples, spacing);
    const DownCamera view{settings.width, settings.height, 1.0 / std::tan(kFov * 0.5 * kPi / 180.0)};

    int32_t cubesSeen = 0;
    for (const Point& plant : plants.inside) {
        int32_t column = 0, row = 0;
        if (!view.Project(plant.x, plant.y, kPlantHalf, column, row))
            continue;
        ++cubesSeen;
        EXPECT_EQ(pixels.Row(row)[column], kYellow)
            << "the cube at (" << plant.x << ", " << plant.y << ") on pixel (" << column << ", " << row << ")";
    }
    EXPECT_GE(cubesSeen, 10) << "the view holds plants";

    int32_t floorSeen = 0;
    for (int32_t row = 0; row < settings.height; ++row)
        for (int32_t column = 0; column < settings.width; ++column) {
            // The ray from the cube tops' height down to the floor stays clear of every cube.
            if (!ClearOf(view.AtHeight(column, row, 0.0), plants) ||
                !ClearOf(view.AtHeight(column, row, kPlantHalf), plants))
                continue;
            ++floorSeen;
            EXPECT_EQ(pixels.Row(row)[column], kGrey) << "the floor on pixel (" << column << ", " << row << ")";
        }
    EXPECT_GE(floorSeen, settings.width * settings.height / 4) << "the floor shows between the plants";
    EXPECT_GT(host->GetRuntime()->renderer.frameStats.words[RenderFrameStats::kVisiblePlants], 0u);
}

}  // namespace FoliageGlTesting
