#pragma once
// Box2: 2D axis-aligned box with the emptiness rule of Box3 (empty when
// minv.x > maxv.x; canonical empty box minv (0, 0), maxv (-1, -1)).
#include <cstdint>

#include "geom/Vec2.h"

class Stream;

namespace Geom {

struct Box2 {
    Vec2 minv;
    Vec2 maxv;

    Box2() : minv(0.0f, 0.0f), maxv(-1.0f, -1.0f) {}  // the canonical empty box
    constexpr Box2(const Vec2& minv_, const Vec2& maxv_) : minv(minv_), maxv(maxv_) {}

    bool IsEmpty() const { return minv.x > maxv.x; }
    void Clear();                                // becomes the canonical empty box
    Vec2 Center() const { return (minv + maxv) * 0.5f; }
    Vec2 Size() const { return maxv - minv; }

    void AddPoint(const Vec2& p);
    void AddBox(const Box2& b);                  // union
    void Intersect(const Box2& b);               // boxes that only touch give the empty box
    bool ContainsBox(const Box2& b) const;       // bounds inclusive; false when either is empty

    // Each returns false and leaves an empty box unchanged.
    bool Translate(const Vec2& offset);
    bool TranslateUniform(float offset);
    bool Inflate(float r);
    bool InflateVec2(const Vec2& r);

    bool Read(Stream& stream);                   // minv then maxv, 16 bytes
    bool Write(Stream& stream) const;

    bool operator==(const Box2& b) const { return minv == b.minv && maxv == b.maxv; }
    bool operator!=(const Box2& b) const { return !(*this == b); }
};
static_assert(sizeof(Box2) == 16 && alignof(Box2) == 4);

}  // namespace Geom
