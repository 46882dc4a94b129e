#pragma once
// ImageCompare: pixel comparison for render tests. Two bitmaps of one size
// are compared channel by channel (A, R, G, B of 0xAARRGGBB words); a pixel
// differs when any channel is off by more than the tolerance and the mask
// (when given, of the same size) does not cover it (a mask pixel whose word
// is not 0 is ignored, as edges are). The report names the count and the
// first few differing positions; on failure a diff image (differing pixels
// red, ignored ones blue, the rest the actual picture dimmed) can be written
// as PNG next to the test's output.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/text/String.h"
#include "image/bitmap/Bitmap.h"

struct ImageDifference {
    int32_t x = 0;
    int32_t y = 0;                                   // row 0 on top
    uint32_t actual = 0;
    uint32_t expected = 0;
};

struct ImageCompareResult {
    static constexpr int32_t kListedPositions = 8;

    bool sizeMismatch = false;
    int32_t differences = 0;                         // all differing pixels
    Array<ImageDifference> first;                    // at most kListedPositions of them, in row order
    Bitmap diff;                                     // the diff image (empty when the sizes differ)

    bool Same() const { return !sizeMismatch && differences == 0; }
    String Describe() const;                         // "N pixels differ: (x, y) 0x... != 0x..., ..."
};

class ImageCompare {
public:
    // mask: null or a bitmap of the same size.
    static ImageCompareResult Compare(const Bitmap& actual, const Bitmap& expected, int32_t tolerance,
                                      const Bitmap* mask);
    // Compare, and on a difference the diff PNG written to diffPath (when not empty).
    static ImageCompareResult CompareAndWriteDiff(const Bitmap& actual, const Bitmap& expected, int32_t tolerance,
                                                  const Bitmap* mask, const String& diffPath);
    static bool ChannelsWithin(uint32_t a, uint32_t b, int32_t tolerance);
};
