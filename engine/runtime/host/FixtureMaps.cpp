/*
 * Describes small box-room maps in code by adding rooms, doorways and brushes to a
 * FixtureMapBuilder that the caller owns. Fixed layouts are chosen by name, while the grid is
 * generated from a seed. Doorways name rooms by the order in which they were added, so the rooms
 * come first. In the grid a single random generator first picks the links and then sizes each
 * hole, so changing the number or order of draws changes the map for a given seed. Write also
 * builds and saves, whereas the other functions leave that to the caller.
 */
#include "engine/runtime/host/FixtureMaps.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace FixtureMaps {

namespace {

const Geom::Box3 kFirstRoom(Geom::Vec3(-256, -256, 0), Geom::Vec3(256, 256, 256));

void DescribeRooms(FixtureMapBuilder& builder)
{
    FixtureFace faces[FixtureMapBuilder::kFaceCount];
    RoomFaces(faces);
    // Neighbouring rooms meet at exactly equal coordinates, such as x = 256 for rooms 0 and 1,
    // because the BSP split and the portal's facing compare these values without a tolerance.
    const Geom::Box3 boxes[4] = {kFirstRoom,
                                 Geom::Box3(Geom::Vec3(256, -256, 0), Geom::Vec3(768, 256, 256)),
                                 Geom::Box3(Geom::Vec3(768, -256, 0), Geom::Vec3(1280, 256, 256)),
                                 Geom::Box3(Geom::Vec3(768, 256, 0), Geom::Vec3(1280, 768, 256))};
    for (const Geom::Box3& box : boxes)
        builder.AddRoom(box, faces);
    builder.AddDoorway(0, 1, Geom::Box3(Geom::Vec3(256, -64, 0), Geom::Vec3(256, 64, 128)), false);
    builder.AddDoorway(1, 2, Geom::Box3(Geom::Vec3(768, -64, 0), Geom::Vec3(768, 64, 128)), false);
    builder.AddDoorway(3, 2, Geom::Box3(Geom::Vec3(960, 256, 0), Geom::Vec3(1088, 256, 128)), true);
    // The doorways connect all four rooms, so the default set of room 0 would include room 3.
    builder.SetLeafPvs(0, {0, 1, 2});
}


constexpr float kGridRoom = 256.0f;
constexpr float kGridHeight = 192.0f;

// A hole at the floor of the wall rooms a and b share (b = a + 1 or a + side).
Geom::Box3 GridDoorway(int32_t a, int32_t b, int32_t side, std::mt19937& random)
{
    // These ranges keep the hole inside the wall: it ends at 128 + 96 = 224 at most, short of 256,
    // and its top stays at or below 160 under a ceiling of 192.
    std::uniform_real_distribution<float> start(16.0f, 128.0f);
    std::uniform_real_distribution<float> width(32.0f, 96.0f);
    std::uniform_real_distribution<float> height(64.0f, 160.0f);
    const int32_t i = a % side, j = a / side;
    const float from = start(random);
    const float to = from + width(random);
    const float top = height(random);
    // With side 6, room 8 is i = 2, j = 1: a link to room 9 cuts the wall at x = 768, a link to
    // room 14 the wall at y = 512.
    if (b == a + 1)
        return Geom::Box3(Geom::Vec3((i + 1) * kGridRoom, j * kGridRoom + from, 0),
                          Geom::Vec3((i + 1) * kGridRoom, j * kGridRoom + to, top));
    return Geom::Box3(Geom::Vec3(i * kGridRoom + from, (j + 1) * kGridRoom, 0),
                      Geom::Vec3(i * kGridRoom + to, (j + 1) * kGridRoom, top));
}

// A depth-first spanning tree over the grid, then up to ten more links.
std::vector<std::pair<int32_t, int32_t>> GridLinks(int32_t side, std::mt19937& random)
{
    const int32_t rooms = side * side;
    std::vector<bool> seen(size_t(rooms), false);
    std::vector<std::pair<int32_t, int32_t>> links;
    std::vector<int32_t> stack{0};
    seen[0] = true;
    while (!stack.empty()) {
        const int32_t room = stack.back();
        const int32_t i = room % side, j = room / side;
        std::vector<int32_t> next;
        if (i > 0 && !seen[size_t(room - 1)])
            next.push_back(room - 1);
        if (i + 1 < side && !seen[size_t(room + 1)])
            next.push_back(room + 1);
        if (j > 0 && !seen[size_t(room - side)])
            next.push_back(room - side);
        if (j + 1 < side && !seen[size_t(room + side)])
            next.push_back(room + side);
        // A dead end steps back to the room before it, so the walk ends only when each room has
        // been reached: side x side - 1 links.
        if (next.empty()) {
            stack.pop_back();
            continue;
        }
        const int32_t to = next[random() % next.size()];
        seen[size_t(to)] = true;
        // The smaller room goes first, as GridDoorway expects and as the search for duplicates
        // below needs.
        links.emplace_back(std::min(room, to), std::max(room, to));
        stack.push_back(to);
    }
    for (int32_t extra = 0; extra < 10; ++extra) {
        const int32_t room = int32_t(random() % rooms);
        const bool alongX = random() % 2 == 0;
        const int32_t other = alongX ? room + 1 : room + side;
        // Skipped tries are not repeated, which is why fewer than ten may be added. With side 6,
        // room 35 has no neighbour along +x, and room 32 would lead to 38, past the last room.
        if ((alongX && room % side == side - 1) || other >= rooms)
            continue;
        if (std::find(links.begin(), links.end(), std::make_pair(room, other)) == links.end())
            links.emplace_back(room, other);
    }
    return links;
}

}  // namespace

