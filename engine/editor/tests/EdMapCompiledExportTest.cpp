// EdMap::ExportCompiledMap and its lightmap, dynamic-cell and navigation
// stages: the stages are checked on a compiled map directly, the whole export
// through what MapFile::Load reads back from its bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "engine/editor/export/CompiledMapExport.h"
#include "engine/editor/tests/MapExportTestSupport.h"
#include "engine/objects/MapInfo.h"
#include "engine/objects/tests/NullDelegateHooks.h"

namespace {

using namespace EdMapTest;

// One page is 4 by 4 cells of 8 x 8 texels, so cell indices run from 0 to 15, and one layer takes
// 32 * 32 * 4 = 4096 bytes. The offsets, cell numbers and kB figures expected below depend on this
// side.
constexpr int32_t kPageSide = 32;

// A pixel that tells its page, layer and position apart.
uint32_t PagePixel(int32_t page, int32_t layer, int32_t x, int32_t y)
{
    // The + 1 keeps the page and layer fields nonzero even for page 0, layer 0. Each of the two
    // has four bits, so both indices must stay below 15. Page 1, layer 0 at (5, 7) gives
    // 0x80210705.
    return 0x80000000u | uint32_t(page + 1) << 20 | uint32_t(layer + 1) << 16 | uint32_t(y) << 8 | uint32_t(x);
}

// The compiled map's texel word of a Bitmap pixel: R in the low byte.
uint32_t Word(uint32_t pixel)
{
    // Bytes 0 and 2 trade places while alpha and green stay: 0x80210705 becomes 0x80050721.
    return (pixel & 0xFF00FF00u) | (pixel >> 16 & 0xFFu) | (pixel & 0xFFu) << 16;
}

// The generator gets positions counted from the image's own corner, not from the page, so a test
// has to subtract the rect's origin before it asks for the expected pixel.
Bitmap Picture(int32_t w, int32_t h, uint32_t (*pixel)(int32_t, int32_t))
{
    Bitmap bitmap(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            bitmap.Row(y)[x] = pixel(x, y);
    return bitmap;
}

// Layout images: layer 0 and layer 1 pixels from their position in the image.
uint32_t Image0(int32_t x, int32_t y) { return 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | 0x11u; }
// Against Image0 the position bytes are swapped and the alpha and low byte differ, so mixed-up
// layers or a transposed copy change the value: at (1, 0) Image0 gives 0xFF010011 and Image1 gives
// 0x7F000122.
uint32_t Image1(int32_t x, int32_t y) { return 0x7F000000u | uint32_t(y) << 16 | uint32_t(x) << 8 | 0x22u; }

// Both images have exactly the rect's size, so image pixel (x, y) belongs at page texel (rect.x +
// x, rect.y + y). Neither the page nor the rect is checked here, which lets cases name a page that
// does not exist or a rect that leaves the page.
LightmapPlacement Entry(int32_t page, Rect rect)
{
    LightmapPlacement entry;
    entry.page = page;
    entry.rect = rect;
    entry.imageCount = 2;
    entry.bitmaps[0] = Picture(rect.w, rect.h, Image0);
    entry.bitmaps[1] = Picture(rect.w, rect.h, Image1);
    return entry;
}

// The helpers put known content into the fixture's map. Stage tests then run one export step into
// file and inspect it, while whole-map tests chain Export and Load and inspect a separate MapFile.
class CompiledExport : public MapExportTest {
protected:
    // Both lists are filled whatever lists says; only the count of lists in use changes. That is
    // how AddPages(0, 2) makes pages that exist but have no layer to export. Pages are appended,
    // so a second call would number its pixels from page 0 again.
    void AddPages(int32_t lists, int32_t pages)
    {
        map->lightmapPageListCount = lists;
        for (int32_t list = 0; list < 2; ++list)
            for (int32_t page = 0; page < pages; ++page) {
                Bitmap bitmap(kPageSide, kPageSide);
                for (int32_t y = 0; y < kPageSide; ++y)
                    for (int32_t x = 0; x < kPageSide; ++x)
                        bitmap.Row(y)[x] = PagePixel(page, list, x, y);
                map->lightmapPages[list].Add(bitmap);
            }
    }
    // One light whose single layout list holds the entries.
    void AddLight(std::initializer_list<LightmapPlacement> entries)
    {
        // Each call adds one layout, and the tests read the layouts back as lights in the order of
        // the calls. The reference points into the array, so no other layout may be added while it
        // is in use.
        LightmapCells& cells = map->lightmapLayouts[map->lightmapLayouts.Add(LightmapCells())];
        Array<LightmapPlacement>& list = cells[cells.Add(Array<LightmapPlacement>())];
        for (const LightmapPlacement& entry : entries)
            list.Add(entry);
    }
    // The cast is unchecked and the result is dereferenced at once, so the map must still have its
    // meta object. Writing through the reference changes the settings that ExportNavMeshes goes
    // by.
    Engine::MapInfo& Info() { return *static_cast<Engine::MapInfo*>(map->FindMetaObject()); }
    // Hull h's mesh: triangles whose regions have the given area ids.
    void AddNavMesh(int32_t h, std::initializer_list<int32_t> areas)
    {
        // The values depend on h so that a record taken from the wrong hull is noticed: hull 1
        // gets radius 0.5, height 2.5 and tile size 13.
        NavMeshBuilder& mesh = map->navMeshes[h];
        mesh.hull.agentRadius = 0.25f * float(h + 1);
        mesh.hull.agentHeight = 1.5f + float(h);
        mesh.gridBounds = Geom::Box3(Geom::Vec3(0, 0, 0), Geom::Vec3(8, 9, 10));
        mesh.tileSize = 12 + h;
        for (int32_t v = 0; v < 3; ++v)
            mesh.vertices.Add(Geom::Vec3(float(v), float(h), 0));
        for (int32_t area : areas) {
            // Each triangle gets a region of its own, even when areas repeat. Runs of triangles
            // therefore have to be found by comparing area ids; comparing region indices would
            // give one run per triangle.
            NavRegion& region = mesh.regions[mesh.regions.Add(NavRegion())];
            region.area = area;
            region.reserved[1] = 40 + area;
            // Read before the Add, the count is the new triangle's own index. The triangles form a
            // chain, each naming the one before and the one after; triangle 0 gets 0 - 1 = -1,
            // which already means no neighbour.
            const int32_t index = mesh.triangles.count;
            mesh.triangles.Add(NavTriangle{0, 1, 2, index - 1, -1, index + 1, 7, mesh.regions.count - 1});
        }
        // The last triangle was linked to a successor that never came, so that link is cut. An
        // empty area list leaves no last triangle to touch.
        if (!mesh.triangles.IsEmpty())
            mesh.triangles.Last().adj2 = -1;
    }
    // A nonzero noCompress gives the plain payload, 0 the compressed one. The check is an EXPECT
    // because gtest's ASSERT macros cannot be used in a function that returns a value; after a
    // failed export the caller still gets whatever was written.
    std::vector<uint8_t> Export(uint8_t noCompress)
    {
        MemoryStream out;
        EXPECT_TRUE(map->ExportCompiledMap(out, noCompress));
        return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
    }
    // The stream is local, so everything the tests later read from loaded has to stand without it.
    // The object hook is bound before Load is called.
    bool Load(const std::vector<uint8_t>& bytes, MapFile& loaded)
    {
        loaded.objectHook.BindFunction(&NullDelegateHooks::Install);
        MemoryStream in = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        return loaded.Load(in, false, false);
    }
    uint32_t HeaderFlags(const std::vector<uint8_t>& bytes)
    {
        // The flags are a little-endian 32-bit word at bytes 8 to 11 of the 16-byte header, put
        // together by hand so that the host's byte order does not matter. The caller must make
        // sure that the bytes are there.
        return uint32_t(bytes[8]) | uint32_t(bytes[9]) << 8 | uint32_t(bytes[10]) << 16 | uint32_t(bytes[11]) << 24;
    }
};

TEST_F(CompiledExport, FewerThanTwoGroupsWritesNothing)
{
    // Only group 0 is left, without the world group at index 1. The size check below shows that
    // the refusal comes before the first byte is written.
    map->groups.Resize(1);
    MemoryStream out;
    EXPECT_FALSE(map->ExportCompiledMap(out, 1));
    EXPECT_EQ(out.GetSize(), 0);
}

TEST_F(CompiledExport, PagesWithoutLayersInUseHaveSizesZeroAndNoBytes)
{
    // The page bitmaps exist in both lists, but no list counts as in use. Each page must still get
    // its record with width and height, since only the texel data is left out.
    AddPages(0, 2);
    CompiledMapExport::ExportLightmapPages(*map, *file);
    ASSERT_EQ(file->lightmapPages.count, 2);
    for (const MapLightmapPage& page : file->lightmapPages) {
        EXPECT_EQ(page.width, kPageSide);
        EXPECT_EQ(page.height, kPageSide);
        EXPECT_EQ(page.kind, kMapLightmapPageStored);
        EXPECT_EQ(page.offset, 0);
        EXPECT_EQ(page.layer0Size, 0);
        EXPECT_EQ(page.layer1Size, 0);
    }
    EXPECT_EQ(file->lightmapData.count, 0);
    EXPECT_EQ(file->lightmapSizeRaw, 0u);
    EXPECT_EQ(file->lightmapSizeStored, 0u);
}

// A second list shorter than the first (a damaged file) exports that layer as 0 for the missing page.
TEST_F(CompiledExport, ShortSecondListLeavesTheLayerOut)
{
    AddPages(2, 2);
    // The list count stays 2, so the exporter has to check the length of each list and cannot rely
    // on the count alone.
    map->lightmapPages[1].Resize(1);
    CompiledMapExport::ExportLightmapPages(*map, *file);
    const int32_t layerBytes = kPageSide * kPageSide * 4;
    ASSERT_EQ(file->lightmapPages.count, 2);
    EXPECT_EQ(file->lightmapPages[0].layer1Size, layerBytes);
    // Page 0 holds two layers, so page 1 starts at 2 * 4096 = 8192. With the single layer of page
    // 1 the data ends at 12288 bytes.
    EXPECT_EQ(file->lightmapPages[1].offset, 2 * layerBytes);
    EXPECT_EQ(file->lightmapPages[1].layer0Size, layerBytes);
    EXPECT_EQ(file->lightmapPages[1].layer1Size, 0);
    EXPECT_EQ(file->lightmapData.count, 3 * layerBytes);
    EXPECT_EQ(file->lightmapSizeRaw, uint32_t(3 * layerBytes));
    EXPECT_EQ(file->lightmapSizeStored, uint32_t(3 * layerBytes));
    // Texel (5, 7) of page 1, layer 0, read as the runtime reads it.
    EXPECT_EQ(file->ReadTexel(file->lightmapPages[1].offset + (7 * kPageSide + 5) * 4), Word(PagePixel(1, 0, 5, 7)));
}

// One layout entry and the cells it should mark. The vectors cells and texelsPerCell run in
// parallel, in ascending cell order, and both are empty when the entry marks nothing.
struct CellCase {
    const char* name;
    int32_t page;
    // Given in page texels; it may start before the page or reach beyond it, and only the overlap
    // counts.
    Rect rect;
    std::vector<int32_t> cells;                  // the marked cell indices of page 0 or 1
    std::vector<int32_t> texelsPerCell;          // texels copied into each cell's record
};

TEST_F(CompiledExport, DynamicCellsOfOneEntry)
{
    // A cell's index is y / 8 * 4 + x / 8, so (15, 15) lies in cell 1 * 4 + 1 = 5. The rect at x 6
    // with width 4 covers columns 6 to 9, two in each cell, and two rows make 4 texels each. The
    // rect at (28, 28) is cut to 28..31 both ways, which leaves 16 texels in cell 15.
    const CellCase cases[] = {
        {"1x1 at (15, 15)", 0, Rect(15, 15, 1, 1), {5}, {1}},
        {"two cells across", 1, Rect(6, 0, 4, 2), {0, 1}, {4, 4}},
        {"past the page edge", 0, Rect(28, 28, 10, 10), {15}, {16}},
        {"before the page start", 0, Rect(-4, -4, 8, 8), {0}, {16}},
        {"missing page", 2, Rect(0, 0, 8, 8), {}, {}},
        {"negative page", -1, Rect(0, 0, 8, 8), {}, {}},
        {"wholly off the page", 0, Rect(40, 0, 8, 8), {}, {}},
    };
    // The pages are added once and serve all cases, which replace only the layouts. With two
    // pages, page 2 is the first index that is missing.
    AddPages(2, 2);
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new file, no layouts and an empty log for each case, so that the counts, light index 0
        // and the logged line belong to this case alone.
        file = std::make_unique<MapFile>();
        map->lightmapLayouts.Clear();
        lines.clear();
        AddLight({Entry(c.page, c.rect)});
        map->ExportDynamicLightCells(*file);
        ASSERT_EQ(file->lightmapCells.count, int32_t(c.cells.size()));
        ASSERT_EQ(file->cellLights.count, int32_t(c.cells.size()));
        // The light keeps its record even when its entry marks no cell; its cell count is then 0.
        ASSERT_EQ(file->lights.count, 1);
        EXPECT_EQ(file->lights[0].cellLightCount, int32_t(c.cells.size()));
        for (size_t i = 0; i < c.cells.size(); ++i) {
            const MapLightmapCell& cell = file->lightmapCells[int32_t(i)];
            EXPECT_EQ(cell.page, c.page);
            EXPECT_EQ(cell.index, c.cells[i]);
            ASSERT_EQ(cell.lightCount, 1);
            // Cells and lights do not hold their records directly: each names a range in the
            // shared indices array, whose values index cellLights. With a single light, record i
            // is the one for cell i from both sides.
            EXPECT_EQ(file->indices[cell.firstLight], uint32_t(i));
            EXPECT_EQ(file->indices[file->lights[0].firstCellLight + int32_t(i)], uint32_t(i));
            const MapCellLight& record = file->cellLights[int32_t(i)];
            EXPECT_EQ(record.cell, int32_t(i));
            EXPECT_EQ(record.light, 0);
            // Every texel of the record is the entry's image pixel at that page position, or zero.
            const int32_t perRow = kPageSide / 8;
            int32_t copied = 0;
            for (int32_t t = 0; t < kMapCellTexels; ++t) {
                // The cell's column times 8 plus the texel's column is the page position; taking
                // off the rect's origin gives the image position. For the 1x1 rect in cell 5,
                // texel 63 is 8 + 7 - 15 = 0. For the rect at -4, texel 0 reads image pixel (4,
                // 4), so the clipped part is skipped and not shifted.
                const int32_t x = c.cells[i] % perRow * 8 + t % 8 - c.rect.x;
                const int32_t y = c.cells[i] / perRow * 8 + t / 8 - c.rect.y;
                const bool inside = x >= 0 && y >= 0 && x < c.rect.w && y < c.rect.h;
                EXPECT_EQ(record.texels[0][t], inside ? Word(Image0(x, y)) : 0u) << t;
                EXPECT_EQ(record.texels[1][t], inside ? Word(Image1(x, y)) : 0u) << t;
                copied += inside;
            }
            // Ties the hand-written count to the geometry computed above, so a wrong table entry
            // fails as well.
            EXPECT_EQ(copied, c.texelsPerCell[i]);
        }
        if (!c.cells.empty()) {
            EXPECT_TRUE(Logged("Lightmap " + std::to_string(c.page) + " dynamic cells: " +
                               std::to_string(c.cells.size())));
        }
    }
}

// Two lights sharing a cell: each has its own record; the cell lists them in
// the order they first touched it, each light lists its records in cell order.
TEST_F(CompiledExport, DynamicCellsOfTwoLights)
{
    AddPages(2, 2);
    // Light 0 touches page 1 before page 0, so the order in which records are made differs from
    // the order of cells. Both entries of light 1 fall into page 0 cell 0 and must share one
    // record.
    AddLight({Entry(1, Rect(8, 8, 4, 4)), Entry(0, Rect(0, 0, 2, 2))});
    AddLight({Entry(0, Rect(0, 0, 1, 1)), Entry(0, Rect(3, 3, 2, 2))});
    map->ExportDynamicLightCells(*file);
    // Page 0 cell 0, page 1 cell 5.
    ASSERT_EQ(file->lightmapCells.count, 2);
    // Cells come out by page, although page 1 was touched first.
    EXPECT_EQ(file->lightmapCells[0].page, 0);
    EXPECT_EQ(file->lightmapCells[1].page, 1);
    EXPECT_EQ(file->lightmapCells[1].index, 5);
    // Light 0 made record 0 (page 1) then 1 (page 0); light 1 record 2 (page 0), written into twice.
    ASSERT_EQ(file->cellLights.count, 3);
    EXPECT_EQ(file->cellLights[0].cell, 1);
    EXPECT_EQ(file->cellLights[1].cell, 0);
    EXPECT_EQ(file->cellLights[2].cell, 0);
    EXPECT_EQ(file->cellLights[2].light, 1);
    EXPECT_EQ(file->cellLights[2].texels[0][0], Word(Image0(0, 0)));
    // Light 1's second entry starts at (3, 3), so cell texel (4, 3), index 28, is its image pixel
    // (1, 0). Texel 1 is covered by light 0 only and must stay zero in light 1's record.
    EXPECT_EQ(file->cellLights[2].texels[0][3 * 8 + 4], Word(Image0(1, 0)));
    EXPECT_EQ(file->cellLights[2].texels[0][1], 0u);
    auto range = [&](int32_t first, int32_t count) {
        return std::vector<uint32_t>(file->indices.begin() + first, file->indices.begin() + first + count);
    };
    // Record 1 lies in cell 0 and record 0 in cell 1, so listing by cell gives 1, 0.
    EXPECT_EQ(range(file->lights[0].firstCellLight, file->lights[0].cellLightCount), (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(range(file->lights[1].firstCellLight, file->lights[1].cellLightCount), (std::vector<uint32_t>{2}));
    EXPECT_EQ(range(file->lightmapCells[0].firstLight, file->lightmapCells[0].lightCount),
              (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(range(file->lightmapCells[1].firstLight, file->lightmapCells[1].lightCount),
              (std::vector<uint32_t>{0}));
}

TEST_F(CompiledExport, NavMeshCountFollowsNumNavHullsUpToFifteen)
{
    // Every hull gets a mesh, so only numNavHulls and the limit decide how many are exported.
    for (int32_t h = 0; h < kNavMeshCount; ++h)
        AddNavMesh(h, {0});
    // The same file is used for every case and the counts go down, so each export has to replace
    // the earlier records; appending would fail from the second case on. A negative count is taken
    // as 0.
    const std::pair<int32_t, int32_t> cases[] = {{20, 15}, {16, 15}, {15, 15}, {2, 2}, {0, 0}, {-1, 0}};
    for (const auto& [hulls, expected] : cases) {
        Info().numNavHulls = hulls;
        map->ExportNavMeshes(*file);
        EXPECT_EQ(file->navMeshes.count, expected) << hulls;
    }
}

TEST_F(CompiledExport, NavMeshRecordCopiesTheHullAndRunsTheAreas)
{
    // A hull without triangles still takes its place in the output, which keeps hull 1 at index 1.
    AddNavMesh(0, {});
    AddNavMesh(1, {0, 0, -1, 1, 1, 0});
    map->navMeshes[1].triangles[2].region = 99;   // no such region: area -1
    Info().numNavHulls = 2;
    map->ExportNavMeshes(*file);
    ASSERT_EQ(file->navMeshes.count, 2);
    EXPECT_EQ(file->navMeshes[0].triangles.count, 0);
    EXPECT_EQ(file->navMeshes[0].runs.count, 0);
    const MapNavMesh& mesh = file->navMeshes[1];
    EXPECT_EQ(mesh.agentRadius, 0.5f);
    EXPECT_EQ(mesh.agentHeight, 2.5f);
    EXPECT_EQ(mesh.gridBounds.maxv, Geom::Vec3(8, 9, 10));
    EXPECT_EQ(mesh.tileSize, 13);
    ASSERT_EQ(mesh.vertices.count, 3);
    EXPECT_EQ(mesh.vertices[2], Geom::Vec3(2, 1, 0));
    ASSERT_EQ(mesh.triangles.count, 6);
    EXPECT_EQ(mesh.triangles[3].vertices[2], 2);
    // Triangle 3 of the chain names 2 and 4. AddNavMesh builds its triangles with a 7 in the
    // seventh member, yet the exported flags must be 0.
    EXPECT_EQ(mesh.triangles[3].neighbours[0], 2);
    EXPECT_EQ(mesh.triangles[3].neighbours[2], 4);
    EXPECT_EQ(mesh.triangles[3].flags, 0);
    EXPECT_EQ(mesh.triangles[3].region, 3);
    ASSERT_EQ(mesh.regions.count, 6);
    EXPECT_EQ(mesh.regions[3].areaId, 1);
    EXPECT_EQ(mesh.regions[3].values[0], 0);
    // The region's reserved[1] was set to 40 + 1 for area 1 and comes through unchanged.
    EXPECT_EQ(mesh.regions[3].values[1], 41);
    EXPECT_EQ(mesh.regions[3].values[2], -1);
    // By triangle the areas read 0, 0, -1, 1, 1, 0. Triangle 2 belongs to no run, and the last
    // area 0 cannot join the first one because a run covers consecutive triangles only.
    ASSERT_EQ(mesh.runs.count, 3);
    const int32_t runs[3][2] = {{0, 2}, {3, 2}, {5, 1}};
    for (int32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(mesh.runs[r].firstTriangle, runs[r][0]);
        EXPECT_EQ(mesh.runs[r].triangleCount, runs[r][1]);
        EXPECT_EQ(mesh.runs[r].weight, 1.0f);
        EXPECT_EQ(mesh.runs[r].reserved, 0);
    }
}

TEST_F(CompiledExport, WholeMapLoadsBack)
{
    BuildTwoZonedRooms(*map);
    map->AddGroup();
    Fill(*map, 3, {Square(40, 40, 2), Square(41, 40, 2)});
    AddPages(2, 2);
    // The second rect is cut to texels 30 and 31 both ways, which puts it in cell 3 * 4 + 3 = 15
    // of page 1.
    AddLight({Entry(0, Rect(15, 15, 1, 1)), Entry(1, Rect(30, 30, 5, 5))});
    AddNavMesh(0, {0, 0, 2});
    Info().numNavHulls = 1;

    MapFile loaded;
    ASSERT_TRUE(Load(Export(1), loaded));
    ASSERT_EQ(loaded.groups.count, map->groups.count);
    EXPECT_GT(loaded.groups[0].polyCount, 0);
    // The world group keeps its slot with no polygons, so group indices are the same in the map
    // and in the loaded file.
    EXPECT_EQ(loaded.groups[1].polyCount, 0);
    EXPECT_EQ(loaded.groups[3].polyCount, 1);      // the two squares merged
    EXPECT_EQ(loaded.groups[3].firstPoly + 1, loaded.polys.count);
    EXPECT_GT(loaded.triangles.count, 0);
    EXPECT_EQ(loaded.leafs.count, map->bsp.leafs.count);
    EXPECT_EQ(loaded.zonePortals.count, map->bsp.zonePortals.count);
    EXPECT_GT(loaded.pvsData.count, 0);
    ASSERT_EQ(loaded.lightmapPages.count, 2);
    EXPECT_EQ(loaded.lightmapPages[1].offset, 2 * kPageSide * kPageSide * 4);
    EXPECT_EQ(loaded.lightmapPages[1].layer1Size, kPageSide * kPageSide * 4);
    // Layer 1 of page 1 at texel (3, 4).
    EXPECT_EQ(loaded.ReadTexel(loaded.lightmapPages[1].offset + kPageSide * kPageSide * 4 + (4 * kPageSide + 3) * 4),
              Word(PagePixel(1, 1, 3, 4)));
    ASSERT_EQ(loaded.lightmapCells.count, 2);
    EXPECT_EQ(loaded.lightmapCells[0].index, 5);
    EXPECT_EQ(loaded.lightmapCells[1].index, 15);
    ASSERT_EQ(loaded.cellLights.count, 2);
    // Cell 5 spans texels 8 to 15 both ways, so page texel (15, 15) is its last, 7 * 8 + 7 = 63.
    EXPECT_EQ(loaded.cellLights[0].texels[0][63], Word(Image0(0, 0)));
    ASSERT_EQ(loaded.lights.count, 1);
    EXPECT_EQ(loaded.lights[0].cellLightCount, 2);
    ASSERT_EQ(loaded.navMeshes.count, 1);
    EXPECT_EQ(loaded.navMeshes[0].triangles.count, 3);
    // Areas 0, 0, 2 make one run of two triangles and one of a single triangle.
    EXPECT_EQ(loaded.navMeshes[0].runs.count, 2);
    EXPECT_NE(loaded.mapHeap.Get(), nullptr);
    EXPECT_NE(loaded.metaHeap.Get(), nullptr);
    EXPECT_NE(loaded.mapInfo, nullptr);
}

// The export smooths the vertex normals first: on flat polygons every
// vertex normal is the triangle's own, on the polygon's front.
TEST_F(CompiledExport, ExportedNormalsAgreeWithThePolygonsPlanes)
{
    Fill(*map, 0, {Square(0, 0), Polygon({{3, 0, 0}, {3, 1, 0}, {4, 1, 1}, {4, 0, 1}}),
                   Polygon({{6, 0, 0}, {6, 0, 1}, {6, 1, 1}, {6, 1, 0}})});
    // With the stored normals zeroed, usable ones can only come from the export's own smoothing.
    for (EdPoly& poly : map->groups[0]->polys)
        for (EdVertex& v : poly.verts)
            v.normal = Geom::Vec3(0, 0, 0);
    const Geom::Vec3 planes[3] = {map->groups[0]->polys[0].plane.n, map->groups[0]->polys[1].plane.n,
                                  map->groups[0]->polys[2].plane.n};

    MapFile loaded;
    ASSERT_TRUE(Load(Export(1), loaded));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.rfind("RebuildVertexNormals took ", 0) == 0; }));
    int32_t checked = 0;
    for (const MapTriangle& triangle : loaded.triangles) {
        if (loaded.polys[triangle.poly].flags & PF_INVISIBLE)
            continue;                              // the world box: not lit, not smoothed
        ASSERT_GE(triangle.normal, 0);
        const Geom::Vec3& face = loaded.normals[triangle.normal];
        // The loop does not track which polygon a triangle came from, so the best match of the
        // three planes counts. The dot product must be close to +1; a normal on the back side
        // would give about -1.
        EXPECT_GT(std::max({Dot(face, planes[0]), Dot(face, planes[1]), Dot(face, planes[2])}), 1.0f - 1e-5f);
        for (int32_t vertex : triangle.vertices) {
            const int32_t normal = loaded.packedVertices[vertex].normal;
            ASSERT_GE(normal, 0);
            EXPECT_GT(Dot(loaded.normals[normal], face), 1.0f - 1e-5f);
        }
        ++checked;
    }
    // Three four-sided polygons make two triangles each. The count also catches a loop that
    // skipped everything.
    EXPECT_EQ(checked, 6);
}

TEST_F(CompiledExport, CompressedPayloadInflatesToTheUncompressedExport)
{
    BuildTwoZonedRooms(*map);
    AddPages(1, 1);
    const std::vector<uint8_t> plain = Export(1);
    const std::vector<uint8_t> packed = Export(0);
    // Both files must be longer than the 16-byte header, since the unsigned subtractions of 16
    // below would otherwise wrap round.
    ASSERT_GT(plain.size(), 16u);
    ASSERT_GT(packed.size(), 16u);
    EXPECT_EQ(HeaderFlags(plain) & 1u, 0u);
    EXPECT_EQ(HeaderFlags(packed) & 1u, 1u);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 4, packed.begin()));   // magic
    // The 64 spare bytes let a payload that is slightly too long inflate fully, so it shows up as
    // a difference in the comparison and not as a zlib buffer error.
    std::vector<uint8_t> inflated(plain.size() - 16 + 64);
    // Goes in as the buffer's capacity and comes back as the number of bytes produced, which the
    // resize then cuts to.
    uLongf length = uLongf(inflated.size());
    ASSERT_EQ(uncompress(inflated.data(), &length, packed.data() + 16, uLong(packed.size() - 16)), Z_OK);
    inflated.resize(length);
    EXPECT_TRUE(inflated == std::vector<uint8_t>(plain.begin() + 16, plain.end()));
}

