// Loading the editor map file. Every count in it is outside data: each one is
// held to the bytes a stream of known size still holds before anything is
// sized for it, and inside the inflated group block (whose size is unknown)
// elements are appended as they arrive.
#include <algorithm>
#include <new>

#include "core/compression/InflateStream.h"
#include "core/containers/HashMap.h"
#include "core/io/MemoryStream.h"
#include "core/system/Log.h"
#include "core/system/Profiler.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapFileVersion.h"
#include "image/png/PngRead.h"

namespace {

// Sizes that the stream cannot tell are read in pieces of this many bytes,
// so storage never runs far ahead of the bytes that arrived.
constexpr int32_t kLoadPieceBytes = 65536;

// Smallest stored forms: a group record before 0x10002 (vectors, bounds and
// the polygon count), a material name (its length), a PNG file (signature,
// header, one data chunk and the end chunk), a layout record (its list count).
constexpr int64_t kOldestGroupRecordBytes = 52;
constexpr int64_t kMaterialNameMinBytes = 4;
constexpr int64_t kPngMinBytes = 57;
constexpr int64_t kLayoutRecordMinBytes = 4;

// A tree without the zones of another map: a reset keeps the zones and zone
// portals for the build stages that refill them, which a load does not run.
void ClearBspTree(BspTree& tree)
{
    tree.Reset();
    tree.zonePortals.Clear();
    tree.zones.Clear();
}

bool ReadMapBytes(Stream& stream, uint32_t size, Array<uint8_t>& out)
{
    out.Clear();
    if (size > uint32_t(INT32_MAX) || !EdStreamCanHold(stream, size, 1))
        return false;
    for (uint32_t done = 0; done < size;) {
        const int32_t piece = int32_t(std::min<uint32_t>(size - done, kLoadPieceBytes));
        const int32_t at = out.count;
        if (!out.Resize(at + piece) || !stream.ReadExact(out.items + at, piece))
            return false;
        done += uint32_t(piece);
    }
    return true;
}

bool ReadMapString(Stream& stream, String& text)
{
    uint32_t length = 0;
    Array<uint8_t> bytes;
    if (!stream.ReadValue(length) || !ReadMapBytes(stream, length, bytes))
        return false;
    text = String(reinterpret_cast<const char*>(bytes.items), bytes.count);
    return true;
}

// Groups 0 to 2, the world box in group 1, when the file gave fewer groups.
void EnsureStandardGroupsAfterLoad(EdMap& map)
{
    if (map.groups.count >= 3)
        return;
    if (map.groups.IsEmpty())
        map.groups.Add(Ref<EdBrush>(new EdBrush()));
    map.ResetCsgWorld();
}

}  // namespace

bool EdMap::Load(Stream& stream)
{
    ProfileScope scope("EdMap::Load");
    ResetForLoad();
    const bool loaded = LoadSections(stream);
    // A map that failed half way still has its standard groups and no
    // material index that leaves the table, so every operation can run on it.
    EnsureStandardGroupsAfterLoad(*this);
    RepairMaterialIndices();
    RepairBrushGroupNumbers();
    FindOrCreateMetaObject();
    mapPackage->name = Name("*map");
    metaPackage->name = Name("*meta");
    return loaded;
}

// Nothing of the old map stays: no preview, no selection, an empty and clean
// history, no pages or layouts, an empty tree, new empty packages. The next
// step end takes the whole-map pass, which links the actors again.
void EdMap::ResetForLoad()
{
    RestorePreview();
    selection.Clear();
    UpdateSelectionBounds();
    ClearActorMarks();
    NotifySelectionChanged();
    history.GetStack()->Clear(true);
    ClearLightmapPages();
    ClearBspTree(bsp);
    MakeEmptyPackages();
    lightmapLayouts.Clear();
    groups.Clear();
    const NavMeshBuilder fresh;
    for (NavMeshBuilder& navMesh : navMeshes) {
        navMesh.Reset();
        navMesh.gridBounds = fresh.gridBounds;
        navMesh.tileSize = fresh.tileSize;
    }
    changeLog.EndTracking();
    changeLog.NoteUnknown();
    changeLog.NoteMarksUnknown();
}

bool EdMap::LoadSections(Stream& stream)
{
    uint32_t version = 0;
    uint32_t groupCount = 0;
    if (!stream.ReadValue(version) || !stream.ReadValue(groupCount))
        return false;
    if (version >= kEdMapFileVersionEnd) {
        LogLine::Printf("EdMap::Load => bad map version");
        return false;
    }
    if (!LoadGroups(stream, version, groupCount))
        return false;
    EnsureStandardGroupsAfterLoad(*this);
    groups[0]->origin = Geom::Vec3(0.0f, 0.0f, 0.0f);
    if (!LoadMaterials(stream))
        return false;
    if (version >= kEdMapVersionPages && !LoadLightmapPages(stream))
        return false;
    if (version >= kEdMapVersionLayout && !LoadLayouts(stream))
        return false;
    if (version >= kEdMapVersionPackage) {
        if (!mapPackage->Load(stream))
            return false;
        LinkBrushActors();
    }
    if (version >= kEdMapVersionMeta && !metaPackage->Load(stream))
        return false;
    if (version >= kEdMapVersionNavMeshes)
        for (NavMeshBuilder& navMesh : navMeshes)
            if (!navMesh.Read(stream))
                return false;
    return true;
}

