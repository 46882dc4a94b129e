#pragma once
// The navigation tests' world: Core started, a map whose hull 0 is the grid
// fixture, hull 1 the two-storey ramp and hull 2 a mesh without triangles, a
// NavSystem pointed at it, and the
// deferred calls kept in a list the test runs as the main thread would.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/system/Core.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/NavSystem.h"
#include "engine/runtime/tests/NavTestMeshes.h"

class NavTest : public ::testing::Test {
protected:
    static constexpr int32_t kGrid = 0;
    static constexpr int32_t kRamp = 1;
    static constexpr int32_t kEmpty = 2;
    static constexpr int32_t kHullCount = 3;

    void SetUp() override
    {
        Core::Init(nullptr);
        map_ = std::make_unique<MapFile>();
        map_->navMeshes.Resize(kHullCount);
        ASSERT_TRUE(NavGridFixture::Build(map_->navMeshes[kGrid]));
        ASSERT_TRUE(NavRampFixture::Build(map_->navMeshes[kRamp]));
        nav.SetMap(map_.get());
        PostDeferredCall.BindLambda([this](const DeferredCall& call) { deferred_.push_back(call); });
    }
    void TearDown() override
    {
        PostDeferredCall.Reset();
        deferred_.clear();
        nav.SetMap(nullptr);
        map_.reset();
        Core::Shutdown();
    }

    MapNavMesh& Hull(int32_t hull) { return map_->navMeshes[hull]; }
    int32_t PendingDeferredCalls() const { return int32_t(deferred_.size()); }
    void RunDeferredCalls()
    {
        std::vector<DeferredCall> calls;
        calls.swap(deferred_);
        for (const DeferredCall& call : calls)
            call.Invoke();
    }
    // A point on the surface of the triangle (weights of corners 1 and 2),
    // raised by half the agent height as agents stand.
    Geom::Vec3 PointOn(int32_t hull, int32_t triangle, float a, float b)
    {
        const MapNavMesh& mesh = Hull(hull);
        const MapNavTriangle& t = mesh.triangles[triangle];
        const Geom::Vec3 c0 = mesh.vertices[t.vertices[0]];
        const Geom::Vec3 p = c0 + (mesh.vertices[t.vertices[1]] - c0) * a + (mesh.vertices[t.vertices[2]] - c0) * b;
        return Geom::Vec3(p.x, p.y, p.z + mesh.agentHeight * 0.5f);
    }

    NavSystem nav;

private:
    std::unique_ptr<MapFile> map_;
    std::vector<DeferredCall> deferred_;
};
