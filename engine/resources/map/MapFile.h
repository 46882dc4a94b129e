#pragma once
// MapFile: the compiled, ready-to-play form of a map, and its file "cmap".
// Deduplicated vertex data, triangles and polys grouped per brush group, the
// BSP with portals, leafs, zones and packed PVS, lightmap pages with 8 x 8
// texel cells and per-light contributions, one navigation mesh per agent
// hull, two object heaps ("*map", the map's actors, and "*meta") and a
// string table. The map export fills one and saves it; the game runtime
// loads one and queries it.
//
// File: a 16-byte header (magic, version, flags, reservedWord), then the
// payload and the lightmap blob, both in one zlib stream (RFC 1950, level 9)
// when flags bit 0 is set. Payload sections in order, lists as a u32 count
// and the records (MapRecords.h, MapGroup.h, MapNavMesh.h):
//    1 positions  2 normals  3 tangents  4 uvs  5 planes  6 indices
//    7 packed vertices  8 vertex buffer sizes  9 triangles
//   10 polys (44-byte MapPolyLegacy up to version 0x10002)
//   11 groups; directly after the first one (and only there) the BSP block:
//      nodes, portals, visportals, u32 PVS byte count and bytes, leafs,
//      zone portals, zones
//   12 lightmap pages  13 lightmapSizeRaw, lightmapSizeStored
//   14 nav meshes (versions above 0x10001)
//   15 u32 map-heap flag, the "*map" object package when 1
//   16 u32 meta-heap flag, the "*meta" package when 1 (versions above 0x10000)
//   17 strings  18 lightmap cells  19 cell lights  20 lights
//   21 thirteen reserved u32, written 0
// Lightmap blob: u32 byte count, then lightmapData with every stored page
// layer Paeth-filtered row by row (MapLightmapFilter.h).
//
// Load trusts nothing it reads: counts are checked against the bytes
// (MapListIo.h), and before anything is derived every index and range is
// checked against its array, and the lightmap pages and cells against the
// lightmap bytes; a map that fails either check fails the load.
//
// Errors: Load and Save return false at the first short transfer or
// refusal, without a message; after a failed Load the map holds whatever was
// read and must be cleared or destroyed before use.
//
// Threads: Load, Save and the builder run on one thread. An asynchronous
// Load unfilters the lightmaps and builds the cells in the map's own job,
// which writes lightmapData, the cells and dirtyCells: nothing else may touch
// those before WaitForAsyncLoad returns. Load, Save and the destructor wait
// for the job themselves.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/containers/HashMap.h"
#include "core/containers/HashSet.h"
#include "core/object/Package.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "engine/resources/map/MapGroup.h"
#include "engine/resources/map/MapNavMesh.h"
#include "engine/resources/map/MapRecords.h"
#include "engine/resources/map/PvsIterator.h"
#include "geom/Plane.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"
#include "geom/Vec4.h"

class Job;
class SerializeContext;

// The builder's value keys: entered with zeros folded to +0, so their bits
// hash them as their values do; equality stays the values' own (a NaN
// matches nothing).
template <class K>
struct MapFoldedValueHasher {
    static_assert(std::is_trivially_copyable_v<K> && sizeof(K) % 4 == 0 && sizeof(K) <= 16);
    static uint32_t Hash(const K& key)
    {
        uint32_t words[sizeof(K) / 4];
        std::memcpy(words, &key, sizeof(K));
        uint32_t hash = words[0];
        for (size_t i = 1; i < sizeof(K) / 4; ++i)
            hash = HashCombine(hash, words[i]);
        return HashInt(hash);
    }
    static bool Equal(const K& a, const K& b) { return a == b; }
};
class Stream;

namespace Engine {
class MapInfo;
}

// Direction of the lightmap row filter.
enum class MapLightmapFilterSide {
    kSave,                                       // apply the filter (to a copy of the bytes)
    kLoad,                                       // undo it in place
};

