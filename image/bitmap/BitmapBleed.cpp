/*
 * Grows the colour of pixels whose alpha passes a threshold outwards into the cleared pixels
 * around them, one ring a pass. A first sweep marks the source pixels and clears the rest, a
 * second queues their neighbours, and the passes then average colour into one work list while
 * filling the next. The bit sets tie this together: valid pixels may be sampled, added ones were
 * coloured in the current pass, and queued ones have entered a list and must not enter again.
 */
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/BitSet.h"
#include "image/bitmap/Bitmap.h"

namespace {

struct BleedOffset {
    int32_t dx;
    int32_t dy;
};

// The four edge neighbours first, so that edge-only bleeding reads a prefix.
constexpr BleedOffset kBleedNeighbours[8] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
constexpr int32_t kBleedEdgeNeighbours = 4;

}  // namespace

// A negative passes runs until nothing more can be coloured. The bitmap changes even when the
// answer is false: pixels at or below threshold lose their alpha, and without keepColour their
// colour too, before any neighbour is looked for.
bool Bitmap::BleedEdges(int32_t threshold, int32_t passes, bool edgeOnly, bool keepColour)
{
    const int32_t w = width_, h = height_;
    if (IsEmpty())
        return false;
    const int32_t count = w * h;   // storage holds under 2^29 pixels
    BitSet valid, added, queued;
    if (!valid.Resize(count) || !added.Resize(count) || !queued.Resize(count))
        return false;
    const auto pixelAt = [this](int32_t x, int32_t y) -> uint32_t& { return Row(y)[x]; };
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& pixel = pixelAt(x, y);
            if (int32_t(pixel >> 24) > threshold)
                valid.Set(y * w + x);
            else
                pixel &= keepColour ? 0x00FFFFFFu : 0u;
        }
    }
    Array<int32_t> work, next;
    const auto queueNeighbours = [&](int32_t x, int32_t y, Array<int32_t>& list) -> bool {
        for (const BleedOffset& o : kBleedNeighbours) {
            const int32_t nx = x + o.dx, ny = y + o.dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                continue;
            const int32_t index = ny * w + nx;
            if (valid.Test(index) || queued.Test(index))
                continue;
            // Marked as it is listed, so a pixel touching several coloured ones is held once.
            queued.Set(index);
            if (list.Add(index) < 0)
                return false;
        }
        return true;
    };
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (valid.Test(y * w + x) && !queueNeighbours(x, y, work))
                return false;
        }
    }
    if (work.IsEmpty())
        return false;

    const int32_t neighbourCount = edgeOnly ? kBleedEdgeNeighbours : 8;
    bool anyChanged = false;
    for (int32_t pass = 0; passes < 0 || pass < passes; ++pass) {
        added.ClearAll();
        next.Clear();
        bool changed = false;
        for (int32_t index : work) {
            if (valid.Test(index))
                continue;
            const int32_t x = index % w, y = index / w;
            uint32_t sums[3] = {};
            int32_t sampled = 0;
            for (int32_t n = 0; n < neighbourCount; ++n) {
                const int32_t nx = x + kBleedNeighbours[n].dx, ny = y + kBleedNeighbours[n].dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || !valid.Test(ny * w + nx))
                    continue;
                const uint32_t neighbour = pixelAt(nx, ny);
                sums[0] += (neighbour >> 16) & 0xFF;
                sums[1] += (neighbour >> 8) & 0xFF;
                sums[2] += neighbour & 0xFF;
                ++sampled;
            }
            if (sampled == 0) {
                // Edge-only: a diagonal of the coloured area waits, still
                // queued, for its edge neighbours to be coloured.
                if (next.Add(index) < 0)
                    return anyChanged;
                continue;
            }
            // Noted but not yet valid: pixels of one pass must not sample each other, or the
            // result would depend on the list's order.
            added.Set(index);
            uint32_t& pixel = pixelAt(x, y);
            // The alpha stays at the 0 left by the first sweep. Two neighbours with red 10 and 21
            // give 31 / 2 = 15.
            pixel = (pixel & 0xFF000000u) | (sums[0] / sampled) << 16 | (sums[1] / sampled) << 8 | (sums[2] / sampled);
            changed = true;
            if (!queueNeighbours(x, y, next))
                return true;
        }
        valid.Or(added);
        work.Swap(next);
        // With valid unchanged the next pass would repeat this one, so the loop ends even if
        // passes remain.
        if (!changed)
            break;
        anyChanged = true;
    }
    return anyChanged;
}
