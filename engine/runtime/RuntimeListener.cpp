// Music by name, the listener, the zone damping heard from the listener's
// zone and the reverb the listener's zone asks for.
#include "audio/HighLevelAudio.h"
#include "core/containers/MinHeap.h"
#include "core/system/Profiler.h"
#include "engine/objects/Game.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/runtime/Runtime.h"

namespace {

constexpr float kDampingLevels = 15.0f;             // a portal's level over this is its damping

// The two bytes after a zone portal's damping level.
bool IsOpenedDoor(const MapZonePortal& portal)
{
    const uint8_t blockable = portal.spare[0], openCount = portal.spare[1];
    return blockable != 0 && openCount != 0;
}

}  // namespace

void Runtime::PlayMusic(const String& name, float fadeSeconds)
{
    if (!audio || name == musicName)
        return;
    musicName = name;                                // before the start: a failed one is not retried
    audio->PlayMusic(String("Music/") + name, fadeSeconds, true);
}

void Runtime::StopMusic(float fadeSeconds)
{
    if (!audio)
        return;
    musicName = String();
    audio->StopMusic(fadeSeconds);
}

void Runtime::UpdateListener(const Geom::Vec3& position, const Geom::Mat3& axes)
{
    Geom::Vec3 p = position;
    const Engine::Game* game = GetGame();
    if (game && game->paused)
        p = Geom::Vec3(1e10f, 1e10f, 1e10f);         // far outside the map: every zone undamped
    EvaluateListenerZoneDamping(p);
    if (!audio)
        return;
    audio->SetListener(p, axes, Geom::Vec3(0.0f, 0.0f, 0.0f));
    SetListenerZone(GetZoneAt(p));
}

void Runtime::SetListenerZone(const Engine::ZoneInfo* zone)
{
    waterMixTarget = zone && zone->isWater ? 1.0f : 0.0f;
    const String name = zone ? zone->reverbEffectName : String();
    if (name == zoneReverbName)
        return;
    zoneReverbName = name;                           // a name without a definition is not looked up again
    if (Ref<ReverbEffect>* made = reverbs.FindValue(name)) {
        zoneReverb.store(made->Get());
        return;
    }
    HashedName key(name.CStr(), name.Length());
    if (Ref<ReverbDef> definition = soundDefs.FindReverb(key)) {
        Ref<ReverbEffect> effect(new ReverbEffect);
        auto entry = reverbs.FindOrAdd(name);
        if (effect && entry && effect->Setup(*definition, sampleRate)) {
            effect->SetGain(0.0f, 0.0f);
            entry.Value() = effect;
            zoneReverb.store(effect.Get());
            return;
        }
        if (entry)
            reverbs.Remove(name);
    }
    Ref<ReverbEffect>* neutral = reverbs.FindValue(String());
    zoneReverb.store(neutral ? neutral->Get() : nullptr);
}

float Runtime::GetZoneValueAt(const Geom::Vec3& point)
{
    if (zoneDamping.IsEmpty())
        return 0.0f;
    const int32_t leaf = mapFile.FindLeaf(point);
    if (leaf < 0 || leaf >= mapFile.leafs.count)
        return 0.0f;
    const int32_t zone = mapFile.leafs[leaf].zone;
    return zone >= 0 && zone < zoneDamping.count ? zoneDamping[zone] : 0.0f;
}

// Shortest paths from the listener's zone, a portal costing its level / 15;
// an opened door costs nothing. A zone may be pushed twice; its later pop
// changes nothing.
void Runtime::EvaluateListenerZoneDamping(const Geom::Vec3& position)
{
    ProfileScope scope("EvaluateListenerZoneDamping");
    const int32_t zoneCount = mapFile.zones.count;
    if (!zoneDamping.Resize(zoneCount))
        return;
    const int32_t leaf = mapFile.FindLeaf(position);
    const int32_t start = leaf >= 0 && leaf < mapFile.leafs.count ? mapFile.leafs[leaf].zone : -1;
    if (start < 0 || start >= zoneCount) {
        zoneDamping.Fill(0.0f);
        return;
    }
    zoneDamping.Fill(1.0f);
    Array<bool> visited;
    if (!visited.Resize(zoneCount))
        return;
    MinHeap<KeyedIndex> heap;
    heap.Push(KeyedIndex{0.0f, start});
    while (!heap.IsEmpty()) {
        const KeyedIndex reached = heap.Pop();
        const int32_t z = reached.index;
        visited[z] = true;
        const float d = std::min(zoneDamping[z], reached.key);
        zoneDamping[z] = d;
        const MapZone& record = mapFile.zones[z];
        for (int32_t i = 0; i < record.zonePortalCount; ++i) {
            const int64_t entry = int64_t(record.firstZonePortal) + i;
            if (entry < 0 || entry >= mapFile.indices.count)
                break;
            const uint32_t portalIndex = mapFile.indices[int32_t(entry)];
            if (portalIndex >= uint32_t(mapFile.zonePortals.count))
                continue;
            const MapZonePortal& portal = mapFile.zonePortals[int32_t(portalIndex)];
            const int32_t w = portal.otherZone;
            if (w < 0 || w >= zoneCount || visited[w])
                continue;
            const float level = IsOpenedDoor(portal) ? 0.0f : float(portal.damping);
            if (!heap.Push(KeyedIndex{d + level / kDampingLevels, w}))
                return;
        }
    }
}
