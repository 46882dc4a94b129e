#pragma once
// FixtureMapBuilder: small compiled maps whose every pixel and query a test
// can predict, written through the map builder operations and saved as a
// "cmap" file as the map export writes one.
//
// - Rooms are axis-aligned boxes; each is one BSP leaf and one zone (room,
//   leaf and zone numbers agree). Its six walls face into it, in the order
//   +x, -x, +y, -y, ceiling, floor, cut into rectangles around doorways, two
//   triangles per rectangle wound as the load's normal check expects.
// - The BSP carves each room out of solid space with its six inward planes,
//   room after room: a point outside every room finds leaf -1, a point on a
//   plane goes to the front child (inside).
// - One group per brush, group 0 the world first in the poly list, a
//   vertex buffer break after each group, and each group's render and
//   collision trees built as the export builds them. A group's positions,
//   bounds, poly bounds and planes are relative to its origin (the centre
//   of a mover's box; the world's is 0), as the export stores them.
// - A doorway is one portal in the shared wall (its plane faces into room
//   a), two zone portals (one per side, byte 14 the blockable flag) and two
//   visportals, one in each room's contiguous list; the visportal of room a
//   has flip 0, that of room b flip 1, so each has its source room in front
//   of the portal plane negated by its flip.
// - PVS, run-length coded: by default a leaf sees every leaf connected to it
//   through doorways and a visportal every leaf on its far side;
//   SetLeafPvs and SetVisportalPvs replace a set.
// - Texture uvs planar (world units / 64), tangents along u, vertex colour
//   white with alpha 255, planes deduplicated.
// - Lightmap pages are stored pages with the texels given; a wall whose face
//   names a page has lightmap uvs spanning the page over the whole wall (u
//   along the texture's u axis), doorway holes left out.
// - Navigation meshes are stored as the export stores a built one: each
//   triangle's neighbours across its edges, one region of area 0 and one
//   run over every triangle, the grid bounds in the hull's cell units; the
//   map information's hull count is the number of meshes.
//
// The script module must exist (the heaps' delegates are written through
// its serializer hooks).
#include <array>
#include <cstdint>
#include <vector>

#include "core/object/Object.h"
#include "core/text/String.h"
#include "engine/objects/MapInfo.h"
#include "engine/resources/map/MapFile.h"
#include "geom/Box3.h"

// One wall of a room: its material, poly flag bits (kMapPolySky ...) and
// lightmap page (-1 none).
struct FixtureFace {
    String material;
    uint32_t polyFlags = 0;
    int32_t lightmapPage = -1;
};

// A stored lightmap page of width x height texels: texel words as
// MapFile::WriteTexel takes them, row by row, for layer 0 and (unless
// empty) layer 1; and the 8 x 8 cells the map lists, by their row-major
// index (width / 8 per row). The load reads the cells' base texels and
// finds their polys.
struct FixtureLightmapPage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> layer0;
    std::vector<uint32_t> layer1;
    std::vector<int32_t> cells;
};

// The walkable triangles of one agent hull, over vertices in world units.
struct FixtureNavMesh {
    Engine::MapInfo::NavAgentHull hull;
    std::vector<Geom::Vec3> vertices;
    std::vector<std::array<int32_t, 3>> triangles;
};

class FixtureMapBuilder {
public:
    static constexpr int32_t kFaceCount = 6;         // +x, -x, +y, -y, ceiling, floor
    static constexpr float kUvScale = 1.0f / 64.0f;  // texture uvs per world unit

    FixtureMapBuilder();

    // The room's index (its leaf and zone).
    int32_t AddRoom(const Geom::Box3& interior, const FixtureFace (&faces)[kFaceCount]);
    // A hole in the wall rooms a and b share; rect is flat on that wall. The
    // doorway's index, or -1 when the rooms share no wall there.
    int32_t AddDoorway(int32_t roomA, int32_t roomB, const Geom::Box3& rect, bool blockable);
    // A movable box (faces outward) in a group of its own, with an
    // Engine::Brush naming the group; the group's index.
    int32_t AddMover(const Geom::Box3& box, const String& material);
    // The page's index, or -1 when its texels or cells do not fit its size.
    int32_t AddLightmapPage(const FixtureLightmapPage& page);
    // The mesh's index (its hull), or -1 for a vertex index out of range.
    int32_t AddNavMesh(const FixtureNavMesh& mesh);
    // Wall pieces cut into tiles of at most size x size units, each a poly
    // (0, the default: one poly per piece): maps of many polys for benchmarks.
    void SetTileSize(float size) { tileSize_ = size; }
    // The world's vertex buffer broken after every n rooms (0, the default:
    // only where a buffer is full): maps of several world buffers.
    void SetRoomsPerVertexBuffer(int32_t rooms) { roomsPerVertexBuffer_ = rooms; }
    // An object of a registered class in the "*map" heap, for the test to fill; null for an unknown class.
    Core::Object* AddActor(const char* className);
    Engine::MapInfo* GetMapInfo() { return map_.mapInfo; }   // of the "*meta" heap
    void SetLeafPvs(int32_t leaf, const std::vector<int32_t>& visible);
    void SetVisportalPvs(int32_t doorway, bool fromRoomA, const std::vector<int32_t>& visible);

    // Fills the map and saves it (uncompressed unless asked). False when a step fails.
    bool Build();
    bool Save(const String& path, bool compress = false);
    MapFile& GetMap() { return map_; }

private:
    struct Room {
        Geom::Box3 box;
        FixtureFace faces[kFaceCount];
        std::vector<int32_t> pvs;                    // empty: the default set
        bool customPvs = false;
    };
    struct Doorway {
        int32_t rooms[2];
        Geom::Box3 rect;
        int32_t axis;                                // the wall's normal axis
        bool blockable;
        std::vector<int32_t> pvs[2];                 // of the visportal of rooms[0], rooms[1]
        bool customPvs[2] = {false, false};
    };
    struct Mover {
        Geom::Box3 box;
        String material;
    };
    struct Rect2 {
        float u0, v0, u1, v1;
    };

    void AddWorldGroup();
    void AddMoverGroup(const Mover& mover);
    void BreakVertexBuffer();
    // One rectangle of a wall as a poly of two triangles; its index.
    // span: the whole wall, which a lightmapped face's page covers.
    int32_t AddRectangle(int32_t axis, float at, const Rect2& rect, const Rect2& span, const Geom::Vec3& normal,
                         const Geom::Vec3& origin, const FixtureFace& face);
    std::vector<Rect2> WallRectangles(int32_t room, int32_t face) const;
    std::vector<Rect2> Tiles(const std::vector<Rect2>& pieces) const;
    bool FacesNameKnownPages() const;
    void AddLightmaps();
    void AddNavMeshes();
    void AddBsp();
    void AddPortals();
    void AddVisibility();
    int32_t AddPvs(const std::vector<int32_t>& visible, int32_t& length);   // offset into pvsData
    std::vector<int32_t> ConnectedRooms(int32_t room, int32_t skippedDoorway) const;

    MapFile map_;
    std::vector<Room> rooms_;
    std::vector<Doorway> doorways_;
    std::vector<Mover> movers_;
    std::vector<FixtureLightmapPage> lightmapPages_;
    std::vector<FixtureNavMesh> navMeshes_;
    std::vector<std::vector<int32_t>> roomPolys_;
    float tileSize_ = 0.0f;
    int32_t roomsPerVertexBuffer_ = 0;
};
