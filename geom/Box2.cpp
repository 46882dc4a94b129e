/*
 * Grows, clips, moves and streams 2D boxes in place. An inverted x range marks a box as empty, so
 * growing replaces such a box outright, while moving and inflating refuse it and return false. Box
 * unions reduce to point unions, and the uniform variants forward to the vector ones.
 */
#include "geom/Box2.h"

#include "geom/Components.h"

namespace Geom {

void Box2::Clear()
{
    *this = Box2();
}

void Box2::AddPoint(const Vec2& p)
{
    if (IsEmpty()) {
        minv = p;
        maxv = p;
        return;
    }
    for (int32_t i = 0; i < 2; ++i) {
        if (p[i] < minv[i])
            minv[i] = p[i];
        else if (p[i] > maxv[i])
            maxv[i] = p[i];
    }
}

void Box2::AddBox(const Box2& b)
{
    if (IsEmpty()) {
        *this = b;
        return;
    }
    if (b.IsEmpty())
        return;
    // Two opposite corners are enough, since each axis widens on its own.
    AddPoint(b.minv);
    AddPoint(b.maxv);
}

void Box2::Intersect(const Box2& b)
{
    // Unlike Box3, a zero-width overlap counts as no overlap; an empty input
    // always ends here too, since its minv.x >= maxv.x survives the clamping.
    for (int32_t i = 0; i < 2; ++i) {
        if (b.minv[i] > minv[i])
            minv[i] = b.minv[i];
        if (b.maxv[i] < maxv[i])
            maxv[i] = b.maxv[i];
        // x ranges 0 to 2 and 2 to 5 clamp to 2 and 2, which clears the box.
        if (minv[i] >= maxv[i]) {
            Clear();
            return;
        }
    }
}

bool Box2::ContainsBox(const Box2& b) const
{
    if (IsEmpty() || b.IsEmpty())
        return false;
    return b.minv.x >= minv.x && b.minv.y >= minv.y && b.maxv.x <= maxv.x && b.maxv.y <= maxv.y;
}

bool Box2::Translate(const Vec2& offset)
{
    if (IsEmpty())
        return false;
    minv += offset;
    maxv += offset;
    return true;
}

bool Box2::TranslateUniform(float offset)
{
    return Translate({offset, offset});
}

bool Box2::Inflate(float r)
{
    return InflateVec2({r, r});
}

bool Box2::InflateVec2(const Vec2& r)
{
    if (IsEmpty())
        return false;
    // A negative r can empty the box: x from 0 to 2 with r.x -1.5 becomes 1.5 to 0.5.
    minv -= r;
    maxv += r;
    return true;
}

bool Box2::Read(Stream& stream)
{
    return ReadFloats(stream, &minv.x, 4);
}

bool Box2::Write(Stream& stream) const
{
    return WriteFloats(stream, &minv.x, 4);
}

}  // namespace Geom

