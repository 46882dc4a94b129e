#pragma once
// A world for navigating-agent and path-node tests: the navigation system
// answers routes by a rule the test sets (by default the scripted route, the
// same for every request), the avoidance sweep by a rule (by default no
// hit), the zone look-up with a water zone below waterLevel; every request
// and every debug line or box is recorded. Safe on job workers: the records
// are kept under one lock and the rules must only read what the test set.
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "core/object/RefCounted.h"
#include "core/reflect/ClassDesc.h"
#include "engine/objects/ActorWorld.h"
#include "engine/objects/ZoneInfo.h"
#include "engine/objects/tests/ScriptedTraceWorld.h"

class ScriptedNavWorld : public Engine::ActorWorld {
public:
    struct RouteRequest {
        int32_t hull;
        Geom::Vec3 start;
        Geom::Vec3 goal;
        int32_t startTriangle;
        int32_t endTriangle;
    };
    struct PickRequest {
        int32_t hull;
        Geom::Vec3 centre;
        float radius;
        bool option;
    };
    using TraceCall = ScriptedTraceWorld::TraceCall;
    struct DebugShape {
        bool isBox;
        Geom::Vec3 a;                                 // line start or box minimum
        Geom::Vec3 b;                                 // line end or box maximum
        Image::Color color;
    };
    using RouteRule = std::function<bool(const Geom::Vec3& start, const Geom::Vec3& goal, std::vector<Geom::Vec3>& route)>;
    using TraceRule = std::function<BoxHit(const Geom::Ray3& ray, Engine::Actor* ignore)>;

    ScriptedNavWorld()
    {
        water = Ref<Engine::ZoneInfo>(static_cast<Engine::ZoneInfo*>(ClassDesc::CreateInstance(Engine::ZoneInfo::StaticClass())));
        water->isWater = true;
        SetCurrent(this);
    }
    ~ScriptedNavWorld() override { SetCurrent(nullptr); }

    bool FindRoute(int32_t hullIndex, const Geom::Vec3& start, const Geom::Vec3& goal, Array<Geom::Vec3>& route,
                   int32_t startTriangle, int32_t endTriangle) override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            routeRequests.push_back({hullIndex, start, goal, startTriangle, endTriangle});
        }
        std::vector<Geom::Vec3> points = route_;
        bool found = routeFound;
        if (routeRule) {
            points.clear();
            found = routeRule(start, goal, points);
        }
        route.Clear();
        for (const Geom::Vec3& point : points)
            route.Add(point);
        return found;
    }
    Geom::Vec3 PickRandomNavPoint(int32_t hullIndex, const Geom::Vec3& centre, float radius, bool option) override
    {
        std::lock_guard<std::mutex> hold(lock);
        pickRequests.push_back({hullIndex, centre, radius, option});
        return pickedPoint;
    }
    BoxHit TraceBox(const Geom::Box3& box, const Geom::Ray3& ray, float maxFraction, uint32_t flags,
                    Engine::Actor* ignore) override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            traces.push_back({box, ray, maxFraction, flags, ignore});
        }
        if (traceRule)
            return traceRule(ray, ignore);
        BoxHit none;
        none.fraction = maxFraction;
        return none;
    }
    Engine::ZoneInfo* GetZoneAt(const Geom::Vec3& point) override { return point.z < waterLevel ? water.Get() : nullptr; }
    void AddAsyncTickActor(Ref<Engine::Actor> actor) override
    {
        std::lock_guard<std::mutex> hold(lock);
        asyncActors.push_back(actor);
    }
    void DebugLine(const Geom::Vec3& from, const Geom::Vec3& to, Image::Color color) override
    {
        std::lock_guard<std::mutex> hold(lock);
        debugShapes.push_back({false, from, to, color});
    }
    void DebugBox(const Geom::Box3& box, Image::Color color) override
    {
        std::lock_guard<std::mutex> hold(lock);
        debugShapes.push_back({true, box.minv, box.maxv, color});
    }

    // The scripted answer of every route request.
    void SetRoute(std::vector<Geom::Vec3> points, bool found = true)
    {
        route_ = std::move(points);
        routeFound = found;
    }

    RouteRule routeRule;
    TraceRule traceRule;
    bool routeFound = true;
    Geom::Vec3 pickedPoint{0.0f, 0.0f, 0.0f};
    float waterLevel = -1e30f;                        // no water
    Ref<Engine::ZoneInfo> water;

    std::mutex lock;
    std::vector<RouteRequest> routeRequests;
    std::vector<PickRequest> pickRequests;
    std::vector<TraceCall> traces;
    std::vector<Ref<Engine::Actor>> asyncActors;
    std::vector<DebugShape> debugShapes;

private:
    std::vector<Geom::Vec3> route_;
};
