#pragma once
// The fixed-size records of the compiled map file ("cmap", MapFile.h). Each
// stored record has no gaps: its writer emits it field by field, every 4-byte
// value as one 4-byte write (2 and 1 bytes for the narrow fields), and the
// payload reader reads whole lists of it as one block, so both agree byte for
// byte. Sizes and offsets are asserted below each record. Integers are
// little-endian, floats IEEE single precision.
//
// Indices name elements of the MapFile's arrays; -1 stands for none where a
// field says so. Fields described as carried are produced by the map export
// and the BSP build and used by the renderer, the traces and the game runtime;
// the file stores them unchanged.
#include <cstddef>
#include <cstdint>

#include "geom/Box3.h"
#include "image/Region.h"

class Stream;

// A render vertex: indices into the deduplicated component arrays.
struct MapPackedVertex {
    int32_t position;                            // into positions (relative to the group origin)
    int32_t normal;                              // into normals, -1 none
    int32_t tangent;                             // into tangents, -1 none
    int32_t uv;                                  // into uvs, -1 none
    int32_t lightmapUv;                          // into uvs, -1 none
    uint32_t colour;                             // 4 bytes in memory order (the export sets the fourth)
    int32_t extra;                               // carried (the export writes -1)
    uint32_t colour2;                            // carried (the export writes 0)

    bool Write(Stream& stream) const;
    friend bool operator==(const MapPackedVertex& a, const MapPackedVertex& b);  // all eight words
};
static_assert(sizeof(MapPackedVertex) == 32);
static_assert(offsetof(MapPackedVertex, lightmapUv) == 16 && offsetof(MapPackedVertex, colour) == 20 &&
              offsetof(MapPackedVertex, colour2) == 28);

struct MapTriangle {
    int32_t vertices[3];                         // into packedVertices
    int32_t poly;                                // into polys
    int32_t normal;                              // into normals: the flat triangle normal; -1 none

    bool Write(Stream& stream) const;
};
static_assert(sizeof(MapTriangle) == 20);
static_assert(offsetof(MapTriangle, poly) == 12 && offsetof(MapTriangle, normal) == 16);

// Poly flag bits that keep a poly out of the lightmap cells' poly lists.
inline constexpr uint32_t kMapPolySky = 0x04;
inline constexpr uint32_t kMapPolyInvisible = 0x20;

struct MapPoly {
    int32_t firstTriangle;
    int32_t planeIndex;                          // into planes, -1 none
    uint16_t numTriangles;
    uint16_t materialIndex;                      // into strings
    int16_t lightmapPage;                        // into lightmapPages, -1 none
    uint16_t vertexBuffer;                       // into vertexBufferSizes
    uint32_t flags;                              // polygon flag bits 0-31
    uint32_t flags2;                             // polygon flag bits 32-63
    Geom::Box3 bounds;

    bool Write(Stream& stream) const;
};
static_assert(sizeof(MapPoly) == 48);
static_assert(offsetof(MapPoly, numTriangles) == 8 && offsetof(MapPoly, materialIndex) == 10 &&
              offsetof(MapPoly, lightmapPage) == 12 && offsetof(MapPoly, vertexBuffer) == 14 &&
              offsetof(MapPoly, flags) == 16 && offsetof(MapPoly, flags2) == 20 && offsetof(MapPoly, bounds) == 24);

// The poly of files of version 0x10002 and lower, read and converted (no flags2).
struct MapPolyLegacy {
    int32_t firstTriangle;
    int32_t planeIndex;
    uint16_t numTriangles;
    uint16_t materialIndex;
    uint32_t flags;
    int16_t lightmapPage;
    uint16_t vertexBuffer;
    Geom::Box3 bounds;

    MapPoly ToMapPoly() const;                   // flags2 0
};
static_assert(sizeof(MapPolyLegacy) == 44);
static_assert(offsetof(MapPolyLegacy, flags) == 12 && offsetof(MapPolyLegacy, lightmapPage) == 16 &&
              offsetof(MapPolyLegacy, vertexBuffer) == 18 && offsetof(MapPolyLegacy, bounds) == 20);

struct MapBspNode {
    int32_t parent;                              // carried
    int32_t front;                               // child node, -1 none
    int32_t back;
    int32_t leaf;                                // >= 0 ends the descent; -1 for inner nodes
    int32_t plane;                               // into planes

    bool Write(Stream& stream) const;
};
static_assert(sizeof(MapBspNode) == 20);

struct MapPortal {
    int32_t firstPoint;                          // into indices: the winding's position indices
    int32_t pointCount;
    int32_t plane;                               // into planes
    int32_t zonePortal;                          // carried
    Geom::Box3 bounds;

    bool Write(Stream& stream) const;
};
static_assert(sizeof(MapPortal) == 40 && offsetof(MapPortal, bounds) == 16);

