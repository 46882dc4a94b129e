#pragma once
// The profiler view's layout in units of its text scale s, and the pixel
// rounding its drawing shares. Internal to the view's drawing files.
#include <cmath>
#include <cstdint>

#include "image/Color.h"
#include "image/ColorRounding.h"

namespace ProfilerLayout {

constexpr float kHeaderX = 8.0f;                     // header and row names [s]
constexpr float kBarsTop = 16.0f;                    // frame bars' band [s]
constexpr float kBarsBottom = 144.0f;
constexpr float kTimelineX = 136.0f;                 // the frame's start [s]
constexpr float kRowsTop = 144.0f;
constexpr float kRowHeight = 16.0f;
constexpr float kHelpFromBottom = 48.0f;
// Positions beyond this are far off screen and skipped: their conversion to
// int would be undefined.
constexpr double kFarPixels = 1073741824.0;          // 2^30

// Pixel rounding, halves away from zero as lround; |v| < kFarPixels.
using Image::RoundHalfAwayExact;

// Strictly inside, so that a position and a length both near still end
// within int range.
inline bool IsNear(double v)
{
    return std::fabs(v) < kFarPixels;                // false for NaN too
}

constexpr Image::Color kSelectedBar{255, 192, 192, 255};
constexpr Image::Color kBar{255, 32, 32, 255};
constexpr Image::Color kSelectedBarLit{255, 255, 255, 255};
constexpr Image::Color kBarLit{255, 127, 127, 255};
constexpr Image::Color kHighlightedSpan{32, 32, 255, 255};
constexpr Image::Color kSelfBar{64, 96, 255, 255};
constexpr Image::Color kPointerShadow{31, 31, 31, 191};
constexpr Image::Color kWhite{255, 255, 255, 255};
constexpr Image::Color kTextBox{0, 0, 0, 192};

}  // namespace ProfilerLayout
