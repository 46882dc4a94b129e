#pragma once
// A world for brush tests: a loaded compiled map of three brush records and
// two zone portals, recording what brushes ask of the renderer and the
// navigation system. Tests may add geometry to the map.
#include <string>
#include <vector>

#include "engine/objects/ActorWorld.h"
#include "engine/resources/map/MapFile.h"

class BrushMapWorld : public Engine::ActorWorld {
public:
    BrushMapWorld()
    {
        map.groups.Resize(3);
        for (int32_t i = 0; i < 3; ++i)
            map.groups[i].bounds = Geom::Box3(Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(1.0f, 2.0f, 3.0f + i));
        counts.resize(2);
        SetCurrent(this);
    }
    ~BrushMapWorld() override { SetCurrent(nullptr); }

    MapFile* GetLoadedMap() override { return &map; }
    void AddToZonePortalCounts(int32_t zonePortal, int32_t brushes, int32_t open) override
    {
        if (zonePortal < 0 || size_t(zonePortal) >= counts.size())
            return;
        counts[zonePortal].brushes += brushes;
        counts[zonePortal].open += open;
    }
    void MarkBrushForRefresh(int32_t mapBrush) override { calls.push_back("refresh " + std::to_string(mapBrush)); }
    void UpdateBrushTransform(const Geom::Mat4& localToWorld, int32_t mapBrush) override
    {
        calls.push_back("transform " + std::to_string(mapBrush));
        transforms.push_back(localToWorld);
    }
    void SetNavAreaEnabled(int32_t area, bool enabled) override
    {
        calls.push_back("area " + std::to_string(area) + (enabled ? " enabled" : " blocked"));
    }

    struct ZonePortalCounts {
        int32_t brushes = 0;                          // brushes that list the portal
        int32_t open = 0;                             // those of them that leave it open
    };

    MapFile map;
    std::vector<ZonePortalCounts> counts;
    std::vector<std::string> calls;
    std::vector<Geom::Mat4> transforms;
};