class MapFile {
public:
    static constexpr uint32_t kMagic = 0x70616D63;   // "cmap"
    static constexpr uint32_t kVersion = 0x10003;
    static constexpr uint32_t kVersionWithFlags2 = 0x10003;   // polys of 48 bytes from here on
    static constexpr uint32_t kVersionWithNavMeshes = 0x10002;
    static constexpr uint32_t kVersionWithMetaHeap = 0x10001;
    static constexpr uint32_t kFlagCompressed = 1;
    static constexpr int32_t kCompressionLevel = 9;
    static constexpr int32_t kReservedWords = 13;
    static constexpr int32_t kMaxStrings = 65536;
    static constexpr int32_t kMaxBufferVertices = 0x10000;   // 16-bit indices address a buffer

    using ObjectHook = Delegate<void(SerializeContext*)>;

    MapFile();                                   // empty; creates the lightmap job
    ~MapFile();                                  // waits for the job, releases the heaps
    MapFile(const MapFile&) = delete;
    // A deep copy of the header and every member (heaps held once more,
    // strings sharing their text); waits for both maps' jobs first. The copy
    // keeps its own job, bound to itself.
    MapFile& operator=(const MapFile& other);
    // Back to a new map's state, keeping objectHook: no heaps (the next Load
    // or CreateObjectHeaps makes them), no mapInfo, a fresh job.
    void Clear();

    // skipLightmaps: the blob is not read, lightmapData keeps its bytes and no
    // cells are built. async: the lightmaps are unfiltered and the cells built
    // in the map's job (see WaitForAsyncLoad).
    bool Load(Stream& source, bool skipLightmaps, bool async);
    // Compressed when compress or the map's flags bit 0 says so; the map's
    // flags stay as they are.
    bool Save(Stream& target, bool compress);
    bool LoadPayload(Stream& stream);
    bool SavePayload(Stream& stream) const;
    void WaitForAsyncLoad();                     // before lightmapData, the cells or dirtyCells are used

    // Lightmap data (MapFileLightmaps.cpp). Texel (x, y) of layer L of page P
    // lies at P.offset + L x P.layer0Size + (y x P.width + x) x 4, bytes B, G,
    // R, A. A texel word holds R in bits 0-7, G 8-15, B 16-23, A 24-31.
    uint32_t ReadTexel(int32_t offset) const;
    void WriteTexel(int32_t offset, uint32_t word);
    // One job per stored layer (pages of kind 1), run in parallel; the pages
    // must fit data (LightmapLayoutFits). False when the job list cannot be had.
    bool FilterLightmapData(Array<uint8_t>& data, MapLightmapFilterSide side) const;
    void AsyncLightmapJob(Job* job);             // the job's body: FinishLightmapLoad
    bool FinishLightmapLoad();                   // unfilter, then InitLightmapCells
    void InitLightmapCells();                    // base texels and polys of every cell; every cell queued
    void CollectCellPolys(MapLightmapCell& cell, int32_t x0, int32_t y0, const MapLightmapPage& page,
                          int32_t pageIndex);
    bool LoadLightmaps(Stream& stream, bool async);

    // Re-lighting at run time (MapFileCells.cpp). MarkCellDirty queues a cell
    // once; AddCellToRegion adds its 8 x 8 rect to its page's region to
    // re-upload. RebuildGlobalCell writes the cell's base texels plus each of
    // its lights' contributions scaled by the light's intensity into
    // lightmapData and clears its queued flag; distinct cells may be rebuilt
    // on several threads at once.
    void MarkCellDirty(int32_t cell);
    void AddCellToRegion(int32_t cell);
    void RebuildGlobalCell(int32_t cell);
    // The bilinear (R, G, B, A) in 0..1 of a page layer at uv (0..1 over the
    // page, clamped to its edge texels); (0, 0, 0, 0) where there is nothing
    // to read: no page, a page not in lightmapData, an absent layer, NaN.
    Geom::Vec4 SampleLightmap(int32_t page, int32_t layer, const Geom::Vec2& uv) const;
    bool SaveLightmaps(Stream& stream) const;

