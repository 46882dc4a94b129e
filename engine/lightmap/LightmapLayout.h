#pragma once
// LightmapLayout: the stored form of one light's dynamic cells, which the
// editor map file carries light by light (no header or version of its own):
//
//   u32 list count                       one list per atlas page
//   per list: u32 entry count
//   per cell: i32 page, the Rect (x, y, w, h as i32), u32 image count,
//             the images in Bitmap's stream form
//
// Every value is a 4-byte little-endian transfer. Read replaces the cells,
// appending lists and cells as they arrive, and stops with false at the first
// short transfer, keeping what was read; an image count above the three a
// cell holds, or a count a stream of known size cannot hold, fails too.
#include "core/containers/Array.h"
#include "engine/lightmap/LightmapPlacement.h"

class Stream;

using LightmapCells = Array<Array<LightmapPlacement>>;  // per atlas page

class LightmapLayout {
public:
    static constexpr int64_t kCellMinBytes = 24;    // page, rectangle, image count
    static bool Write(const LightmapCells& cells, Stream& stream);
    static bool Read(LightmapCells& cells, Stream& stream);
};