TEST_F(CompiledExport, SummaryLinesInOrder)
{
    BuildTwoZonedRooms(*map);
    AddPages(2, 1);
    lines.clear();
    Export(1);
    const char* expected[] = {
        "--------------------", "cmap export summary:", "--------------------", "# vertices", "# normals",
        "# tangents", "# packed vertices", "# tris", "# polys", "# vertex buffers", "# lightmaps (*two textures)",
        "--------------------", "memory:", "--------------------", "vertices: # kB", "normals: # kB",
        "tangents: # kB", "uvs: # kB", "planes: # kB", "packed vertices: # kB", "indices: # kB",
        "PVS ranges: # kB", "triangles: # kB", "polys: # kB", "bsp nodes: # kB", "portals: # kB",
        "visPortals: # kB", "leafs: # kB", "zonePortals: # kB", "zones: # kB", "lightmap info: # kB",
        "Kd-tree nodes: # kB", "Kd-tree leafs: # kB", "Kd-tree elems: # kB", "lightmap data: # kB",
        "lightmap data uncompressed: # kB"};
    std::vector<std::string> summary;
    bool started = false;
    for (const std::string& line : lines) {
        // Stays set once the title is seen, so lines logged by earlier export steps are left out.
        started = started || line == "cmap export summary:";
        if (!started)
            continue;
        std::string shape;
        for (size_t i = 0; i < line.size(); ++i)
            if (std::isdigit(static_cast<unsigned char>(line[i]))) {
                // A run of digits becomes a single #, so "polys: 128 kB" turns into "polys: # kB"
                // and the list does not depend on the sizes of the test map.
                if (shape.empty() || shape.back() != '#')
                    shape += '#';
            } else {
                shape += line[i];
            }
        summary.push_back(shape);
    }
    // The + 1 stands for the rule above the title, which was logged before collecting began and is
    // put back next. With enough lines assured, the resize can only cut off later output, never
    // pad with empty strings.
    ASSERT_GE(summary.size() + 1, std::size(expected));
    summary.insert(summary.begin(), "--------------------");
    summary.resize(std::size(expected));
    EXPECT_EQ(summary, std::vector<std::string>(std::begin(expected), std::end(expected)));
    EXPECT_TRUE(Logged("1 lightmaps (*two textures)"));
    EXPECT_TRUE(Logged("lightmap data uncompressed: 8 kB"));   // 32 x 32 x 4 bytes in two layers
}

}  // namespace
