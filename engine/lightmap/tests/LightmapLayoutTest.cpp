// The stored form of a light's dynamic cells: round trips, the empty light,
// records cut short and counts no stream could hold.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/io/MemoryStream.h"
#include "engine/lightmap/LightmapLayout.h"

namespace {

// imageCount indexes cell.bitmaps and must not exceed what a cell holds; the last test uses 4 as
// one too many. Different seeds give different pixels, so cells mixed up by a reader would show.
LightmapPlacement CellForLayoutTest(int32_t page, const Rect& rect, int32_t imageCount, uint32_t seed)
{
    LightmapPlacement cell;
    cell.page = page;
    cell.rect = rect;
    cell.imageCount = imageCount;
    for (int32_t i = 0; i < imageCount; ++i) {
        Bitmap& image = cell.bitmaps[i];
        EXPECT_TRUE(image.Resize(rect.w, rect.h));
        // Pixel (2, 1) of image 1 adds 1000 + 31 + 2 = 1033 to the seed's product, which wraps as
        // unsigned. Widths below 31 keep the values of neighbouring rows apart.
        for (int32_t y = 0; y < rect.h; ++y)
            for (int32_t x = 0; x < rect.w; ++x)
                image.Row(y)[x] = seed * 2654435761u + uint32_t(i * 1000 + y * 31 + x);
    }
    return cell;
}

// A light with cells on two pages: two on page 0, one on page 1.
LightmapCells TwoPageCells()
{
    // The outer index is the page. The cells differ in size and in image count, so a reader that
    // assumed either to be constant would lose its place.
    LightmapCells cells;
    cells.Resize(2);
    cells[0].Add(CellForLayoutTest(0, Rect(4, 8, 3, 2), 3, 1));
    cells[0].Add(CellForLayoutTest(0, Rect(20, 1, 1, 1), 3, 2));
    cells[1].Add(CellForLayoutTest(1, Rect(0, 0, 5, 4), 1, 3));
    return cells;
}

std::vector<uint8_t> LayoutBytes(const LightmapCells& cells)
{
    // The stream is local, so its bytes are copied before it goes.
    MemoryStream stream;
    EXPECT_TRUE(LightmapLayout::Write(cells, stream));
    return std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize());
}

bool SameImage(const Bitmap& a, const Bitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    // Compared by rows, four bytes a pixel, so that nothing is assumed about how one row follows
    // another in memory.
    for (int32_t y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.Row(y), b.Row(y), size_t(a.Width()) * 4) != 0)
            return false;
    return true;
}

// The ASSERT checks need a void function and leave only this helper when they fail. Each count is
// checked before it bounds a loop, which keeps the indexes inside both sides.
void ExpectSameCells(const LightmapCells& a, const LightmapCells& b)
{
    ASSERT_EQ(a.count, b.count);
    for (int32_t l = 0; l < a.count; ++l) {
        ASSERT_EQ(a[l].count, b[l].count) << l;
        for (int32_t e = 0; e < a[l].count; ++e) {
            const LightmapPlacement& x = a[l][e];
            const LightmapPlacement& y = b[l][e];
            EXPECT_EQ(x.page, y.page);
            EXPECT_EQ(x.rect, y.rect);
            ASSERT_EQ(x.imageCount, y.imageCount);
            for (int32_t i = 0; i < x.imageCount; ++i)
                EXPECT_TRUE(SameImage(x.bitmaps[i], y.bitmaps[i])) << l << " " << e << " " << i;
        }
    }
}

}  // namespace

TEST(LightmapLayout, CellsOnTwoPagesRoundTrip)
{
    const LightmapCells cells = TwoPageCells();
    // Seven images in all, 3 + 3 + 1, with 18 + 3 + 20 = 41 pixels of four bytes: 12 + 72 + 56 +
    // 164 = 304 bytes.
    const std::vector<uint8_t> bytes = LayoutBytes(cells);
    // Lists 4 + 2 x 4, cells 3 x 24, images 6 x 8 headers and their pixels.
    EXPECT_EQ(bytes.size(), size_t(12 + 3 * 24 + 7 * 8 + 4 * (3 * 6 + 3 * 1 + 20)));
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
    LightmapCells back;
    back.Resize(5);                                // replaced, not added to
    ASSERT_TRUE(LightmapLayout::Read(back, stream));
    // The reader stops right at the end of its record, so other data may follow in the same
    // stream.
    EXPECT_EQ(stream.Tell(), int64_t(bytes.size()));
    ExpectSameCells(back, cells);
}

