#pragma once
// Shared pieces of the BSP tests: a fixture that runs Core and records log
// lines, polygons from corner lists, and the live allocated bytes of the
// process for checks that a tree gives back everything it took.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/system/Core.h"
#include "core/system/Log.h"
#include "engine/compiler/BspOrders.h"
#include "engine/compiler/BspTree.h"
#include "geom/Polygon3.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>

#include "core/memory/Heap.h"
#endif

namespace BspTest {

// With the heap routed to malloc under AddressSanitizer its allocator counts
// every block; otherwise the engine heap's live payload plus the C runtime's.
inline int64_t LiveBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return int64_t(__sanitizer_get_current_allocated_bytes());
#else
    return int64_t(GlobalHeap().Statistics().liveBytes) + int64_t(mallinfo2().uordblks);
#endif
}

// Pools and first-use tables stay after a first run: what a second run of the
// scenario leaves behind is what it leaks.
template <typename Scenario>
int64_t LiveBytesKeptBy(Scenario scenario)
{
    scenario();
    const int64_t before = LiveBytes();
    scenario();
    return LiveBytes() - before;
}

// A BSP input polygon through the corners in order, its plane fitted
// (the front sees the corners clockwise), flags in user1/user2.
inline Geom::Polygon3 Poly(std::initializer_list<Geom::Vec3> corners, uint64_t flags = 0)
{
    Geom::Polygon3 poly;
    for (const Geom::Vec3& c : corners)
        poly.points.Add(c);
    poly.plane = poly.ComputePlane();
    SetBspInputFlags(poly, flags);
    return poly;
}

// Core runs for each test so that log lines reach the recorder.
class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        Log::Get()->AddCallback(LogCallback::FromMethod(this, &LoggingTest::Record));
    }
    void TearDown() override
    {
        Log::Get()->RemoveCallback(LogCallback::FromMethod(this, &LoggingTest::Record));
        Core::Shutdown();
    }
    void Record(const String& line) { lines.emplace_back(line.CStr()); }
    bool Logged(const std::string& line) const
    {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }

    std::vector<std::string> lines;
};

}  // namespace BspTest
