// Image comparison: equal images, a pixel beyond the tolerance and under the
// mask, size mismatches, the diff PNG of a failure, and WritePng read back.
#include <gtest/gtest.h>

#include "core/io/File.h"
#include "core/system/Core.h"
#include "core/tests/TestFolder.h"
#include "engine/runtime/host/HeadlessHost.h"
#include "engine/runtime/host/ImageCompare.h"
#include "image/Image.h"
#include "image/png/PngRead.h"

namespace {

// Pixel (x, y) is opaque, with red x * 16, green y * 16 and blue x + y, so no two pixels share a
// colour. Both x and y must stay below 16, or a product outgrows its byte and spills into the next
// channel; the widest picture here, 16 across, tops out at 15 * 16 = 240.
Bitmap Gradient(int32_t w, int32_t h)
{
    Bitmap bitmap(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            bitmap.Row(y)[x] = 0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | uint32_t(x + y);
    return bitmap;
}

struct CompareCase {
    const char* what;
    int32_t offBy;                                   // added to the blue channel of pixel (3, 2)
    int32_t tolerance;
    bool masked;                                     // a mask over (3, 2)
    int32_t differences;
};

}  // namespace

class ImageCompareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Core::Init(nullptr);
        Image::Init();
    }
    void TearDown() override
    {
        Image::Shutdown();
        Core::Shutdown();
    }

    // A fixture member, so it is constructed before SetUp calls Core::Init and destroyed after
    // TearDown has called Core::Shutdown.
    TestFolder folder;
};

TEST_F(ImageCompareTest, CountsPixelsBeyondTheToleranceOutsideTheMask)
{
    const CompareCase cases[] = {
        {"equal", 0, 0, false, 0},
        {"off by 3, tolerance 2", 3, 2, false, 1},
        {"off by 3, tolerance 3", 3, 3, false, 0},
        {"off by 3 under the mask", 3, 2, true, 0},
    };
    const Bitmap expected = Gradient(8, 6);
    for (const CompareCase& c : cases) {
        Bitmap actual(expected);
        // Adds to the whole packed pixel, which changes blue alone as long as the byte doesn't
        // overflow: blue here is 3 + 2 = 5, and 5 + 3 = 8. An offset above 250 would carry into
        // green.
        actual.Row(2)[3] += uint32_t(c.offBy);
        Bitmap mask(8, 6);
        // The mask is passed in every case; the unmasked ones show that zero mask pixels leave the
        // comparison in force.
        mask.Fill(Image::Color{0, 0, 0, 0});
        if (c.masked)
            mask.Row(2)[3] = 0xFFFFFFFFu;
        const ImageCompareResult result = ImageCompare::Compare(actual, expected, c.tolerance, &mask);
        EXPECT_EQ(result.differences, c.differences) << c.what;
        EXPECT_EQ(result.Same(), c.differences == 0) << c.what;
        if (c.differences == 1) {
            ASSERT_EQ(result.first.count, 1) << c.what;
            EXPECT_EQ(result.first[0].x, 3);
            EXPECT_EQ(result.first[0].y, 2);
            // The actual pixel is printed first, then the expected one: 3 * 16 = 0x30, 2 * 16 =
            // 0x20, and blue 8 against 5.
            EXPECT_STREQ(result.Describe().CStr(), "1 pixels differ: (3, 2) 0xFF302008 != 0xFF302005");
        }
    }
}

TEST_F(ImageCompareTest, ListsOnlyTheFirstPositionsAndRefusesOtherSizes)
{
    const Bitmap expected = Gradient(8, 6);
    Bitmap actual(8, 6);
    actual.Fill(Image::Color{0, 0, 0, 255});
    const ImageCompareResult result = ImageCompare::Compare(actual, expected, 0, nullptr);
    EXPECT_EQ(result.differences, 47);              // all but (0, 0), which is black too
    // The position list is capped, while the difference count above still covers the whole image.
    EXPECT_EQ(result.first.count, ImageCompareResult::kListedPositions);
    EXPECT_TRUE(ImageCompare::Compare(Gradient(8, 5), expected, 0, nullptr).sizeMismatch);
    // A mask of another size is refused even though the two images are identical.
    const Bitmap smallMask(4, 4);
    EXPECT_TRUE(ImageCompare::Compare(expected, expected, 0, &smallMask).sizeMismatch);
}

TEST_F(ImageCompareTest, AFailureWritesTheDiffPng)
{
    const Bitmap expected = Gradient(8, 6);
    Bitmap actual(expected);
    // Flipping all red bits turns 0x70 into 0x8F, a certain difference at tolerance 0.
    actual.Row(5)[7] ^= 0x00FF0000u;
    const String diffPath = folder.Path("diff.png");
    // The matching comparison must come first: both calls share one path, so the file's absence
    // proves nothing only until the failing call writes it.
    EXPECT_TRUE(ImageCompare::CompareAndWriteDiff(expected, expected, 0, nullptr, diffPath).Same());
    EXPECT_FALSE(folder.Exists("diff.png"));
    const ImageCompareResult result = ImageCompare::CompareAndWriteDiff(actual, expected, 0, nullptr, diffPath);
    EXPECT_EQ(result.differences, 1);
    ASSERT_TRUE(folder.Exists("diff.png"));
    File file(diffPath, File::ModeRead, File::ShareRead);
    Bitmap diff;
    ASSERT_TRUE(PngRead::Read(file, diff));
    ASSERT_EQ(diff.Width(), 8);
    // Opaque red marks the differing pixel; a matching one only has to be something else.
    EXPECT_EQ(diff.Row(5)[7], 0xFFFF0000u);
    EXPECT_NE(diff.Row(0)[0], 0xFFFF0000u);
}

TEST_F(ImageCompareTest, WritePngThenReadGivesTheSamePixels)
{
    Bitmap picture = Gradient(16, 9);
    picture.Row(4)[4] = 0x80102030u;                 // one translucent pixel: RGBA is written
    const String path = folder.Path("picture.png");
    ASSERT_TRUE(HeadlessHost::WritePng(picture, path));
    File file(path, File::ModeRead, File::ShareRead);
    Bitmap read;
    ASSERT_TRUE(PngRead::Read(file, read));
    EXPECT_TRUE(ImageCompare::Compare(read, picture, 0, nullptr).Same())
        << ImageCompare::Compare(read, picture, 0, nullptr).Describe().CStr();
    EXPECT_FALSE(HeadlessHost::WritePng(picture, folder.Path("no/such/folder/picture.png")));
}