bool EdMap::LoadGroups(Stream& stream, uint32_t version, uint32_t groupCount)
{
    if (version < kEdMapVersionCompressed) {
        if (!EdStreamCanHold(stream, groupCount, kOldestGroupRecordBytes))
            return false;
        return LoadGroupRecords(stream, version, groupCount);
    }
    uint32_t blockSize = 0;
    Array<uint8_t> block;
    if (!stream.ReadValue(blockSize) || !ReadMapBytes(stream, blockSize, block))
        return false;
    MemoryStream source = MemoryStream::FromBuffer(block.items, block.count);
    void* memory = InflateStream::Allocate();
    if (!memory)
        return false;
    Ref<Stream> inflater(new (memory) InflateStream(&source, Inflate::FormatZlib, false));
    if (!LoadGroupRecords(*inflater, version, groupCount))
        return false;
    // A tree that does not read whole is no tree.
    if (version >= kEdMapVersionTree && !bsp.Read(*inflater, version)) {
        ClearBspTree(bsp);
        return false;
    }
    return true;
}

bool EdMap::LoadGroupRecords(Stream& stream, uint32_t version, uint32_t groupCount)
{
    for (uint32_t i = 0; i < groupCount; ++i) {
        EdBrush& group = *groups[groups.Add(Ref<EdBrush>(new EdBrush()))];
        if (!group.Read(stream, version))
            return false;
    }
    return true;
}

bool EdMap::LoadMaterials(Stream& stream)
{
    uint32_t count = 0;
    if (!stream.ReadValue(count) || !EdStreamCanHold(stream, count, kMaterialNameMinBytes))
        return false;
    ClearMaterials();
    for (uint32_t i = 0; i < count; ++i) {
        String name;
        if (!ReadMapString(stream, name))
            return false;
        FindOrAddMaterial(name);
    }
    return true;
}

// The page list count is the map's only once every page decoded, so the
// lists in use always hold the same number of pages.
bool EdMap::LoadLightmapPages(Stream& stream)
{
    uint32_t listCount = 0;
    uint32_t pageCount = 0;
    if (!stream.ReadValue(listCount) || !stream.ReadValue(pageCount))
        return false;
    if (listCount > uint32_t(kLightmapPageListCapacity)) {
        LogLine::Printf("EdMap::Load => %u lightmap page lists, at most %d", listCount, kLightmapPageListCapacity);
        return false;
    }
    if (pageCount > uint32_t(INT32_MAX) || !EdStreamCanHold(stream, uint64_t(listCount) * pageCount, kPngMinBytes))
        return false;
    for (uint32_t list = 0; list < listCount; ++list) {
        Array<Bitmap>& pages = lightmapPages[list];
        for (uint32_t page = 0; page < pageCount; ++page) {
            pages.Add(Bitmap());
            if (!PngRead::Read(stream, pages.Last())) {
                pages.RemoveAt(pages.count - 1);
                return false;
            }
        }
    }
    lightmapPageListCount = int32_t(listCount);
    LogLine::Printf("Loaded map: # of lightmap atlases: %d, bases:%d", int32_t(pageCount), int32_t(listCount));
    return true;
}

bool EdMap::LoadLayouts(Stream& stream)
{
    uint32_t count = 0;
    if (!stream.ReadValue(count) || count > uint32_t(INT32_MAX) ||
        !EdStreamCanHold(stream, count, kLayoutRecordMinBytes))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        LightmapCells& cells = lightmapLayouts[lightmapLayouts.Add(LightmapCells())];
        if (!LightmapLayout::Read(cells, stream))
            return false;
    }
    return true;
}

// Indices below -1 are repaired too: the export and the OBJ writer index the
// table with every index other than -1.
void EdMap::RepairMaterialIndices()
{
    const int32_t count = materials.Count();
    for (const Ref<EdBrush>& group : groups)
        for (EdPoly& poly : group->polys)
            if (poly.material < -1 || poly.material >= count) {
                LogLine::Printf("ERROR: found out-of-range material index %d/%d; %d verts => resetting", poly.material,
                                count, poly.verts.count);
                poly.material = -1;
            }
}

// Every step's end packs the brush group numbers, so a saved map holds none
// as large as its polygon count; a damaged file may. Such numbers would size
// the packing's table and overflow the count that new numbers continue
// from, so they are packed here, in order of first appearance, as the next
// step's end would pack them.
void EdMap::RepairBrushGroupNumbers()
{
    int64_t polygons = 0;
    int32_t largest = -1;
    for (const Ref<EdBrush>& group : groups) {
        polygons += group->polys.count;
        for (const EdPoly& poly : group->polys)
            largest = std::max(largest, poly.brushGroup);
    }
    if (largest < polygons)
        return;
    HashMap<int32_t, int32_t> renumbering;
    for (const Ref<EdBrush>& group : groups)
        for (EdPoly& poly : group->polys) {
            if (poly.brushGroup < 0)
                continue;
            auto found = renumbering.Find(poly.brushGroup);
            if (!found) {
                const int32_t next = renumbering.Count();
                found = renumbering.FindOrAdd(poly.brushGroup);
                found.Value() = next;
            }
            poly.brushGroup = found.Value();
        }
    LogLine::Printf("ERROR: found brush group index %d with %d polys => renumbered", largest, int32_t(polygons));
}
