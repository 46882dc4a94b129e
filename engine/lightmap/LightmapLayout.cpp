/*
 * Stores and reloads a light's cells as nested counted lists, with one pair of helpers handling a
 * single cell. Both directions visit the fields in the same order, so a change to one side needs
 * the same change on the other. When reading, each list or cell count is checked against the bytes
 * left before its loop appends anything.
 */
#include "engine/lightmap/LightmapLayout.h"

#include "core/io/Stream.h"

namespace {

// A count the stream cannot hold when each element takes at least
// elementBytes; unsized streams are read as the elements arrive.
bool LayoutCountFits(Stream& stream, uint32_t count, int64_t elementBytes)
{
    // With 100 bytes left, 4 cells of 24 bytes (96) pass and 5 (120) fail. The 64-bit product
    // keeps a large count from wrapping.
    const int64_t left = stream.BytesLeft();
    return count <= uint32_t(INT32_MAX) && (left < 0 || int64_t(count) * elementBytes <= left);
}

bool WritePlacement(const LightmapPlacement& cell, Stream& stream)
{
    // Tested before any byte of this cell goes out, since the count also bounds the index into
    // bitmaps.
    if (cell.imageCount < 0 || cell.imageCount > LightmapPlacement::kBasisCount)
        return false;
    if (!stream.WriteValue(cell.page) || !cell.rect.Write(stream) || !stream.WriteValue(uint32_t(cell.imageCount)))
        return false;
    for (int32_t i = 0; i < cell.imageCount; ++i)
        if (!cell.bitmaps[i].Write(stream))
            return false;
    return true;
}

bool ReadPlacement(LightmapPlacement& cell, Stream& stream)
{
    uint32_t imageCount = 0;
    if (!stream.ReadValue(cell.page) || !cell.rect.Read(stream) || !stream.ReadValue(imageCount) ||
        imageCount > uint32_t(LightmapPlacement::kBasisCount))
        return false;
    for (uint32_t i = 0; i < imageCount; ++i) {
        // Raised before the read, so if the second of three images fails, imageCount stays 2 and
        // includes the partly read bitmap.
        cell.imageCount = int32_t(i) + 1;
        if (!cell.bitmaps[i].Read(stream))
            return false;
    }
    return true;
}

}  // namespace

bool LightmapLayout::Write(const LightmapCells& cells, Stream& stream)
{
    if (!stream.WriteValue(uint32_t(cells.count)))
        return false;
    for (const Array<LightmapPlacement>& list : cells) {
        if (!stream.WriteValue(uint32_t(list.count)))
            return false;
        for (const LightmapPlacement& cell : list)
            if (!WritePlacement(cell, stream))
                return false;
    }
    return true;
}

bool LightmapLayout::Read(LightmapCells& cells, Stream& stream)
{
    cells.Clear();
    uint32_t listCount = 0;
    // Even an empty list takes 4 bytes, its own entry count.
    if (!stream.ReadValue(listCount) || !LayoutCountFits(stream, listCount, 4))
        return false;
    for (uint32_t l = 0; l < listCount; ++l) {
        Array<LightmapPlacement>& list = cells[cells.Add(Array<LightmapPlacement>())];
        uint32_t entryCount = 0;
        if (!stream.ReadValue(entryCount) || !LayoutCountFits(stream, entryCount, kCellMinBytes))
            return false;
        for (uint32_t e = 0; e < entryCount; ++e) {
            LightmapPlacement& cell = list[list.Add(LightmapPlacement())];
            if (!ReadPlacement(cell, stream))
                return false;
        }
    }
    return true;
}
