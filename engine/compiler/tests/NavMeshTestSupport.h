#pragma once
// Shared pieces of the navigation-mesh tests: a fixture that runs Core and
// records log lines (and their order), a progress recorder, input triangles
// and floors, a grid prepared without a build, spans and regions placed
// directly, and the spans of a column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "core/tests/CoreLogTest.h"
#include "engine/editor/NavMeshBuilder.h"
#include "geom/Vec3.h"

#if defined(ENGINE_MALLOC_HEAP) && defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's hook interface (g++ ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace NavTest {

// With every block going through malloc under the sanitizer, the largest
// single request since the last reset; elsewhere nothing to see (0).
#if defined(ENGINE_MALLOC_HEAP) && defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMallocSizesSeen = true;
inline size_t largestMalloc = 0;
inline void RecordNavMalloc(const volatile void*, size_t size)
{
    largestMalloc = std::max(largestMalloc, size);
}
inline void IgnoreNavFree(const volatile void*) {}
inline void ResetLargestMalloc()
{
    static const int installed = __sanitizer_install_malloc_and_free_hooks(RecordNavMalloc, IgnoreNavFree);
    (void)installed;
    largestMalloc = 0;
}
#else
inline constexpr bool kMallocSizesSeen = false;
inline size_t largestMalloc = 0;
inline void ResetLargestMalloc() {}
#endif

using Geom::Vec3;
using Hull = Engine::MapInfo::NavAgentHull;

inline constexpr uint32_t W = SPAN_WALKABLE;       // short, for span tables

inline NavInputTriangle Tri(Vec3 a, Vec3 b, Vec3 c, uint8_t unwalkable = 0)
{
    return NavInputTriangle{a, b, c, unwalkable};
}

// The rectangle [x0, x1] x [y0, y1] at height z as two triangles whose corners
// run clockwise seen from above (walkable), or counter-clockwise.
inline void AddFloor(NavMeshBuilder& b, float x0, float y0, float x1, float y1, float z, bool clockwise = true)
{
    const Vec3 p00(x0, y0, z), p01(x0, y1, z), p11(x1, y1, z), p10(x1, y0, z);
    if (clockwise) {
        b.AddTriangle(Tri(p00, p01, p11));
        b.AddTriangle(Tri(p00, p11, p10));
    } else {
        b.AddTriangle(Tri(p00, p11, p01));
        b.AddTriangle(Tri(p00, p10, p11));
    }
}

// An empty grid of w x h columns from the origin with the default hull, as the
// voxel stage leaves it before the first triangle.
inline void PrepareGrid(NavMeshBuilder& b, int32_t w, int32_t h)
{
    b.width = w;
    b.height = h;
    b.gridBounds = Geom::Box3(Vec3(0.0f, 0.0f, 0.0f), Vec3(float(w), float(h), 0.0f));
    b.cellHeads.Clear();
    b.cellHeads.Resize(w * h, -1);
    b.spans.Clear();
    b.spanSlots.Reset(0);
}

struct SpanValues {
    float bottom, top;
    uint32_t flags;
    bool operator==(const SpanValues&) const = default;
};

inline void PrintTo(const SpanValues& s, std::ostream* os)
{
    *os << "[" << s.bottom << ", " << s.top << "] flags " << s.flags;
}

// The column's spans from its head.
inline std::vector<SpanValues> Column(const NavMeshBuilder& b, int32_t col, int32_t row)
{
    std::vector<SpanValues> column;
    for (int32_t i = b.cellHeads[row * b.width + col]; i >= 0; i = b.spans[i].next)
        column.push_back({b.spans[i].bottom, b.spans[i].top, b.spans[i].flags});
    return column;
}

inline int32_t CountSpans(const NavMeshBuilder& b, uint32_t flagsMask, uint32_t flags)
{
    int32_t n = 0;
    for (const NavSpan& s : b.spans)
        n += (s.flags & SPAN_FREE) == 0 && (s.flags & flagsMask) == flags;
    return n;
}

// A walkable span placed directly at the head of column (x, y), without the
// merging of AddSpan: its top at top and its bottom the default Hc below it.
// Returns its index.
inline int32_t PlaceSpan(NavMeshBuilder& b, int32_t x, int32_t y, float top, int32_t region = -1,
                         uint32_t flags = W)
{
    const int32_t cell = y * b.width + x;
    const int32_t index = b.spans.Add(NavSpan{top - 2.0f, top, b.cellHeads[cell], cell, region, -1, flags});
    b.cellHeads[cell] = index;
    b.spanSlots.Reset(b.spans.count);
    return index;
}

// A grid drawn as text, one string per row from row 0 up: '.' is an empty
// column, a letter a walkable span at height 0 of region letter - 'a'; the
// region list gets an entry for every letter up to the highest.
inline void PlaceRegionMap(NavMeshBuilder& b, const std::vector<std::string>& rows)
{
    PrepareGrid(b, int32_t(rows[0].size()), int32_t(rows.size()));
    int32_t highest = -1;
    for (int32_t y = 0; y < b.height; ++y) {
        for (int32_t x = 0; x < b.width; ++x) {
            const char c = rows[size_t(y)][size_t(x)];
            if (c == '.')
                continue;
            PlaceSpan(b, x, y, 0.0f, c - 'a');
            highest = std::max(highest, c - 'a');
        }
    }
    b.regions.Clear();
    b.regions.Resize(highest + 1);
    b.regionCounter = highest + 1;
}

struct ProgressCall {
    float a, b;
    std::string label;
    bool operator==(const ProgressCall&) const = default;
};

inline void PrintTo(const ProgressCall& c, std::ostream* os)
{
    *os << "(" << c.a << ", " << c.b << ", \"" << c.label << "\")";
}

struct ProgressRecorder {
    std::vector<ProgressCall> calls;
    void Record(float a, float b, const String& label) { calls.push_back({a, b, label.CStr()}); }
};

// The shared Core-and-log fixture, and whether lines came in an order.
class NavMeshLogTest : public CoreLogTest {
protected:
    // The lines appear in this order, others between them allowed.
    bool LoggedInOrder(const std::vector<std::string>& expected) const
    {
        size_t next = 0;
        for (const std::string& l : log.lines)
            if (next < expected.size() && l == expected[next])
                ++next;
        return next == expected.size();
    }
};

}  // namespace NavTest
