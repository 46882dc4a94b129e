// Random sequences of every region operation on a small grid, each step
// checked three ways: the normal form's rules, a pixel-set model, and
// pixman's region32, whose rectangles (y-x banded and coalesced, as ours)
// must equal our pieces in iteration order.
#include <gtest/gtest.h>
#include <pixman.h>

#include <bitset>
#include <cstdint>
#include <random>
#include <vector>

#include "image/Region.h"
#include "image/tests/RegionChecks.h"

namespace {

// The model's field: the 64 x 64 grid the operations aim at, with room
// around it for offsets and rectangles that reach past its edges.
constexpr int32_t kGrid = 64;
// RandomRect reaches from -4 to 63 + 24 = 87 (exclusive), which fits in the field's -32 .. 95, so
// only repeated offsets could carry pixels out of it.
constexpr int32_t kMargin = 32;
constexpr int32_t kField = kGrid + 2 * kMargin;

// One bit per pixel of the field. Pixels outside read as unset and writes to them are dropped, so
// callers need no clipping, but a shape that leaves the field is lost from the model.
class PixelSet {
public:
    PixelSet() = default;
    bool Has(int32_t x, int32_t y) const { return Inside(x, y) && bits_[Index(x, y)]; }
    // A width or height of zero or less runs no iteration, so an empty rectangle paints nothing,
    // as the region operations are expected to behave.
    void Paint(const Rect& rect, bool value)
    {
        for (int32_t y = rect.y; y < rect.Bottom(); ++y)
            for (int32_t x = rect.x; x < rect.Right(); ++x)
                if (Inside(x, y))
                    bits_[Index(x, y)] = value;
    }
    bool operator==(const PixelSet&) const = default;
    PixelSet operator&(const PixelSet& other) const { return PixelSet(bits_ & other.bits_); }
    PixelSet operator|(const PixelSet& other) const { return PixelSet(bits_ | other.bits_); }
    PixelSet operator^(const PixelSet& other) const { return PixelSet(bits_ ^ other.bits_); }
    PixelSet Minus(const PixelSet& other) const { return PixelSet(bits_ & ~other.bits_); }
    // Paints into a fresh set, so a moved pixel is not met again by the scan. Pixels pushed out of
    // the field vanish, which is why OffsetWithinField refuses such moves.
    PixelSet Shifted(int32_t dx, int32_t dy) const
    {
        PixelSet moved;
        for (int32_t y = -kMargin; y < kGrid + kMargin; ++y)
            for (int32_t x = -kMargin; x < kGrid + kMargin; ++x)
                if (Has(x, y))
                    moved.Paint(Rect(x + dx, y + dy, 1, 1), true);
        return moved;
    }
    bool Any() const { return bits_.any(); }

    // The rows' runs as rectangles, bottom row first and right to left: an
    // order no operation sequence uses.
    std::vector<Rect> RunsBackwards() const
    {
        std::vector<Rect> runs;
        for (int32_t y = kGrid + kMargin - 1; y >= -kMargin; --y)
            for (int32_t x = kGrid + kMargin - 1; x >= -kMargin; --x) {
                if (!Has(x, y))
                    continue;
                // Has answers false left of the field, which ends this loop at the edge.
                int32_t start = x;
                while (Has(start - 1, y))
                    --start;
                runs.push_back(Rect(start, y, x - start + 1, 1));
                // Continues from the run's start; the loop's own --x then steps past it. Pixels
                // 3..5 give start 3, Rect(3, y, 3, 1), and the scan goes on at 2.
                x = start;
            }
        return runs;
    }

private:
    explicit PixelSet(const std::bitset<kField * kField>& bits) : bits_(bits) {}
    static bool Inside(int32_t x, int32_t y)
    {
        return x >= -kMargin && y >= -kMargin && x < kGrid + kMargin && y < kGrid + kMargin;
    }
    // Maps (-32, -32) to 0 and (95, 95) to 127 * 128 + 127 = 16383. Callers check Inside first,
    // because bitset's operator[] does no range check.
    static size_t Index(int32_t x, int32_t y) { return size_t(y + kMargin) * kField + size_t(x + kMargin); }