TEST(LightmapLayout, LightWithoutCellsWritesListCountZero)
{
    // The four bytes are the list count alone; an empty light is still a record, not an absence of
    // one.
    EXPECT_EQ(LayoutBytes(LightmapCells()), std::vector<uint8_t>({0, 0, 0, 0}));
}

TEST(LightmapLayout, CutRecordFailsKeepingWhatWasRead)
{
    const LightmapCells cells = TwoPageCells();
    const std::vector<uint8_t> bytes = LayoutBytes(cells);
    // Each proper prefix is tried, from no bytes to all but one, so a cut falls inside every field
    // as well as between fields.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(cut));
        LightmapCells back;
        EXPECT_FALSE(LightmapLayout::Read(back, stream)) << cut;
    }
    // Cut inside the last cell's image: the two lists and the first two cells stand.
    MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size() - 8));
    // The eight bytes taken away are the last two of the final image's 20 pixels.
    LightmapCells back;
    ASSERT_FALSE(LightmapLayout::Read(back, stream));
    // A failed Read does not empty its output. A caller that wants all or nothing has to discard
    // the cells itself.
    ASSERT_EQ(back.count, 2);
    ASSERT_EQ(back[0].count, 2);
    EXPECT_EQ(back[0][1].rect, cells[0][1].rect);
    EXPECT_TRUE(SameImage(back[0][1].bitmaps[2], cells[0][1].bitmaps[2]));
}

TEST(LightmapLayout, HostileCountsFailBeforeSizing)
{
    // The record is 56 bytes: list count at 0, cell count at 4, the cell's 24 bytes from 8 with
    // the image count last at 28, the image's two sizes at 32 and 36, then 16 bytes of pixels.
    struct Case {
        size_t offset;                             // into the record of one list with one cell of one image
        uint32_t value;
    };
    LightmapCells one;
    one.Resize(1);
    one[0].Add(CellForLayoutTest(0, Rect(0, 0, 2, 2), 1, 4));
    const std::vector<uint8_t> whole = LayoutBytes(one);
    // The large values are positive as int32_t, so a test for negative counts would let them
    // through. The 4 at offset 28 is small enough for any stream but more images than a cell
    // holds.
    for (const Case& c : {Case{0, 0x7FFFFFFFu}, Case{0, 0x08000000u}, Case{4, 0x7FFFFFFFu}, Case{4, 0x08000000u},
                          Case{28, 4u}, Case{28, 0x7FFFFFFFu}, Case{32, 0x7FFFFFFFu}, Case{32, 0x08000000u},
                          Case{36, 0x08000000u}}) {
        std::vector<uint8_t> bytes = whole;
        std::memcpy(bytes.data() + c.offset, &c.value, 4);
        MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        LightmapCells back;
        EXPECT_FALSE(LightmapLayout::Read(back, stream)) << c.offset;
        // The result alone would not show a huge allocation made before the failure. The slot
        // counts do: storage may not grow beyond the one list and one cell that are really there.
        EXPECT_LE(back.SlotCount(), 1);
        if (back.count == 1) {
            EXPECT_LE(back[0].SlotCount(), 1);
        }
    }
}

TEST(LightmapLayout, MoreImagesThanACellHoldsIsNotWritten)
{
    LightmapCells cells;
    cells.Resize(1);
    cells[0].Add(CellForLayoutTest(0, Rect(0, 0, 1, 1), 1, 5));
    // Only the count is raised; no fourth image exists. Write has to check the count before it
    // walks the images.
    cells[0][0].imageCount = 4;
    MemoryStream stream;
    EXPECT_FALSE(LightmapLayout::Write(cells, stream));
}