// The order must match the builder's faces: maximum side before minimum, for x, then y, then z.
void RoomFaces(FixtureFace (&faces)[FixtureMapBuilder::kFaceCount])
{
    const char* const materials[FixtureMapBuilder::kFaceCount] = {"fixture/red",     "fixture/cyan",
                                                                  "fixture/green",   "fixture/magenta",
                                                                  "fixture/blue",    "fixture/grey"};
    for (int32_t k = 0; k < FixtureMapBuilder::kFaceCount; ++k)
        faces[k] = FixtureFace{String(materials[k]), 0};
}

bool Describe(const String& name, FixtureMapBuilder& builder)
{
    FixtureFace faces[FixtureMapBuilder::kFaceCount];
    RoomFaces(faces);
    if (name == "room") {
        builder.AddRoom(kFirstRoom, faces);
        return true;
    }
    if (name == "rooms") {
        DescribeRooms(builder);
        return true;
    }
    if (name == "mover") {
        builder.AddRoom(kFirstRoom, faces);
        builder.AddMover(Geom::Box3(Geom::Vec3(64, -32, 0), Geom::Vec3(128, 32, 64)), String("fixture/green"));
        return true;
    }
    return false;
}

bool DescribeGrid(FixtureMapBuilder& builder, uint32_t seed, int32_t side, int32_t materialCount)
{
    std::mt19937 random(seed);
    FixtureFace faces[FixtureMapBuilder::kFaceCount];
    RoomFaces(faces);
    for (int32_t j = 0; j < side; ++j)
        for (int32_t i = 0; i < side; ++i) {
            // The loops add rooms in this numbering, which GridLinks and GridDoorway assume. A
            // count of 0 keeps the six room materials; with 10, face 5 of room 1 gets (6 + 5) mod
            // 10 = 1.
            const int32_t room = i + side * j;
            for (int32_t k = 0; materialCount > 0 && k < FixtureMapBuilder::kFaceCount; ++k)
                faces[k].material =
                    String::FromFormat("fixture/grid%d", (room * FixtureMapBuilder::kFaceCount + k) % materialCount);
            builder.AddRoom(Geom::Box3(Geom::Vec3(i * kGridRoom, j * kGridRoom, 0),
                                       Geom::Vec3((i + 1) * kGridRoom, (j + 1) * kGridRoom, kGridHeight)),
                            faces);
        }
    bool built = true;
    // A failed doorway does not stop the loop, so the others are still added and only the result
    // tells of it.
    for (const auto& [a, b] : GridLinks(side, random))
        built &= builder.AddDoorway(a, b, GridDoorway(a, b, side, random), false) >= 0;
    return built;
}

String GridMaterialsText(int32_t count)
{
    String text;
    for (int32_t m = 0; m < count; ++m) {
        // Colours spread over the hue circle by the golden ratio, in steps of 1/255.
        const float hue = std::fmod(float(m) * 0.618034f, 1.0f) * 6.0f;
        // The whole part of hue picks one of six colour ramps and rise is the position along it.
        // For m = 1 hue is about 3.708, so row 3 gives roughly (0, 0.292, 1).
        const float rise = hue - std::floor(hue);
        const float rgb[6][3] = {{1, rise, 0}, {1 - rise, 1, 0}, {0, 1, rise},
                                 {0, 1 - rise, 1}, {rise, 0, 1}, {1, 0, 1 - rise}};
        const float* c = rgb[int32_t(hue) % 6];
        text += String::FromFormat("material \"fixture/grid%d\" {\n"
                                   "    vertex \"Fixture/flat.vs\"\n"
                                   "    fragment \"Fixture/flat.fs\"\n"
                                   "    constant color %g %g %g 1\n"
                                   "}\n\n",
                                   m, std::round(c[0] * 255.0f) / 255.0f, std::round(c[1] * 255.0f) / 255.0f,
                                   std::round(c[2] * 255.0f) / 255.0f);
    }
    return text;
}

bool Write(const String& name, const String& path)
{
    FixtureMapBuilder builder;
    // The chain stops at the first failure, so nothing is saved unless the build succeeded.
    return Describe(name, builder) && builder.Build() && builder.Save(path);
}

HostCamera DefaultCamera()
{
    HostCamera camera;
    camera.eye = Geom::Vec3(0.0f, 0.0f, 128.0f);
    return camera;
}

}  // namespace FixtureMaps
