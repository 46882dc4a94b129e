#pragma once
// Shared pieces of the editor tests: polygons from position lists, exact bit
// comparisons, a log recorder, and an allocation counter that works in both
// builds (the heap's statistics, or the sanitizer's malloc hooks when the
// heap is routed to malloc).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "core/tests/CoreLogTest.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdPoly.h"

#if defined(ENGINE_MALLOC_HEAP) && defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook interface (g++ ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#elif !defined(ENGINE_MALLOC_HEAP)
#include "core/memory/Heap.h"
#endif

namespace EdTest {

inline uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

inline bool SameBits(const Geom::Vec3& a, const Geom::Vec3& b)
{
    return Bits(a.x) == Bits(b.x) && Bits(a.y) == Bits(b.y) && Bits(a.z) == Bits(b.z);
}

inline bool SameBits(const EdVertex& a, const EdVertex& b)
{
    return std::memcmp(&a, &b, sizeof(EdVertex)) == 0;
}

// A plain polygon from positions with vertices all zero but their position;
// the plane fitted, bounds set, no texture frame.
inline EdPoly PolyFrom(std::span<const Geom::Vec3> positions)
{
    EdPoly poly;
    for (const Geom::Vec3& p : positions) {
        EdVertex v;
        v.Clear();
        v.pos = p;
        poly.verts.Add(v);
    }
    poly.FitPlane(PLANE_EPSILON);
    poly.UpdateBounds();
    return poly;
}

inline EdPoly PolyFrom(std::initializer_list<Geom::Vec3> positions)
{
    return PolyFrom(std::span<const Geom::Vec3>(positions.begin(), positions.size()));
}

inline std::vector<Geom::Vec3> Positions(const EdPoly& poly)
{
    std::vector<Geom::Vec3> out;
    for (const EdVertex& v : poly.verts)
        out.push_back(v.pos);
    return out;
}

using LoggingTest = CoreLogTest;

#if defined(ENGINE_MALLOC_HEAP) && defined(__SANITIZE_ADDRESS__)
inline uint64_t g_mallocCalls = 0;
inline void CountMalloc(const volatile void*, size_t) { ++g_mallocCalls; }
inline void IgnoreFree(const volatile void*) {}
inline bool CanCountAllocations() { return true; }
inline uint64_t AllocationCount()
{
    static const int installed = __sanitizer_install_malloc_and_free_hooks(CountMalloc, IgnoreFree);
    (void)installed;
    return g_mallocCalls;
}
#elif !defined(ENGINE_MALLOC_HEAP)
inline bool CanCountAllocations() { return true; }
inline uint64_t AllocationCount()
{
    const HeapStatistics s = GlobalHeap().Statistics();
    return s.allocCalls + s.resizeCalls;
}
#else
inline bool CanCountAllocations() { return false; }
inline uint64_t AllocationCount() { return 0; }
#endif

}  // namespace EdTest
