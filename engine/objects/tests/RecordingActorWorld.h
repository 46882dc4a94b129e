/*
 * Acts as the current world for actors under test and keeps a trace of their requests in public
 * fields. The constructor installs the object through SetCurrent and the destructor sets null, so
 * an actor should run only while the world is alive, and two worlds must not overlap. A test sets
 * the answers first (zoneValue, the zones, mapInfo, nextHit), runs the actor, then reads the
 * lists, counters and last trace arguments. Nothing resets these between steps, so a test compares
 * against earlier values or uses a new world.
 */
#pragma once
// A world for actor tests that records what the actors ask of it. Leaves
// are sets of actors; the collector answers a fixed grid of unit cells (leaf
// = cell index) in a scrambled, non-ascending order, as a tree walk would.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/objects/Actor.h"
#include "engine/objects/ActorWorld.h"

class RecordingActorWorld : public Engine::ActorWorld {
public:
    RecordingActorWorld() { SetCurrent(this); }
    ~RecordingActorWorld() override { SetCurrent(nullptr); }

    float GetZoneValueAt(const Geom::Vec3&) override { return zoneValue; }
    void AddAsyncTickActor(Ref<Engine::Actor> actor) override { asyncActors.push_back(actor); }
    void PrecacheMaterial(const String& name) override { precached.push_back(std::string("material ") + name.CStr()); }
    void PrecacheSound(const String& name) override { precached.push_back(std::string("sound ") + name.CStr()); }
    Core::Package* GetLevelPackage() override { return levelPackage; }
    Engine::MapInfo* GetMapInfo() override { return mapInfo; }
    void AddActorToLeaf(int32_t leaf, Engine::Actor* actor) override
    {
        ++leafCalls;
        // A set holds an actor once per leaf, so a repeated add shows only in leafCalls.
        leaves[leaf].insert(actor);
    }
    void RemoveActorFromLeaf(int32_t leaf, Engine::Actor* actor) override
    {
        ++leafCalls;
        leaves[leaf].erase(actor);
    }
    // Cells of a 16 x 16 x 16 grid of unit cubes at the origin.
    void CollectLeavesInBox(const Geom::Box3& box, Array<int32_t>& out) override
    {
        ++collects;
        // Both comparisons are closed, so a box that only touches a cell's face takes that cell
        // too: an x range of 0.5 to 1.0 gives cells 0 and 1. Cell (1, 2, 3) has the index 1 + 16 *
        // (2 + 16 * 3) = 801.
        std::vector<int32_t> found;
        for (int32_t z = 0; z < 16; ++z)
            for (int32_t y = 0; y < 16; ++y)
                for (int32_t x = 0; x < 16; ++x)
                    if (box.minv.x <= x + 1 && box.maxv.x >= x && box.minv.y <= y + 1 && box.maxv.y >= y &&
                        box.minv.z <= z + 1 && box.maxv.z >= z)
                        found.push_back(x + 16 * (y + 16 * z));
        // a front-child-first walk: not ascending
        std::reverse(found.begin(), found.end());
        // Six cells reversed to 5 4 3 2 1 0 become 3 2 1 0 5 4; with fewer than three, the shift
        // is zero and they stay descending.
        std::rotate(found.begin(), found.begin() + found.size() / 3, found.end());
        for (int32_t leaf : found)
            out.Add(leaf);
    }
    Engine::ZoneInfo* GetZoneAt(const Geom::Vec3& point) override { return point.x < zoneSplitX ? zoneA : zoneB; }
    void PlaceDecal(const String& material, const Geom::Vec3&, const Geom::Vec3&, float size, float, float,
                    float) override
    {
        decals.push_back(std::string(material.CStr()) + " " + std::to_string(size));
    }
    HitRecord Raycast(const Geom::Vec3&, const Geom::Vec3&, float fractionLimit, uint32_t mask,
                      Engine::Actor* ignore) override
    {
        traceMask = mask;
        traceIgnore = ignore;
        traceLimit = fractionLimit;
        return nextHit;
    }

    int32_t ActorLeafCount(const Engine::Actor* actor) const
    {
        int32_t n = 0;
        for (const auto& [leaf, set] : leaves)
            n += int32_t(set.count(const_cast<Engine::Actor*>(actor)));
        return n;
    }

    float zoneValue = 0.0f;
    std::vector<Ref<Engine::Actor>> asyncActors;
    std::vector<std::string> precached;
    Core::Package* levelPackage = nullptr;
    Engine::MapInfo* mapInfo = nullptr;
    std::map<int32_t, std::set<Engine::Actor*>> leaves;
    int32_t leafCalls = 0;
    int32_t collects = 0;
    float zoneSplitX = 1e30f;
    Engine::ZoneInfo* zoneA = nullptr;
    Engine::ZoneInfo* zoneB = nullptr;
    std::vector<std::string> decals;
    HitRecord nextHit;
    uint32_t traceMask = 0;
    Engine::Actor* traceIgnore = nullptr;
    float traceLimit = 0.0f;
};
