/*
 * Checks how a loaded skin cuts its images into tiles on the atlas pages. A test writes PNG files
 * into the fixture's folder, loads a skin text that names them, then follows the tiles of a frame
 * or icon to the page that holds their pixels. The sources come from DistinctPixels, so a tile
 * shifted by one pixel or cut from the wrong image shows as a mismatch. Counting the page pixels
 * that differ from the fill finds the opposite error, a tile placed where none belongs.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "app/tests/GuiSkinTestSupport.h"

class GuiSkinSlicingTest : public SkinFolderTest {
protected:
    // The colour expected where no tile or border lies. DistinctPixels puts x + 1 in the low byte,
    // so a source less than 255 pixels wide cannot contain it.
    static constexpr uint32_t kFill = 0xFF0000FFu;         // opaque blue

    // The padded tile on its page: the slice pixel for pixel, and around it
    // the one-pixel border of its own edge pixels, corners included.
    void ExpectPaddedTile(const AtlasTile& tile, const Bitmap& source, const Rect& slice) const
    {
        // A failed ASSERT leaves only this helper, and the calling test runs on. The page is
        // checked first because -1 marks a slice that was not cut, which GetPage must not be asked
        // for.
        ASSERT_GE(tile.page, 0);
        ASSERT_EQ(tile.rect.w, slice.w);
        ASSERT_EQ(tile.rect.h, slice.h);
        const Bitmap& page = skin_->GetAtlas().GetPage(tile.page)->GetBitmap();
        // Runs from -1 up to and including the size, so a 4 x 4 slice compares 6 x 6 pixels. The
        // tile must therefore start at 1 or later on both axes.
        for (int32_t y = -1; y <= slice.h; ++y) {
            for (int32_t x = -1; x <= slice.w; ++x) {
                // Clamping sends a border position to the nearest slice edge: with w = 4, x = -1
                // reads column 0 and x = 4 reads column 3. The slice needs at least one pixel each
                // way, or the bounds of std::clamp would cross.
                const int32_t sx = slice.x + std::clamp(x, 0, slice.w - 1);
                const int32_t sy = slice.y + std::clamp(y, 0, slice.h - 1);
                ASSERT_EQ(page.Row(tile.rect.y + y)[tile.rect.x + x], source.Row(sy)[sx])
                    << "at " << x << ", " << y;
            }
        }
    }
    int32_t CountPagePixelsOtherThanFill() const
    {
        // Border pixels count too, so a padded w x h tile adds (w + 2) * (h + 2).
        int32_t count = 0;
        for (int32_t p = 0; p < skin_->GetAtlas().GetPageCount(); ++p) {
            const Bitmap& page = skin_->GetAtlas().GetPage(p)->GetBitmap();
            for (int32_t y = 0; y < page.Height(); ++y)
                for (int32_t x = 0; x < page.Width(); ++x)
                    count += page.Row(y)[x] != kFill;
        }
        return count;
    }
};

TEST_F(GuiSkinSlicingTest, HollowFrameCutsEightPaddedTiles)
{
    const Bitmap source = DistinctPixels(12, 12, 7);
    WritePng("f.png", source);
    ASSERT_TRUE(LoadSkin("atlas 64 image i { source \"f.png\" }\n"
                         "frame f { image i hollow yes slice_x 4 4 4 slice_y 4 4 4 }"));
    const SkinFrame* frame = skin_->FindFrame(String("f"));
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(skin_->GetAtlas().GetPageCount(), 1);
    int32_t w = 0, h = 0;
    skin_->GetAtlas().GetPageSize(w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    for (int32_t row = 0; row < 3; ++row) {
        for (int32_t column = 0; column < 3; ++column) {
            SCOPED_TRACE(3 * row + column);
            const AtlasTile& tile = frame->tiles[SkinFrame::TileIndex(0, row, column)];
            if (row == 1 && column == 1) {
                EXPECT_EQ(tile.page, -1);
                continue;
            }
            ExpectPaddedTile(tile, source, Rect(4 * column, 4 * row, 4, 4));
            const AtlasTile& second = frame->tiles[SkinFrame::TileIndex(1, row, column)];
            EXPECT_EQ(second.rect, tile.rect);           // one image: set 1 is set 0
            EXPECT_EQ(second.page, tile.page);
        }
    }
    // A higher count would mean that the middle was cut or that set 1 was placed a second time.
    EXPECT_EQ(CountPagePixelsOtherThanFill(), 8 * 6 * 6);
    EXPECT_TRUE(log_.lines.empty());
}

// Widths of 0 take no column; the mask picks slices by bit 8 - (3r + c).
TEST_F(GuiSkinSlicingTest, ZeroWidthsAndTheMask)
{
    const Bitmap source = DistinctPixels(5, 3, 2);
    WritePng("f.png", source);
    // The columns start at x = 0, 2 and 2, and the rows at y = 0, 0 and 3.
    ASSERT_TRUE(LoadSkin("atlas 32 image i { source \"f.png\" }\n"
                         "frame f { image i slice_x 2 0 3 slice_y 0 3 0 mask 0x0A8 }"));
    const SkinFrame* frame = skin_->FindFrame(String("f"));
    ASSERT_NE(frame, nullptr);
    // Bits 7 (row 0, column 1), 5 (row 1, column 0), 3 (row 1, column 2).
    EXPECT_EQ(frame->tiles[SkinFrame::TileIndex(0, 0, 1)].page, -1);  // height 0
    ExpectPaddedTile(frame->tiles[SkinFrame::TileIndex(0, 1, 0)], source, Rect(0, 0, 2, 3));
    ExpectPaddedTile(frame->tiles[SkinFrame::TileIndex(0, 1, 2)], source, Rect(2, 0, 3, 3));
    EXPECT_EQ(frame->tiles[SkinFrame::TileIndex(0, 1, 1)].page, -1);  // width 0
    EXPECT_EQ(CountPagePixelsOtherThanFill(), 4 * 5 + 5 * 5);
}

// Slices that start past the image, even past the int32 range, get a tile
// that holds no pixel of it.
TEST_F(GuiSkinSlicingTest, SlicesStartingPastTheInt32RangeCutNothing)
{
    WritePng("f.png", DistinctPixels(5, 3, 2));
    // Column 2 of "across" and row 2 of "down" start at 2 * 2147483647 = 4294967294. Wrapped to 32
    // bits that is -2, from where a width of 3 would reach image column 0. Mask 0x40 is bit 6, so
    // row 0, column 2; mask 0x1 is bit 0, so row 2, column 2.
    ASSERT_TRUE(LoadSkin("atlas 32 image i { source \"f.png\" }\n"
                         "frame across { image i slice_x 2147483647 2147483647 3 slice_y 2 2 2 mask 0x40 }\n"
                         "frame down { image i slice_x 1 1 3 slice_y 2147483647 2147483647 2 mask 0x1 }"));
    const struct {
        const char* frame;
        int32_t row, column;
    } cases[] = {{"across", 0, 2}, {"down", 2, 2}};
    for (const auto& c : cases) {
        const SkinFrame* frame = skin_->FindFrame(String(c.frame));
        ASSERT_NE(frame, nullptr) << c.frame;
        const AtlasTile& tile = frame->tiles[SkinFrame::TileIndex(0, c.row, c.column)];
        EXPECT_GE(tile.page, 0) << c.frame;
        EXPECT_EQ(tile.rect.w, 3) << c.frame;
        EXPECT_EQ(tile.rect.h, 2) << c.frame;
    }
    EXPECT_EQ(CountPagePixelsOtherThanFill(), 0);
}

TEST_F(GuiSkinSlicingTest, TwoImagesFillTwoSetsAndShareOneBitmapPerFile)
{
    const Bitmap first = DistinctPixels(2, 2, 1);
    const Bitmap second = DistinctPixels(2, 2, 2);
    WritePng("a.png", first);
    WritePng("b.png", second);
    ASSERT_TRUE(LoadSkin("atlas 32 image a { source \"a.png\" } image b { source \"b.png\" }\n"
                         "image c { source \"a.png\" hotspot 1 1 }\n"
                         "frame f { image a, b slice_x 0 2 0 slice_y 0 2 0 }"));
    // Entries keep the order of definition, so 0 is a and 2 is c, which name the same file.
    EXPECT_EQ(skin_->Images().EntryAt(0).value.pixels.Get(), skin_->Images().EntryAt(2).value.pixels.Get());
    EXPECT_EQ(skin_->BitmapCache().Count(), 2);
    const SkinFrame* frame = skin_->FindFrame(String("f"));
    ASSERT_NE(frame, nullptr);
    ExpectPaddedTile(frame->tiles[SkinFrame::TileIndex(0, 1, 1)], first, Rect(0, 0, 2, 2));
    ExpectPaddedTile(frame->tiles[SkinFrame::TileIndex(1, 1, 1)], second, Rect(0, 0, 2, 2));
}

// A slice as large as the page gets no padding, and one larger fails the set
// without a position suffix while the load goes on.
TEST_F(GuiSkinSlicingTest, SlicesAtTheAtlasPageSize)
{
    const Bitmap source = DistinctPixels(20, 20, 3);
    WritePng("big.png", source);
    // 20 exceeds the page size and 16 equals it. Neither is padded, so the message says 20 x 20
    // and not 22 x 22.
    ASSERT_TRUE(LoadSkin("atlas 16 image i { source \"big.png\" }\n"
                         "frame f { image i slice_x 20 0 0 slice_y 20 0 0 }\n"
                         "frame g { image i slice_x 16 0 0 slice_y 16 0 0 }"));
    EXPECT_EQ(log_.lines, std::vector<std::string>{"Failed to allocate atlas tile (20 x 20)"});
    EXPECT_EQ(skin_->FindFrame(String("f"))->tiles[0].page, -1);
    const AtlasTile& tile = skin_->FindFrame(String("g"))->tiles[0];
    ASSERT_EQ(tile.page, 0);
    // Without a border the tile sits at 0, 0, where ExpectPaddedTile would read row -1, so the far
    // corner pixel is compared instead.
    EXPECT_EQ(tile.rect, Rect(0, 0, 16, 16));
    EXPECT_EQ(skin_->GetAtlas().GetPage(0)->GetBitmap().Row(15)[15], source.Row(15)[15]);
}

TEST_F(GuiSkinSlicingTest, PaddedTileThatDoesNotFitStopsTheSet)
{
    WritePng("i.png", DistinctPixels(15, 4, 3));
    // 15 is below the page size, so the slice is padded, and 15 + 2 = 17 no longer fits into 16.
    ASSERT_TRUE(LoadSkin("atlas 16 image i { source \"i.png\" } frame f { image i slice_x 15 0 0 slice_y 4 0 0 }"));
    EXPECT_EQ(log_.lines, std::vector<std::string>{"Failed to allocate atlas tile (17 x 6)"});
}

TEST_F(GuiSkinSlicingTest, BaseFrameIsCopiedThenCutAnew)
{
    const Bitmap first = DistinctPixels(3, 3, 1);
    const Bitmap second = DistinctPixels(3, 3, 2);
    WritePng("a.png", first);
    WritePng("p.png", second);
    // Frame b names only a new image and takes slices, colour and clip offsets from a.
    ASSERT_TRUE(LoadSkin("atlas 32 image a { source \"a.png\" } image p { source \"p.png\" }\n"
                         "frame a { image a slice_x 1 1 1 slice_y 3 0 0 color 0x01020304 clip_ofs 1 2 3 4 }\n"
                         "frame b : a { image p }"));
    const SkinFrame* a = skin_->FindFrame(String("a"));
    const SkinFrame* b = skin_->FindFrame(String("b"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->image[0], 1);
    EXPECT_EQ(b->color, a->color);
    EXPECT_EQ(b->clipOffsets[2], 3);
    for (int32_t column = 0; column < 3; ++column) {
        ExpectPaddedTile(a->tiles[column], first, Rect(column, 0, 1, 3));
        ExpectPaddedTile(b->tiles[column], second, Rect(column, 0, 1, 3));
        // Tile records merely copied from the base would still have the rects of a.
        EXPECT_FALSE(b->tiles[column].rect == a->tiles[column].rect);
    }
}

TEST_F(GuiSkinSlicingTest, IconPlacesItsWholeImage)
{
    const Bitmap source = DistinctPixels(5, 7, 4);
    WritePng("i.png", source);
    ASSERT_TRUE(LoadSkin("atlas 32 image i { source \"i.png\" } icon x { image i }"));
    const SkinIcon* icon = skin_->FindIcon(String("x"));
    ASSERT_NE(icon, nullptr);
    ExpectPaddedTile(icon->tile, source, Rect(0, 0, 5, 7));
}

TEST_F(GuiSkinSlicingTest, ReleaseImagesDropsPixelsAndMaybeThePages)
{
    WritePng("i.png", DistinctPixels(5, 7, 4));
    ASSERT_TRUE(LoadSkin("atlas 32 image i { source \"i.png\" } icon x { image i }"));
    skin_->ReleaseImages(false);
    EXPECT_EQ(skin_->BitmapCache().Count(), 0);
    EXPECT_FALSE(skin_->Images().EntryAt(0).value.pixels);
    EXPECT_STREQ(skin_->Images().EntryAt(0).value.path.CStr(), "i.png");
    EXPECT_EQ(skin_->GetAtlas().GetPageCount(), 1);
    // Passing true drops the pages as well, after which the tile's page 0 no longer refers to an
    // existing page.
    skin_->ReleaseImages(true);
    EXPECT_EQ(skin_->GetAtlas().GetPageCount(), 0);
    EXPECT_EQ(skin_->FindIcon(String("x"))->tile.page, 0);   // records stay for drawing
}