    // Builder (MapFileBuilder.cpp), used by the map export group by group.
    // Each insert returns the index of an equal element added since the last
    // ResetBuilder (a component equal to 0 is folded to +0; a NaN never
    // matches), else appends and returns the new index; -1 when storage fails.
    int32_t AddPosition(const Geom::Vec3& position);
    int32_t AddNormal(const Geom::Vec3& normal);
    int32_t AddTangent(const Geom::Vec4& tangent);
    int32_t AddUV(const Geom::Vec2& uv);
    int32_t AddPlane(const Geom::Plane3& plane);
    // Shared with equal bytes only within the open vertex buffer; the index is global.
    int32_t AddPackedVertex(const MapPackedVertex& vertex);
    // Shared across the whole map; -1 once the table holds kMaxStrings.
    int32_t AddString(const String& text);
    // The buffer that will hold n more vertices: the open one while its
    // count stays at most kMaxBufferVertices, else the next one. -1 for n
    // outside 0..0xFFFF.
    int32_t BeginVertexRange(int32_t n);
    void NewVertexBuffer();                      // closes the open buffer, even an empty one
    void FinishVertexBuffer();                   // closes a non-empty open buffer: the sizes sum to the packed count
    void ResetBuilder();                         // a new group: no component or packed vertex shared with the last

    // Queries on a loaded map (MapFileQueries.cpp); any thread once loading ended.
    int32_t FindLeaf(const Geom::Vec3& point) const;   // -1 without a BSP or off a missing child
    // The set bits of pvsData[offset, offset + length) (a leaf's, a zone's or a
    // visportal's range); a range outside pvsData is empty.
    PvsIterator BeginPvs(int32_t offset, int32_t length) const;
    void FindMapInfo();                          // mapInfo = the meta heap's first MapInfo, or null

    // Object heaps and derived group data (MapFileObjects.cpp, MapFileGroups.cpp).
    void CreateObjectHeaps();
    void ReleaseObjectHeaps();                   // both heaps and every group's owner reference
    bool BuildGroupRanges();                     // false when storage fails
    // Brushes (movers too) first, then the rest, each part in its order.
    static void SortObjects(Core::Object** objects, int32_t count);

    uint32_t magic = kMagic;
    uint32_t version = kVersion;                 // of the file after a load
    uint32_t flags = 0;
    uint32_t reservedWord = 0;                   // carried through load and save

    Array<Geom::Vec3> positions;                 // relative to their group's origin
    Array<Geom::Vec3> normals;
    Array<Geom::Vec4> tangents;                  // xyz and handedness
    Array<Geom::Vec2> uvs;                       // texture and lightmap coordinates
    Array<Geom::Plane3> planes;
    Array<uint32_t> indices;                     // shared index lists (portal windings, leaf polys, zone ids, cell lights)
    Array<MapPackedVertex> packedVertices;
    Array<uint32_t> vertexBufferSizes;           // consecutive runs of packed vertices
    Array<MapTriangle> triangles;
    Array<MapPoly> polys;
    Array<MapGroup> groups;                      // group 0 is the world
    Array<int32_t> polyGroup;                    // not stored: the group of every poly
    Array<int32_t> triPoly;                      // not stored: the poly of every triangle
    Array<MapBspNode> bspNodes;
    Array<MapPortal> portals;
    Array<MapVisPortal> visPortals;
    Array<uint8_t> pvsData;                      // run-length coded visibility bit strings
    Array<MapLeaf> leafs;
    Array<MapZonePortal> zonePortals;
    Array<MapZone> zones;
    Array<MapLightmapPage> lightmapPages;
    Array<MapLight> lights;
    Array<MapCellLight> cellLights;
    Array<MapLightmapCell> lightmapCells;
    uint32_t lightmapSizeRaw = 0;                // byte totals of the export's summary; stored, not used
    uint32_t lightmapSizeStored = 0;
    Array<uint8_t> lightmapData;                 // every stored page layer, unfiltered in memory
    Array<MapNavMesh> navMeshes;                 // one per agent hull
    Ref<Core::Package> mapHeap;                  // "*map"
    Ref<Core::Package> metaHeap;                 // "*meta"
    Engine::MapInfo* mapInfo = nullptr;          // first MapInfo of the meta heap
    Array<String> strings;                       // the polys' material names
    Array<int32_t> dirtyCells;                   // cells to rebuild and re-upload, each once
    ObjectHook objectHook;                       // given to both heaps
    HashSet<int32_t> cellPolySet;                // scratch of CollectCellPolys

