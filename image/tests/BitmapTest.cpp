/*
 * Checks what a bitmap does to its own pixels and rows, and how it picks a decoder when loading.
 * The first part is a table of named lambdas run by one test; many of them start from a picture
 * whose pixels encode their own position, so a wrong copy or flip can be told from the value
 * found. The rest loads pictures from streams and from temporary files, which are written, loaded
 * and removed again, and ends with a test that expects the process to exit. Behaviour at the
 * edges, such as empty bitmaps, negative positions and zero sides, is checked next to the ordinary
 * cases.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "core/io/Path.h"
#include "core/object/RefCounted.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/text/String.h"
#include "image/Image.h"
#include "image/Rect.h"
#include "image/Region.h"
#include "image/bitmap/BitMask.h"
#include "image/bitmap/Bitmap.h"
#include "image/tests/BitmapPatterns.h"
#include "image/tests/PngTestSupport.h"
#include "image/tests/TestStreams.h"
#include "image/tests/XimTestWriter.h"

namespace {

using Image::Color;

constexpr Color kRed(255, 0, 0, 255);
// The packed form of kRed: alpha in the top byte, then red, green and blue.
constexpr uint32_t kRedPixel = 0xFFFF0000u;
// Opaque black is what the pixels of a new bitmap hold, and what a resize fills with when no
// colour is given.
constexpr uint32_t kBlackPixel = 0xFF000000u;

// As the checks return nothing, a failed ASSERT leaves its own lambda and the following cases
// still run.
struct BitmapCase {
    const char* name;
    std::function<void()> check;
};

const BitmapCase kBitmapCases[] = {
    {"Resize keeps the top-left block and fills the rest",
     [] {
         Bitmap bitmap = PatternBitmap(4, 4);
         // Wider and lower at once: rows 2 and 3 are lost, and columns 4 to 7 take the fill
         // colour.
         ASSERT_TRUE(bitmap.Resize(8, 2, kRed));
         EXPECT_TRUE(bitmap.HasCanonicalRows());
         for (int32_t y = 0; y < 2; ++y)
             for (int32_t x = 0; x < 8; ++x)
                 EXPECT_EQ(bitmap.Row(y)[x], x < 4 ? PatternPixel(x, y) : kRedPixel) << x << ", " << y;
         // Pointers into the storage do not outlive a resize, even one that keeps the width and
         // just adds rows.
         const uint32_t* before = bitmap.Pixels().items;
         ASSERT_TRUE(bitmap.Resize(8, 6, kRed));
         EXPECT_NE(bitmap.Pixels().items, before) << "new storage at the same width";
         for (int32_t y = 0; y < 6; ++y)
             for (int32_t x = 0; x < 8; ++x)
                 EXPECT_EQ(bitmap.Row(y)[x], y < 2 && x < 4 ? PatternPixel(x, y) : kRedPixel) << x << ", " << y;
     }},
    {"Resize to a zero side frees everything",
     [] {
         Bitmap bitmap = PatternBitmap(4, 4);
         // One zero side is enough: the other becomes 0 as well, and both the pixels and the row
         // table give up their memory.
         ASSERT_TRUE(bitmap.Resize(0, 5));
         EXPECT_EQ(bitmap.Width(), 0);
         EXPECT_EQ(bitmap.Height(), 0);
         EXPECT_EQ(bitmap.Pixels().capacity, 0);
         EXPECT_EQ(bitmap.Rows().capacity, 0);
     }},
    {"Resize to a negative size changes nothing",
     [] {
         Bitmap bitmap = PatternBitmap(4, 4);
         // A refused call must leave the old picture whole, so the size has to be checked before
         // anything is released.
         EXPECT_FALSE(bitmap.Resize(-1, 2));
         EXPECT_FALSE(bitmap.SetSizeDiscard(2, -1));
         EXPECT_FALSE(bitmap.Crop(-1, 2));
         ExpectPattern(bitmap, 4, 4);
     }},
    {"Crop keeps the rows in place, or resizes when larger",
     [] {
         Bitmap bitmap = PatternBitmap(16, 16);
         const uint32_t* storage = bitmap.Pixels().items;
         ASSERT_TRUE(bitmap.Crop(10, 10));
         EXPECT_EQ(bitmap.Width(), 10);
         EXPECT_EQ(bitmap.Height(), 10);
         for (int32_t y = 0; y < 10; ++y) {
             // Row y still starts 16 * y pixels into the old storage, and the stored row length
             // stays 16 although the width is now 10. Such a bitmap has no canonical rows.
             EXPECT_EQ(bitmap.Row(y), storage + 16 * y);
             EXPECT_EQ(bitmap.RowPixelCount(y), 16);
         }
         EXPECT_FALSE(bitmap.HasCanonicalRows());
         // 20 is wider than the current 10, so this crop has to resize. Columns 10 to 15 still lie
         // in the old storage but are no longer part of the picture, so they must come back black
         // and not with their old values.
         ASSERT_TRUE(bitmap.Crop(20, 4));
         EXPECT_TRUE(bitmap.HasCanonicalRows());
         for (int32_t y = 0; y < 4; ++y)
             for (int32_t x = 0; x < 20; ++x)
                 EXPECT_EQ(bitmap.Row(y)[x], x < 10 ? PatternPixel(x, y) : kBlackPixel) << x << ", " << y;
     }},
    {"SetSizeDiscard gives canonical storage of the new size",
     [] {
         Bitmap bitmap = PatternBitmap(4, 4);
         // The pixels are not compared, since their values are given up. Just the size and the row
         // layout are promised.
         ASSERT_TRUE(bitmap.SetSizeDiscard(3, 5));
         EXPECT_EQ(bitmap.Width(), 3);
         EXPECT_EQ(bitmap.Height(), 5);
         EXPECT_TRUE(bitmap.HasCanonicalRows());
     }},
    {"SetSizeDiscard to a zero side frees everything, as Resize",
     [] {
         // Zero sides are tried both ways round, and the nonzero side must not survive in either.
         for (const auto& [w, h] : {std::pair{263, 0}, std::pair{0, 7}}) {
             Bitmap bitmap = PatternBitmap(4, 4);
             ASSERT_TRUE(bitmap.SetSizeDiscard(w, h));
             EXPECT_EQ(bitmap.Width(), 0) << w << " x " << h;
             EXPECT_EQ(bitmap.Height(), 0) << w << " x " << h;
             EXPECT_EQ(bitmap.Pixels().capacity, 0);
         }
     }},
    {"Blit copies what fits and refuses negative positions",
     [] {
         const Bitmap source = PatternBitmap(3, 3);
         Bitmap target(4, 4);
         // The arguments are the target position, the source position and the size, where -1
         // stands for as much as fits. From (1, 1) in a 3 x 3 source that is a 2 x 2 block,
         // landing at (2, 2).
         ASSERT_TRUE(target.Blit(source, 2, 2, 1, 1, -1, -1));
         for (int32_t y = 0; y < 4; ++y)
             for (int32_t x = 0; x < 4; ++x)
                 EXPECT_EQ(target.Row(y)[x], x >= 2 && y >= 2 ? PatternPixel(x - 1, y - 1) : kBlackPixel)
                     << x << ", " << y;
         Bitmap untouched(4, 4);
         // A negative position is refused in the target as well as in the source, and neither call
         // may write a pixel.
         EXPECT_FALSE(untouched.Blit(source, -1, 0, 0, 0, -1, -1));
         EXPECT_FALSE(untouched.Blit(source, 0, 0, 0, -1, -1, -1));
         for (int32_t y = 0; y < 4; ++y)
             for (int32_t x = 0; x < 4; ++x)
                 EXPECT_EQ(untouched.Row(y)[x], kBlackPixel);
     }},
    {"Blit within one bitmap reads each row before overwriting it",
     [] {
         Bitmap bitmap = PatternBitmap(4, 4);
         // The block moves one down and one right over itself. Copied from the top, row 0 would
         // overwrite row 1 before it was read, and the first row would repeat down the picture.
         ASSERT_TRUE(bitmap.Blit(bitmap, 1, 1, 0, 0, 3, 3));
         for (int32_t y = 1; y < 4; ++y)
             for (int32_t x = 1; x < 4; ++x)
                 EXPECT_EQ(bitmap.Row(y)[x], PatternPixel(x - 1, y - 1)) << x << ", " << y;
     }},
    {"GetPixel wraps or answers zero outside",
     [] {
         const Bitmap bitmap = PatternBitmap(5, 3);
         EXPECT_EQ(bitmap.GetPixel(-1, 0, true), Image::UnpackPixel(PatternPixel(4, 0)));
         // Wrapping gives 7 - 5 = 2 and -4 + 6 = 2. The % operator alone would leave -4 % 3 at -1,
         // so negative positions need a correction.
         EXPECT_EQ(bitmap.GetPixel(7, -4, true), Image::UnpackPixel(PatternPixel(2, 2)));
         EXPECT_EQ(bitmap.GetPixel(-1, 0, false), Color(0, 0, 0, 0));
         EXPECT_EQ(bitmap.GetPixel(5, 0, false), Color(0, 0, 0, 0));
         // With no pixels there is nothing to wrap to, and a remainder by a zero side is
         // undefined, so the empty case has to be answered first.
         EXPECT_EQ(Bitmap().GetPixel(0, 0, true), Color(0, 0, 0, 0));
         EXPECT_EQ(bitmap.GetPixel(1, 2, false), Color(2, 1, 0, 255));
     }},
    {"HasAlpha and IsAlphaBinary",
     [] {
         Bitmap bitmap(3, 3);
         EXPECT_FALSE(bitmap.HasAlpha());
         EXPECT_TRUE(bitmap.IsAlphaBinary());
         // An alpha of 0xFE is neither 0 nor 255, so it counts as alpha and the picture stops
         // being binary.
         bitmap.Row(2)[1] = 0xFE000000u;
         EXPECT_TRUE(bitmap.HasAlpha());
         EXPECT_FALSE(bitmap.IsAlphaBinary());
         // Colour bits under an alpha of 0 do not matter: the picture is binary again.
         bitmap.Row(2)[1] = 0x00123456u;
         EXPECT_TRUE(bitmap.IsAlphaBinary());
         // An empty bitmap has no pixel that could break either rule, so it has no alpha and
         // counts as binary.
         EXPECT_FALSE(Bitmap().HasAlpha());
         EXPECT_TRUE(Bitmap().IsAlphaBinary());
     }},
    {"HasAlpha finds one alpha below 255 at any place of a row, in runs of sixteen and after them",
     [] {
         // 37 is two runs of sixteen and five pixels after them, so the loop reaches every place
         // in a run as well as the remainder.
         Bitmap bitmap(37, 2);
         bitmap.Fill(Color(1, 2, 3, 255));
         EXPECT_FALSE(bitmap.HasAlpha());
         for (int32_t x = 0; x < bitmap.Width(); ++x) {
             // 0x7F lacks just the highest bit of 255 and 0xFE just the lowest, so a test that
             // looks at part of the alpha would miss one of them.
             for (uint32_t alpha : {0u, 0x7Fu, 0xFEu}) {
                 bitmap.Row(1)[x] = alpha << 24 | 0x010203u;
                 EXPECT_TRUE(bitmap.HasAlpha()) << x << " " << alpha;
             }
             // Restores the pixel so that the next round again has a single alpha below 255 to
             // find.
             bitmap.Row(1)[x] = 0xFF010203u;
         }
         EXPECT_FALSE(bitmap.HasAlpha());
     }},
    {"IsColumnClear and IsRowClear",
     [] {
         Bitmap bitmap(3, 2);
         bitmap.Fill(Color(9, 9, 9, 0));
         // An alpha of 1 is enough to make column 2 and row 1 count as not clear.
         bitmap.Row(1)[2] = 0x01000000u;
         EXPECT_TRUE(bitmap.IsColumnClear(0));
         EXPECT_FALSE(bitmap.IsColumnClear(2));
         // Columns and rows outside the bitmap count as clear, as does any column of an empty one.
         EXPECT_TRUE(bitmap.IsColumnClear(3));
         EXPECT_TRUE(bitmap.IsRowClear(0));
         EXPECT_FALSE(bitmap.IsRowClear(1));
         EXPECT_TRUE(bitmap.IsRowClear(-1));
         EXPECT_TRUE(Bitmap().IsColumnClear(0));
     }},
    {"FlipRowOrder exchanges the table, FlipVertical the pixels",
     [] {
         Bitmap byRows = PatternBitmap(3, 5);
         // A copy of the storage in its stored order, to show that FlipRowOrder moves no pixel and
         // changes just which row each table entry points to.
         const std::vector<uint32_t> storage(byRows.Pixels().begin(), byRows.Pixels().end());
         byRows.FlipRowOrder();
         EXPECT_EQ(std::vector<uint32_t>(byRows.Pixels().begin(), byRows.Pixels().end()), storage);
         EXPECT_EQ(byRows.GetPixel(0, 0, false), Image::UnpackPixel(PatternPixel(0, 4)));
         Bitmap byValues = PatternBitmap(3, 5);
         byValues.FlipVertical();
         // The pixels themselves have moved, so the table keeps its plain order. Code that needs
         // canonical rows can use this flip but not the other.
         EXPECT_TRUE(byValues.HasCanonicalRows());
         for (int32_t y = 0; y < 5; ++y)
             for (int32_t x = 0; x < 3; ++x) {
                 // Both flips must look the same through the rows. The height of 5 is odd, so row
                 // 2 stays where it is.
                 EXPECT_EQ(byValues.Row(y)[x], PatternPixel(x, 4 - y));
                 EXPECT_EQ(byRows.Row(y)[x], PatternPixel(x, 4 - y));
             }
     }},
    {"FlipHorizontal mirrors every row",
     [] {
         Bitmap bitmap = PatternBitmap(4, 3);
         bitmap.FlipHorizontal();
         for (int32_t y = 0; y < 3; ++y)
             for (int32_t x = 0; x < 4; ++x)
                 EXPECT_EQ(bitmap.Row(y)[x], PatternPixel(3 - x, y));
     }},
    {"ExtendTileBorder copies the edges and corners outwards",
     [] {
         constexpr uint32_t A = 0xFF0000A0u, B = 0xFF0000B0u, C = 0xFF0000C0u, D = 0xFF0000D0u;
         Bitmap bitmap(4, 4);
         // The tile is the 2 x 2 block at (1, 1), with a border of one pixel around it. Each
         // corner of the border takes the nearest tile corner.
         bitmap.Row(1)[1] = A;
         bitmap.Row(1)[2] = B;
         bitmap.Row(2)[1] = C;
         bitmap.Row(2)[2] = D;
         bitmap.ExtendTileBorder(1, 1, 2, 2);
         const uint32_t expected[4][4] = {{A, A, B, B}, {A, A, B, B}, {C, C, D, D}, {C, C, D, D}};
         for (int32_t y = 0; y < 4; ++y)
             for (int32_t x = 0; x < 4; ++x)
                 EXPECT_EQ(bitmap.Row(y)[x], expected[y][x]) << x << ", " << y;
         Bitmap edge = PatternBitmap(2, 2);
         // This tile fills the whole bitmap, so there is no border to write and the pixels must
         // stay as they were.
         edge.ExtendTileBorder(0, 0, 2, 2);
         ExpectPattern(edge, 2, 2);
     }},
    {"ToBitMask sets bits from alpha 128",
     [] {
         Bitmap bitmap(5, 7);
         // 127 is just below the limit, so the two pixels set next are the only ones whose bits
         // may be 1.
         bitmap.Fill(Color(1, 2, 3, 127));
         bitmap.Row(0)[0] = 0x80000000u;
         bitmap.Row(6)[4] = 0xFF000000u;
         BitMask mask;
         ASSERT_TRUE(bitmap.ToBitMask(mask));
         EXPECT_EQ(mask.Width(), 5);
         EXPECT_EQ(mask.Height(), 7);
         EXPECT_EQ(mask.BitCount(), 35);
         ASSERT_EQ(mask.Words().count, 2);
         EXPECT_EQ(mask.Words()[0], 1u);
         // Bits run row by row without padding: pixel (4, 6) is bit 6 * 5 + 4 = 34, which is bit 2
         // of the second 32-bit word.
         EXPECT_EQ(mask.Words()[1], 1u << 2);
         EXPECT_TRUE(mask.Test(4, 6));
         EXPECT_FALSE(mask.Test(1, 0));
     }},
    {"SetAlpha clamps",
     [] {
         Bitmap bitmap = PatternBitmap(2, 2);
         // Without the limit, 300 would keep its low eight bits and become 44.
         bitmap.SetAlpha(300);
         EXPECT_EQ(bitmap.GetPixel(1, 1, false), Color(1, 1, 0, 255));
         bitmap.SetAlpha(-5);
         EXPECT_EQ(bitmap.GetPixel(1, 1, false), Color(1, 1, 0, 0));
         // Setting alpha leaves the colour bits alone, even at alpha 0.
         EXPECT_EQ(bitmap.Row(1)[0], PatternPixel(0, 1) & 0x00FFFFFFu);
     }},
    {"FillRect and FillRegion clip to the bitmap",
     [] {
         Bitmap rect(4, 4);
         // The rectangle spans columns -2 to 1 and rows 2 to 10, so four pixels at the lower left
         // remain after clipping.
         rect.FillRect(Rect(-2, 2, 4, 9), kRed);
         Bitmap region(4, 4);
         Region area;
         area.Add(Rect(-2, 2, 4, 9));
         // Columns 3 to 12 and rows -5 to 0 leave the single pixel (3, 0). The region must clip
         // its rectangles one by one.
         area.Add(Rect(3, -5, 10, 6));
         region.FillRegion(area, kRed);
         for (int32_t y = 0; y < 4; ++y)
             for (int32_t x = 0; x < 4; ++x) {
                 EXPECT_EQ(rect.Row(y)[x], x < 2 && y >= 2 ? kRedPixel : kBlackPixel) << x << ", " << y;
                 EXPECT_EQ(region.Row(y)[x], (x < 2 && y >= 2) || (x == 3 && y == 0) ? kRedPixel : kBlackPixel)
                     << x << ", " << y;
             }
     }},
    {"Swap exchanges the pictures and leaves the counts",
     [] {
         Bitmap a = PatternBitmap(3, 2);
         Bitmap b(1, 1);
         a.AddRef();
         a.AddRef();
         // The weak count starts at 1, so one added reference makes it 2 on b, while a stays at 1.
         RefCountedRecord<Bitmap>::AddWeakRef(&b);
         // The counts belong to the object and not to its picture: those who refer to a still
         // refer to a afterwards, so moving them along would unbalance later releases.
         a.Swap(b);
         EXPECT_EQ(RefCountedRecord<Bitmap>::StrongCount(&a), 2);
         EXPECT_EQ(RefCountedRecord<Bitmap>::WeakCount(&a), 1);
         EXPECT_EQ(RefCountedRecord<Bitmap>::StrongCount(&b), 0);
         EXPECT_EQ(RefCountedRecord<Bitmap>::WeakCount(&b), 2);
         ExpectPattern(b, 3, 2);
         EXPECT_EQ(a.Width(), 1);
         // A copy is a new object that nobody refers to yet, so it starts with counts of its own.
         Bitmap copied = b;
         EXPECT_EQ(RefCountedRecord<Bitmap>::StrongCount(&copied), 0);
         EXPECT_EQ(RefCountedRecord<Bitmap>::WeakCount(&copied), 1);
         // Assignment replaces the picture, but a keeps its two strong references.
         a = b;
         EXPECT_EQ(RefCountedRecord<Bitmap>::StrongCount(&a), 2);
         ExpectPattern(a, 3, 2);
     }},
};

// The trace adds the name of the case to each failure, which would otherwise show just a line
// inside a lambda.
TEST(Bitmap, Cases)
{
    for (const BitmapCase& c : kBitmapCases) {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

// The ending decides, in lower case, before a byte is read; a format whose
// decoder is not built in answers false the same way.
TEST(Bitmap, LoadStreamChoosesByEndingBeforeReading)
{
    struct EndingRow {
        const char* path;
        bool loads;
    };
    // What counts is a dot and the format name at the end of the file name: "xpng" has no dot, and
    // in "dir.png/x" the ending belongs to the directory.
    const EndingRow kRows[] = {
        {"x.jpg", false}, {"x", false}, {"x.png.bak", false}, {"xpng", false}, {"dir.png/x", false},
    };
    for (const EndingRow& row : kRows) {
        SCOPED_TRACE(row.path);
        // The data starts like a PNG, so a choice made by content instead of by ending would read
        // bytes and be caught by the count.
        CountingStream stream({0x89, 'P', 'N', 'G', 1, 2, 3, 4});
        Bitmap bitmap = PatternBitmap(2, 2);
        EXPECT_EQ(bitmap.LoadStream(String(row.path), stream), row.loads);
        EXPECT_EQ(stream.BytesRead(), 0);
        ExpectPattern(bitmap, 2, 2);
    }
}

// The built-in decoders by ending, in any letter case, from a stream and
// from a file.
TEST(Bitmap, LoadDecodesPngAndXimByEnding)
{
    Image::Init();
    // A grey picture, 2 x 1 with 8 bits per sample. The sample 10 becomes 0x0A in all three
    // colours with full alpha, hence 0xFF0A0A0A.
    const PngTest::Bytes png =
        PngTest::HandMadePng().Header(2, 1, 8, 0).Data(PngTest::UnfilteredScanlines({{10, 200}})).End().bytes;
    XimTest::XimPicture picture;                          // 1 x 1, all steps 0: every sample 128
    // Every channel needs its one block, and the sample 128 is 0x80, hence 0xFF808080.
    for (int32_t channel = 0; channel < 3; ++channel)
        picture.blocks[channel].resize(1);
    const XimTest::Bytes xim = XimTest::WriteXim(picture);
    struct DecodeRow {
        const char* path;
        const std::vector<uint8_t>* bytes;
        int32_t width;
        uint32_t firstPixel;
    };
    const DecodeRow kRows[] = {
        {"page.PNG", &png, 2, 0xFF0A0A0Au},
        {"dir/page.png", &png, 2, 0xFF0A0A0Au},
        {"x.xim", &xim, 1, 0xFF808080u},
        {"X.Xim", &xim, 1, 0xFF808080u},
    };
    for (const DecodeRow& row : kRows) {
        SCOPED_TRACE(row.path);
        CountingStream stream(*row.bytes);
        // Starts as 3 x 3, a width that no row expects, so a load that changed nothing would fail
        // the width check.
        Bitmap bitmap = PatternBitmap(3, 3);
        ASSERT_TRUE(bitmap.LoadStream(String(row.path), stream));
        ASSERT_EQ(bitmap.Width(), row.width);
        EXPECT_EQ(bitmap.Row(0)[0], row.firstPixel);

        // Takes just the file name, so that "dir/page.png" needs no directory, and keeps the
        // letter case of the ending for LoadFile to deal with.
        const String path = String(::testing::TempDir().c_str()) + "bitmap-load-" + Path(row.path).GetFileName();
        std::FILE* file = std::fopen(path.CStr(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(row.bytes->data(), 1, row.bytes->size(), file);
        std::fclose(file);
        Bitmap loaded;
        EXPECT_TRUE(loaded.LoadFile(path));
        EXPECT_EQ(loaded.Width(), row.width);
        std::remove(path.CStr());
    }
    Image::Shutdown();
}

TEST(Bitmap, LoadFileFailsForMissingFilesAndUnknownEndings)
{
    Core::Init(nullptr);
    // This file exists, so the failure is due to the picture and not to opening it. The second
    // load is the reverse: a known ending, but no file by that name.
    const String path = String(::testing::TempDir().c_str()) + "bitmap-load-test.jpg";
    std::FILE* file = std::fopen(path.CStr(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("not a picture", file);
    std::fclose(file);
    Bitmap bitmap;
    EXPECT_FALSE(bitmap.LoadFile(path));
    EXPECT_FALSE(bitmap.LoadFile(String(::testing::TempDir().c_str()) + "no-such-bitmap.png"));
    std::remove(path.CStr());
    Core::Shutdown();
}

// A death test looks at the standard error output of the process, so the log has to be sent there
// for the message to be matched.
void PrintLogLineToStderr(const String& line) { std::fprintf(stderr, "%s\n", line.CStr()); }

// A constructor cannot return false the way Resize does, so a size it cannot allocate ends the
// process. GoogleTest runs suites whose names end in DeathTest before the others.
TEST(BitmapDeathTest, SizedConstructorFailureIsFatal)
{
    // The statement runs in a child process, so its Core::Init and log callback do not reach the
    // other tests. It passes if the child exits with code 1 and its error output matches the
    // pattern, which accepts any line number.
    EXPECT_EXIT(
        {
            Core::Init(nullptr);
            LogCallback callback;
            callback.BindFunction(&PrintLogLineToStderr);
            Log::Get()->AddCallback(callback);
            Bitmap bitmap(65536, 65537);
        },
        ::testing::ExitedWithCode(1), "Assertion failed: Resize\\(nw, nh\\) at line [0-9]+ in file .*Bitmap\\.cpp");
}

}  // namespace