    std::bitset<kField * kField> bits_;
};

// Overlapping pieces would paint the same bits twice and go unnoticed here; ExpectNormalForm is
// what catches them.
PixelSet PixelsOf(const Region& region)
{
    PixelSet pixels;
    for (const Rect& piece : region)
        pixels.Paint(piece, true);
    return pixels;
}

// pixman's region32 kept beside each Region.
class PixmanRegion {
public:
    PixmanRegion() { pixman_region32_init(&region_); }
    // pixman_region32_copy needs an initialised destination, hence the init first. A memberwise
    // copy would share pixman's heap block, and both destructors would free it.
    PixmanRegion(const PixmanRegion& other)
    {
        pixman_region32_init(&region_);
        pixman_region32_copy(&region_, &other.region_);
    }
    PixmanRegion& operator=(const PixmanRegion& other)
    {
        pixman_region32_copy(&region_, &other.region_);
        return *this;
    }
    ~PixmanRegion() { pixman_region32_fini(&region_); }

    static PixmanRegion FromRect(const Rect& rect)
    {
        PixmanRegion made;
        // The sizes are passed as unsigned, so a width of -2 would arrive as 4294967294. An empty
        // rectangle therefore leaves the new region empty.
        if (!rect.IsEmpty())
            pixman_region32_union_rect(&made.region_, &made.region_, rect.x, rect.y, uint32_t(rect.w), uint32_t(rect.h));
        return made;
    }
    void Union(const PixmanRegion& other) { pixman_region32_union(&region_, &region_, &other.region_); }
    void Subtract(const PixmanRegion& other) { pixman_region32_subtract(&region_, &region_, &other.region_); }
    void Intersect(const PixmanRegion& other) { pixman_region32_intersect(&region_, &region_, &other.region_); }
    // Computes (other - this) and (this - other) and joins them. The copy has to be reduced first,
    // while this region still holds its old value. On one row, [0, 10) with [5, 15) gives theirs =
    // [10, 15), then [0, 5) here, then both.
    void Xor(const PixmanRegion& other)
    {
        PixmanRegion theirs = other;
        theirs.Subtract(*this);
        Subtract(other);
        Union(theirs);
    }
    void Translate(int32_t dx, int32_t dy) { pixman_region32_translate(&region_, dx, dy); }
    void Clear() { *this = PixmanRegion(); }

    // pixman stores corners with x2 and y2 exclusive, so plain differences give width and height.
    // The box array belongs to the region, so its values are copied out.
    std::vector<Rect> Rectangles() const
    {
        int count = 0;
        const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&region_), &count);
        std::vector<Rect> rects;
        for (int i = 0; i < count; ++i)
            rects.push_back(Rect(boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1));
        return rects;
    }

private:
    pixman_region32_t region_;
};

// One region under test with both of its models.
struct Modelled {
    // The three start empty and must receive the same operations; a step that skips one of them
    // fails the later comparisons without any fault in Region.
    Region region;
    PixelSet pixels;
    PixmanRegion pixman;
};

// Holds nothing but the random engine; the state under test belongs to the caller. One engine
// feeds operations and queries alike, so an added or removed draw changes everything after it for
// the same seed.
class RegionOracle {
public:
    explicit RegionOracle(uint32_t seed) : random_(seed) {}

    // Coordinates may be negative and extents may pass the grid's edge. About one rectangle in 41
    // is empty, with a width of -2 to 0.
    Rect RandomRect()
    {
        const int32_t x = Between(-4, kGrid - 1), y = Between(-4, kGrid - 1);
        // Now and then an empty one, which every operation must ignore.
        if (Between(0, 40) == 0)
            return Rect(x, y, Between(-2, 0), Between(1, 5));
        return Rect(x, y, Between(1, 24), Between(1, 24));
    }

