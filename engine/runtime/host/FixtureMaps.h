#pragma once
// The named fixture maps (also written by "maphost --write-fixture NAME PATH"):
// - "room": one room, interior (-256, -256, 0) to (256, 256, 256); +x wall
//   "fixture/red", -x "fixture/cyan", +y "fixture/green", -y
//   "fixture/magenta", ceiling "fixture/blue", floor "fixture/grey"; no
//   visportal. Seen from the default camera at 64 x 48: rows 8 to 39 the
//   red wall (half height 128 at distance 256 is 2/3 of the half screen),
//   rows 0 to 7 the ceiling, rows 40 to 47 the floor; the side walls fall on
//   the screen's borders and cover no pixel centre.
// - "rooms": four rooms in an L (room 0 as "room", rooms 1 and 2 following
//   along +x, room 3 beside room 2 along +y) with three doorways, the last
//   blockable; room 3 is left out of room 0's PVS.
// - "mover": "room" with a movable box brush on the floor ahead.
// - DescribeGrid: 6 x 6 rooms (or another side) of 256 x 256 x 192 side
//   by side, room i + side x j at (256 i, 256 j, 0); a seeded random spanning tree of
//   doorways and a few more, each a random hole at the floor of the shared
//   wall; the default (conservative) visibility sets. With a material count
//   n, face k of room r is "fixture/grid<(6 r + k) mod n>" instead of the
//   room's six materials (GridMaterialsText defines them).
// Default camera: the first room's centre at height 128 looking along +x,
// field of view 90, near 1, far 4096.
#include <cstdint>

#include "core/text/String.h"
#include "engine/runtime/host/FixtureMapBuilder.h"
#include "engine/runtime/host/HostCamera.h"

namespace FixtureMaps {

inline constexpr const char* kNames[] = {"room", "rooms", "mover"};
inline constexpr int32_t kGridSide = 6;
inline constexpr int32_t kGridRooms = kGridSide * kGridSide;

// The fixture's rooms, doorways and brushes added (not built); false for an unknown name.
bool Describe(const String& name, FixtureMapBuilder& builder);
// The generated grid of side x side rooms for the seed; false when a
// doorway fails.
bool DescribeGrid(FixtureMapBuilder& builder, uint32_t seed, int32_t side = kGridSide, int32_t materialCount = 0);
// A material file defining "fixture/grid0" to "fixture/grid<count - 1>",
// flat like the room's materials, each of its own colour.
String GridMaterialsText(int32_t count);
// Described, built and saved; false for an unknown name or a failed step.
bool Write(const String& name, const String& path);
HostCamera DefaultCamera();
// The six faces of a fixture room in the builder's order.
void RoomFaces(FixtureFace (&faces)[FixtureMapBuilder::kFaceCount]);

}  // namespace FixtureMaps