    // Builder state: value to index, and the open vertex buffer.
    HashMap<Geom::Vec3, int32_t, MapFoldedValueHasher<Geom::Vec3>> positionMap;
    HashMap<Geom::Vec3, int32_t, MapFoldedValueHasher<Geom::Vec3>> normalMap;
    HashMap<Geom::Vec4, int32_t, MapFoldedValueHasher<Geom::Vec4>> tangentMap;
    HashMap<Geom::Vec2, int32_t, MapFoldedValueHasher<Geom::Vec2>> uvMap;
    HashMap<Geom::Plane3, int32_t, MapFoldedValueHasher<Geom::Plane3>> planeMap;
    HashMap<String, int32_t> stringMap;
    HashMap<MapPackedVertex, int32_t, BytewiseHasher<MapPackedVertex>> packedVertexMap;
    int32_t vertexBufferIndex = 0;
    int32_t vertexBufferStart = 0;               // first packed vertex of the open buffer

private:
    Job* asyncJob_ = nullptr;                    // one reference; its body is AsyncLightmapJob on this map

    void ReplaceAsyncJob();                      // a new job bound to this map, the old one released
    // Every member but the job, copied or moved (MapFileCopy.cpp).
    template <typename Source>
    void AssignMembers(Source&& other);

    // The insert that AddPosition and AddNormal share.
    static int32_t AddVec3(Geom::Vec3 value, Array<Geom::Vec3>& values,
                           HashMap<Geom::Vec3, int32_t, MapFoldedValueHasher<Geom::Vec3>>& map);
    void CloseVertexBuffer();

    // Load's stages.
    bool ReadHeader(Stream& source);
    bool LoadLightmapsOrKeep(Stream& payload, bool skipLightmaps, bool async);
    bool BuildPolyTables();                      // polyGroup and triPoly
    void CheckTriangleNormals() const;           // logs BAD_TRI_NORMAL lines
    void CreateMissingHeaps();

    // LoadPayload's stages (MapFilePayload.cpp).
    bool ReadGeometry(Stream& stream);
    bool ReadGroupsAndBsp(Stream& stream);
    bool ReadBsp(Stream& stream);
    bool ReadPagesAndNavMeshes(Stream& stream);
    bool ReadHeaps(Stream& stream);
    bool ReadTrailingSections(Stream& stream);
    bool WriteGeometry(Stream& stream) const;
    bool WriteGroupsAndBsp(Stream& stream) const;
    bool WriteBsp(Stream& stream) const;
    bool WriteTrailingSections(Stream& stream) const;

    // Object heaps (MapFileObjects.cpp).
    Ref<Core::Package> NewHeap(const char* name) const;
    bool LoadHeap(Stream& stream, Ref<Core::Package>& heap);
    bool SaveHeap(Stream& stream, const Ref<Core::Package>& heap) const;
    Engine::MapInfo* FirstMapInfo() const;
    bool PlaceBrushes();                         // group origins into brushes; CSG brushes removed

    // The checks of what was read (MapFileValidation.cpp).
    bool IndicesInRange() const;
    bool LightmapLayoutFits() const;             // pages and cells against lightmapData, each cell once
};