    // A region of a few rectangles, with its models.
    Modelled RandomRegion()
    {
        Modelled made;
        // Zero rectangles come up about once in six, so the two-region operations also meet an
        // empty operand.
        for (int32_t n = Between(0, 5); n > 0; --n) {
            const Rect rect = RandomRect();
            made.region.Add(rect);
            made.pixels.Paint(rect, true);
            made.pixman.Union(PixmanRegion::FromRect(rect));
        }
        return made;
    }

    // One random operation on state, applied to the region and both models.
    void Step(Modelled& state)
    {
        const Rect rect = RandomRect();
        const PixmanRegion rectPixman = PixmanRegion::FromRect(rect);
        PixelSet rectPixels;
        rectPixels.Paint(rect, true);
        // Fifteen equally likely values: a plain Add takes three, a plain Subtract two, and the
        // other cases one each. That favours growth, so later steps work on regions with several
        // pieces.
        switch (Between(0, 14)) {
        case 0:
        case 1:
        case 2:
            state.region.Add(rect);
            state.pixels = state.pixels | rectPixels;
            state.pixman.Union(rectPixman);
            break;
        // The region takes the rectangles in one call while the models take them one by one, so
        // the batch has to equal the successive unions.
        case 14: {
            Array<Rect> rects;
            for (int32_t n = Between(0, 4); n > 0; --n) {
                const Rect added = RandomRect();
                rects.Add(added);
                state.pixels.Paint(added, true);
                state.pixman.Union(PixmanRegion::FromRect(added));
            }
            state.region.AddRects(rects);
            break;
        }
        case 3:
        case 4:
            state.region.Subtract(rect);
            state.pixels = state.pixels.Minus(rectPixels);
            state.pixman.Subtract(rectPixman);
            break;
        case 5:
            state.region.IntersectRect(rect);
            state.pixels = state.pixels & rectPixels;
            state.pixman.Intersect(rectPixman);
            break;
        case 6:
            state.region.XorRect(rect);
            state.pixels = state.pixels ^ rectPixels;
            state.pixman.Xor(rectPixman);
            break;
        case 7: {
            state.region.ReverseSubtractRect(rect);
            state.pixels = rectPixels.Minus(state.pixels);
            // Subtract works in place on its left operand, so the reversed difference is built in
            // a copy and then assigned.
            PixmanRegion result = rectPixman;
            result.Subtract(state.pixman);
            state.pixman = result;
            break;
        }
        case 8: {
            const Modelled other = RandomRegion();
            state.region.SubtractRegion(other.region);
            state.pixels = state.pixels.Minus(other.pixels);
            state.pixman.Subtract(other.pixman);
            break;
        }
        case 9: {
            const Modelled other = RandomRegion();
            state.region.IntersectRegion(other.region);
            state.pixels = state.pixels & other.pixels;
            state.pixman.Intersect(other.pixman);
            break;
        }
        case 10: {
            const Modelled other = RandomRegion();
            state.region.XorRegion(other.region);
            state.pixels = state.pixels ^ other.pixels;
            state.pixman.Xor(other.pixman);
            break;
        }
        case 11: {
            const Modelled other = RandomRegion();
            state.region.ReverseSubtractRegion(other.region);
            state.pixels = other.pixels.Minus(state.pixels);
            PixmanRegion result = other.pixman;
            result.Subtract(state.pixman);
            state.pixman = result;
            break;
        }
        case 12:
            OffsetWithinField(state);
            break;
        case 13:
            // Clearing happens in a quarter of these draws, about one step in 60, so that most
            // sequences have time to build up. The rest compact the ids, which must leave the
            // pixels alone, so the models aren't touched.
            if (Between(0, 3) == 0) {
                if (Between(0, 1) == 0)
                    state.region.Clear();
                else
                    state.region.ClearAndRelease();
                state.pixels = PixelSet();
                state.pixman.Clear();
            } else {
                state.region.CompactIds();
                // Equal counts mean that no empty slot is left.
                EXPECT_EQ(state.region.Rects().count, state.region.Count());
            }
            break;
        }
    }

