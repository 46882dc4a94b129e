/*
 * Compares two bitmaps pixel by pixel, painting a diff picture and listing the first differences
 * in the same pass. CompareAndWriteDiff adds the PNG to that result, and Describe turns it into
 * text. Sizes are checked before any row is read, because one width and height then serve all the
 * bitmaps.
 */
#include "engine/runtime/host/ImageCompare.h"

#include <cstdio>
#include <cstdlib>

#include "engine/runtime/host/HeadlessHost.h"

namespace {

constexpr uint32_t kDiffRed = 0xFFFF0000u;
constexpr uint32_t kDiffBlue = 0xFF0000FFu;

// The actual pixel at a quarter brightness, opaque, so the marks stand out.
uint32_t Dimmed(uint32_t pixel)
{
    // The shift pushes each channel's low two bits into the channel below; the mask drops them
    // together with the old alpha. 0xFF804020 becomes 0xFF201008.
    return 0xFF000000u | ((pixel >> 2) & 0x003F3F3Fu);
}

}  // namespace

bool ImageCompare::ChannelsWithin(uint32_t a, uint32_t b, int32_t tolerance)
{
    // Bytes become signed before the subtraction, so the order of a and b does not matter: 0x10
    // against 0x13 gives -3, within a tolerance of 3 but not of 2.
    for (int32_t shift = 0; shift < 32; shift += 8)
        if (std::abs(int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

ImageCompareResult ImageCompare::Compare(const Bitmap& actual, const Bitmap& expected, int32_t tolerance,
                                         const Bitmap* mask)
{
    ImageCompareResult result;
    const int32_t w = actual.Width();
    const int32_t h = actual.Height();
    if (w != expected.Width() || h != expected.Height() ||
        (mask && (mask->Width() != w || mask->Height() != h))) {
        result.sizeMismatch = true;
        return result;
    }
    result.diff = Bitmap(w, h);
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* actualRow = actual.Row(y);
        const uint32_t* expectedRow = expected.Row(y);
        uint32_t* diffRow = result.diff.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            // The mask is tested before the colours, so a covered pixel is never counted, however
            // far off it is.
            if (mask && mask->Row(y)[x] != 0) {
                diffRow[x] = kDiffBlue;
                continue;
            }
            if (ChannelsWithin(actualRow[x], expectedRow[x], tolerance)) {
                diffRow[x] = Dimmed(actualRow[x]);
                continue;
            }
            diffRow[x] = kDiffRed;
            ++result.differences;
            // Counting goes on when the list is full: 20 differing pixels give differences 20 and
            // 8 entries.
            if (result.first.count < ImageCompareResult::kListedPositions)
                result.first.Add(ImageDifference{x, y, actualRow[x], expectedRow[x]});
        }
    }
    return result;
}

ImageCompareResult ImageCompare::CompareAndWriteDiff(const Bitmap& actual, const Bitmap& expected,
                                                     int32_t tolerance, const Bitmap* mask, const String& diffPath)
{
    ImageCompareResult result = Compare(actual, expected, tolerance, mask);
    // After a size mismatch the diff is empty, so no file is written although Same is false.
    if (!result.Same() && !diffPath.IsEmpty() && !result.diff.IsEmpty())
        HeadlessHost::WritePng(result.diff, diffPath);
    return result;
}

String ImageCompareResult::Describe() const
{
    if (sizeMismatch)
        return String("the image sizes differ");
    char line[96];
    std::snprintf(line, sizeof(line), "%d pixels differ", int(differences));
    String text(line);
    for (int32_t i = 0; i < first.count; ++i) {
        const ImageDifference& d = first[i];
        // The first entry follows a colon and later ones a comma, as in "2 pixels differ: (3, 4)
        // ..., (5, 4) ...".
        std::snprintf(line, sizeof(line), "%s (%d, %d) 0x%08X != 0x%08X", i == 0 ? ":" : ",", int(d.x), int(d.y),
                      unsigned(d.actual), unsigned(d.expected));
        text += line;
    }
    return text;
}
