// The map's two object heaps: "*map" with its actors, "*meta" with its
// metadata (the Engine::MapInfo among it). Each is a Core::Package held by
// reference, its hook the map's objectHook.
#include "core/containers/Sort.h"
#include "core/io/Stream.h"
#include "core/object/Package.h"
#include "core/reflect/ClassDesc.h"
#include "engine/objects/Brush.h"
#include "engine/objects/MapInfo.h"
#include "engine/resources/map/MapFile.h"

namespace {

bool IsMapBrushObject(const Core::Object* object)
{
    return object && object->IsA(Engine::Brush::StaticClass());
}

}  // namespace

Ref<Core::Package> MapFile::NewHeap(const char* name) const
{
    auto* package = static_cast<Core::Package*>(ClassDesc::CreateInstance(Core::Package::StaticClass()));
    Ref<Core::Package> heap(package);
    if (heap) {
        if (name)
            heap->name = Name(name);
        heap->hook = objectHook;
    }
    return heap;
}

void MapFile::CreateObjectHeaps()
{
    mapHeap = NewHeap("*map");
    metaHeap = NewHeap("*meta");
    mapInfo = nullptr;   // it lived in the meta heap just let go
}

void MapFile::ReleaseObjectHeaps()
{
    mapHeap.Reset();
    metaHeap.Reset();
    mapInfo = nullptr;   // it lived in the meta heap
    for (MapGroup& group : groups)
        group.owner.Reset();
}

void MapFile::CreateMissingHeaps()
{
    if (!mapHeap)
        mapHeap = NewHeap("*map");
    if (metaHeap)
        return;
    metaHeap = NewHeap("*meta");
    if (metaHeap) {
        Core::Object* info = metaHeap->CreateObject(Name("Engine::MapInfo"), false);
        mapInfo = info && info->IsA(Engine::MapInfo::StaticClass()) ? static_cast<Engine::MapInfo*>(info) : nullptr;
    }
}

bool MapFile::LoadHeap(Stream& stream, Ref<Core::Package>& heap)
{
    uint32_t present = 0;
    if (!stream.ReadValue(present))
        return false;
    if (present == 0)
        return true;
    // The package takes its name from the file.
    heap = NewHeap(nullptr);
    return heap && heap->Load(stream);
}

bool MapFile::SaveHeap(Stream& stream, const Ref<Core::Package>& heap) const
{
    return stream.WriteValue(uint32_t(heap ? 1 : 0)) && (!heap || heap->Save(stream, false));
}

bool MapFile::PlaceBrushes()
{
    if (!mapHeap)
        return true;
    Array<Core::Object*>& objects = mapHeap->children;
    for (int32_t i = objects.count - 1; i >= 0; --i) {
        if (!IsMapBrushObject(objects[i]))
            continue;
        auto* brush = static_cast<Engine::Brush*>(objects[i]);
        if (brush->mapBrush >= groups.count)
            return false;
        if (brush->mapBrush >= 0)
            brush->origin = groups[brush->mapBrush].origin;
        if (brush->csgType != Engine::Brush::CSG_NONE) {
            // CSG brushes were built into the geometry; the game has no use for them.
            objects.RemoveAt(i);
            brush->outer = nullptr;
            brush->Release();
        }
    }
    return true;
}

Engine::MapInfo* MapFile::FirstMapInfo() const
{
    if (!metaHeap)
        return nullptr;
    for (Core::Object* object : metaHeap->children)
        if (object && object->IsA(Engine::MapInfo::StaticClass()))
            return static_cast<Engine::MapInfo*>(object);
    return nullptr;
}

void MapFile::SortObjects(Core::Object** objects, int32_t count)
{
    // Descending by "is a brush": brushes (and movers) first. The core's merge
    // sort keeps each part in its order and merges through a buffer of 3500
    // references.
    StableSort(objects, count, [](const Core::Object* a, const Core::Object* b) {
        return IsMapBrushObject(a) && !IsMapBrushObject(b);
    });
}
