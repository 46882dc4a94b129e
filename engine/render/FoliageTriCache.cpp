/*
 * Keeps generated plants in flat arrays addressed by index: the map leads from a triangle to its
 * entry, and the entry to its plant chain. Freed slots go back to the allocators while the arrays
 * are emptied only in Clear, so an index stays valid until its own slot is freed. Merge copies
 * chains through AllocPlant and Insert, and Tick drops old ones through Evict.
 */
#include "engine/render/FoliageTriCache.h"

#include <utility>

#include "core/system/Profiler.h"

int32_t FoliageTriCache::Insert(FoliageTriEntry& entry)
{
    const int32_t index = entrySlots.Alloc();
    if (index >= entries.count && !entries.Resize(index + 1)) {   // new slots are free entries
        entrySlots.Free(index);
        return -1;
    }
    entryMap.FindOrAdd(entry.triangle).Value() = index;
    std::swap(entry, entries[index]);
    return index;
}

int32_t FoliageTriCache::Find(int32_t triangle)
{
    const int32_t* index = entryMap.FindValue(triangle);
    if (!index)
        return -1;
    entries[*index].age = 0.0f;
    return *index;
}

int32_t FoliageTriCache::AllocPlant()
{
    const int32_t index = plantSlots.Alloc();
    if (index >= plants.count && !plants.Resize(index + 1)) {
        plantSlots.Free(index);
        return -1;
    }
    // A reused slot still holds its former plant, whose next could lead into an unrelated chain.
    plants[index] = FoliagePlantInstance();
    return index;
}

void FoliageTriCache::FreePlant(int32_t index)
{
    plantSlots.Free(index);
    plants[index].type = nullptr;
}

void FoliageTriCache::Clear()
{
    plants.Clear();
    plantSlots.Reset(0);
    entries.Clear();
    entrySlots.Reset(0);
    entryMap.Clear();
}

void FoliageTriCache::Evict(int32_t triangle)
{
    const int32_t* found = entryMap.FindValue(triangle);
    if (!found)
        return;
    // Copied because found points into the map, from which the triangle is removed below.
    const int32_t index = *found;
    FoliageTriEntry& entry = entries[index];
    entry.triangle = -1;
    entry.bounds = Geom::Box3();
    for (int32_t plant = entry.firstPlant; plant >= 0;) {
        const int32_t next = plants[plant].next;
        FreePlant(plant);
        plant = next;
    }
    entry.firstPlant = -1;
    entrySlots.Free(index);
    entryMap.Remove(triangle);
}

void FoliageTriCache::Merge(FoliageTriCache& other)
{
    for (const FoliageTriEntry& source : other.entries) {
        if (source.triangle < 0 || entryMap.Contains(source.triangle))
            continue;
        FoliageTriEntry copy = source;
        copy.firstPlant = -1;
        int32_t previous = -1;
        for (int32_t plant = source.firstPlant; plant >= 0; plant = other.plants[plant].next) {
            const int32_t slot = AllocPlant();
            if (slot < 0)
                break;                           // out of memory: the chain ends early
            plants[slot] = other.plants[plant];
            // The copied next numbers a slot of the other cache, so the link is rebuilt with slots
            // of this one: a chain 4, 9 there may become 0, 1 here.
            plants[slot].next = -1;
            if (previous < 0)
                copy.firstPlant = slot;
            else
                plants[previous].next = slot;
            previous = slot;
        }
        Insert(copy);
    }
    other.Clear();
}

void FoliageTriCache::Tick(float seconds)
{
    ProfileScope scope("FoliageTriCache::Tick");
    for (int32_t index = 0; index < entries.count; ++index) {
        FoliageTriEntry& entry = entries[index];
        if (entry.triangle < 0)
            continue;
        entry.age += seconds;
        // The limit itself is still kept: with ticks of 2 s, an unused entry starting at 0 reaches
        // 2, 4 and 6 and goes on the third. Evict does not resize entries, so the loop can carry
        // on.
        if (entry.age > kMaxAge)
            Evict(entry.triangle);
    }
}
