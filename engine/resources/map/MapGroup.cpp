/*
 * Saves and loads one map group through a stream, and keeps the index ranges derived for it in
 * memory. Write and Read chain the same fields in the same order, so a change to one needs the
 * same change in the other. Neither touches the derived ranges, planes or buffer ranges;
 * ResetDerived empties those.
 */
#include "engine/resources/map/MapGroup.h"

#include "core/io/Stream.h"
#include "engine/resources/KdTreeSection.h"
#include "engine/resources/map/MapListIo.h"

void MapIndexRange::Extend(int32_t index)
{
    if (index < 0)
        return;
    if (count == 0) {
        first = index;
        count = 1;
    } else if (index < first) {
        // Count grows before first moves, since the sum needs the old first: {5, 3} given 2
        // becomes {2, 6}, still ending at 7.
        count += first - index;
        first = index;
    } else if (int64_t(index) >= int64_t(first) + count) {
        // {5, 3} given 10 becomes {5, 6}; an index already inside changes nothing.
        count = index - first + 1;
    }
}

bool MapGroup::Write(Stream& stream) const
{
    const auto writePair = [&stream](const MapPointPair& pair) { return pair.a.Write(stream) && pair.b.Write(stream); };
    return stream.WriteValue(firstPoly) && stream.WriteValue(polyCount) && stream.WriteValue(spare) &&
           bounds.Write(stream) && origin.Write(stream) && MapListIo::WriteEach(stream, pointPairs, writePair) &&
           WriteKdTree(stream, renderTree) && WriteKdTree(stream, collisionTree);
}

bool MapGroup::Read(Stream& stream)
{
    const auto readPair = [&stream](MapPointPair& pair) { return pair.a.Read(stream) && pair.b.Read(stream); };
    return stream.ReadValue(firstPoly) && stream.ReadValue(polyCount) && stream.ReadValue(spare) &&
           bounds.Read(stream) && origin.Read(stream) &&
           MapListIo::ReadEach(stream, pointPairs, int64_t(sizeof(MapPointPair)), readPair) &&
           ReadKdTree(stream, renderTree) && ReadKdTree(stream, collisionTree);
}

// Leaves the stored fields, owner and dirty as they are.
void MapGroup::ResetDerived()
{
    positionRange.Reset();
    normalRange.Reset();
    tangentRange.Reset();
    packedRange.Reset();
    planeRange.Reset();
    planes.Clear();
    bufferRanges.Clear();
}