struct MapVisPortal {
    int32_t portal;                              // carried, as are the next three
    int32_t fromLeaf;
    int32_t toLeaf;
    int32_t side;                                // a byte value
    int32_t pvsOffset;                           // into pvsData
    int32_t pvsLength;

    bool Write(Stream& stream) const;
};
static_assert(sizeof(MapVisPortal) == 24);

struct MapLeaf {
    int32_t zone;                                // into zones, -1 none
    int32_t firstVisPortal;                      // carried, 0 when the leaf has none
    int32_t visPortalCount;                      // carried
    int32_t firstPoly;                           // into indices: the leaf's poly list (same as polyListFirst)
    int32_t reserved16;                          // 0
    int32_t pvsOffset;                           // into pvsData
    int32_t pvsLength;
    int32_t reserved28;                          // 0
    int32_t reserved32;                          // 0
    Geom::Box3 bounds;
    int32_t polyListFirst;                       // into indices: map poly indices, each once
    int32_t polyCount;

    bool Write(Stream& stream) const;
};
static_assert(sizeof(MapLeaf) == 68);
static_assert(offsetof(MapLeaf, pvsOffset) == 20 && offsetof(MapLeaf, bounds) == 36 &&
              offsetof(MapLeaf, polyListFirst) == 60 && offsetof(MapLeaf, polyCount) == 64);

struct MapZonePortal {
    int32_t portal;                              // into portals
    int32_t zone;                                // carried, as are the next three
    int32_t otherZone;
    uint8_t reversed;
    uint8_t damping;
    uint8_t spare[2];                            // written 0

    bool Write(Stream& stream) const;
};
static_assert(sizeof(MapZonePortal) == 16 && offsetof(MapZonePortal, reversed) == 12);

struct MapZone {
    int32_t firstZonePortal;                     // into indices: the zone's id list
    int32_t zonePortalCount;
    int32_t pvsOffset;                           // into pvsData
    int32_t pvsLength;

    bool Write(Stream& stream) const;
};
static_assert(sizeof(MapZone) == 16);

// Only pages of this kind are in lightmapData, and filtered in the file.
inline constexpr int32_t kMapLightmapPageStored = 1;

// Stored: the six words. Layer 1 starts at offset + layer0Size; a layer
// exists when its size is not 0. In memory the texel rects to re-upload.
struct MapLightmapPage {
    int32_t width = 0;                           // texels
    int32_t height = 0;
    int32_t kind = 0;
    int32_t offset = 0;                          // bytes into lightmapData
    int32_t layer0Size = 0;                      // bytes
    int32_t layer1Size = 0;
    Region region;

    bool Write(Stream& stream) const;
    bool Read(Stream& stream);                   // clears the region
};
static_assert(offsetof(MapLightmapPage, layer1Size) == 20);

inline constexpr int32_t kMapCellSize = 8;       // texels per side of a lightmap cell
inline constexpr int32_t kMapCellTexels = kMapCellSize * kMapCellSize;

// 8 x 8 texels of a page. Stored: the four words. In memory the baked
// texels, the polys that touch the cell and whether it waits in dirtyCells.
struct MapLightmapCell {
    int32_t page = 0;                            // into lightmapPages
    int32_t index = 0;                           // row-major in 8 x 8 blocks, width / 8 per row
    int32_t firstLight = 0;                      // into indices: the cell's MapCellLight list
    int32_t lightCount = 0;
    uint32_t baseTexels[2][kMapCellTexels] = {};  // texel words (MapFile::ReadTexel), layer by layer, row by row
    Array<int32_t> polys;                        // polys whose lightmap triangles touch the cell
    int32_t queued = 0;                          // 1 while in dirtyCells

    bool Write(Stream& stream) const;
    bool Read(Stream& stream);                   // clears the queued flag first
};
static_assert(offsetof(MapLightmapCell, lightCount) == 12);

// One light's contribution to one cell.
struct MapCellLight {
    int32_t cell;                                // into lightmapCells
    int32_t light;                               // into lights
    uint32_t texels[2][kMapCellTexels];          // texel words, layer by layer, row by row

    void ClearTexels();                          // before a light is accumulated; cell and light stay
    bool Write(Stream& stream) const;
};
static_assert(sizeof(MapCellLight) == 520 && offsetof(MapCellLight, texels) == 8);

struct MapLight {
    int32_t firstCellLight = 0;                  // into indices: the light's MapCellLight list
    int32_t cellLightCount = 0;
    float intensity = 1.0f;                      // not stored; the scale the cells are rebuilt with

    bool Write(Stream& stream) const;
    bool Read(Stream& stream);                   // the intensity is left as it is
};
static_assert(sizeof(MapLight) == 12);