    // The queries against the pixel model.
    void CheckQueries(const Modelled& state)
    {
        for (int32_t n = 0; n < 8; ++n) {
            // Points reach two pixels past the lowest start RandomRect can give, so misses outside
            // the region are tested too.
            const int32_t x = Between(-6, kGrid + 5), y = Between(-6, kGrid + 5);
            EXPECT_EQ(state.region.ContainsPoint(x, y), state.pixels.Has(x, y)) << x << ", " << y;
            const int32_t piece = state.region.PieceAt(x, y);
            EXPECT_EQ(piece >= 0, state.pixels.Has(x, y)) << x << ", " << y;
            if (piece >= 0) {
                EXPECT_TRUE(state.region.Rects()[piece].Contains(x, y)) << x << ", " << y;
            }
            const Rect rect = RandomRect();
            PixelSet covered;
            covered.Paint(rect, true);
            EXPECT_EQ(state.region.IntersectsRect(rect), (state.pixels & covered).Any());
            // The rectangle is contained when nothing of it remains after the region's pixels are
            // removed. An empty one would pass that test trivially, so it is ruled out separately.
            EXPECT_EQ(state.region.ContainsRect(rect), !rect.IsEmpty() && covered.Minus(state.pixels) == PixelSet());
        }
        const Modelled other = RandomRegion();
        EXPECT_EQ(state.region.IntersectsRegion(other.region), (state.pixels & other.pixels).Any());
    }

private:
    int32_t Between(int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random_); }

    // Moves by a few pixels while the bounds stay inside the model's field.
    void OffsetWithinField(Modelled& state)
    {
        const int32_t dx = Between(-3, 3), dy = Between(-3, 3);
        const Rect& bounds = state.region.Bounds();
        // Right() and Bottom() are exclusive, so 96 is still allowed: a right edge of 95 may move
        // by 1 but not by 2. Returning before Offset leaves all three untouched and in step.
        if (!state.region.IsEmpty() && (bounds.x + dx < -kMargin || bounds.y + dy < -kMargin ||
                                        bounds.Right() + dx > kGrid + kMargin || bounds.Bottom() + dy > kGrid + kMargin))
            return;
        state.region.Offset(dx, dy);
        state.pixels = state.pixels.Shifted(dx, dy);
        state.pixman.Translate(dx, dy);
    }

    std::mt19937 random_;
};

TEST(RegionOracle, RandomSequencesMatchThePixelModelAndPixman)
{
    constexpr int32_t kSequences = 24;
    constexpr int32_t kSteps = 120;
    for (int32_t sequence = 0; sequence < kSequences; ++sequence) {
        // A fixed seed for each sequence (1, 7920, ...) lets a failure repeat on the same standard
        // library; the distribution's values may differ between libraries.
        RegionOracle oracle(uint32_t(sequence) * 7919u + 1u);
        Modelled state;
        for (int32_t step = 0; step < kSteps; ++step) {
            SCOPED_TRACE(::testing::Message() << "sequence " << sequence << " step " << step);
            oracle.Step(state);
            ExpectNormalForm(state.region);
            // ASSERT here and below, because once a model and the region disagree, the later steps
            // say nothing.
            ASSERT_TRUE(PixelsOf(state.region) == state.pixels);
            ASSERT_EQ(PiecesOf(state.region), state.pixman.Rectangles());

            // The same pixels built in another order are the same region.
            Region rebuilt;
            for (const Rect& run : state.pixels.RunsBackwards())
                rebuilt.Add(run);
            ExpectNormalForm(rebuilt);
            // The rebuilt region got its pieces in another order, so its ids may differ; equality
            // has to look at the shape.
            EXPECT_TRUE(rebuilt == state.region);
            // XOR with one pixel changes exactly that pixel, set or not, so the two must now
            // differ. Step 70 toggles (6, 0).
            rebuilt.XorRect(Rect(step % kGrid, step % 7, 1, 1));
            EXPECT_TRUE(rebuilt != state.region);

            oracle.CheckQueries(state);
        }
    }
}

}  // namespace
