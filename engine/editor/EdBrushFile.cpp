// The group record of the editor map file.
#include "core/io/Stream.h"
#include "engine/editor/EdBrush.h"
#include "engine/editor/EdMapFileVersion.h"

namespace {

// Copies the value's bytes as they lie in memory, so T must be a plain type without pointers. Its
// size is the field's width in the file: changing a member's type changes the format.
template <typename T>
bool WriteBrushField(Stream& stream, const T& value)
{
    return stream.WriteAll(&value, int32_t(sizeof(T)));
}

template <typename T>
bool ReadBrushField(Stream& stream, T& value)
{
    return stream.ReadExact(&value, int32_t(sizeof(T)));
}

// Reads the words instead of seeking past them, so a stream that ends inside them is noticed;
// their values are dropped.
bool SkipBrushReservedWords(Stream& stream, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        uint32_t reserved = 0;
        if (!ReadBrushField(stream, reserved))
            return false;
    }
    return true;
}

bool WriteBrushReservedWords(Stream& stream, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (!WriteBrushField(stream, uint32_t(0)))
            return false;
    return true;
}

// Size of one EdBrushRecord in the file, three words and a vector. Must follow
// EdBrushRecord::Write, as EdBrush::Read checks the record count against it: 10 records need 240
// bytes.
constexpr int64_t kBrushRecordBytes = 24;

}  // namespace

bool EdBrushRecord::Write(Stream& stream) const
{
    return WriteBrushField(stream, words[0]) && WriteBrushField(stream, words[1]) &&
           WriteBrushField(stream, words[2]) && WriteBrushField(stream, vector);
}

bool EdBrushRecord::Read(Stream& stream)
{
    return ReadBrushField(stream, words[0]) && ReadBrushField(stream, words[1]) && ReadBrushField(stream, words[2]) &&
           ReadBrushField(stream, vector);
}

// The order of the fields is the format and must match Read step for step. A failed write returns
// at once and leaves a partial record in the stream.
bool EdBrush::Write(Stream& stream) const
{
    if (!WriteBrushField(stream, flags) || !WriteBrushField(stream, origin) || !WriteBrushReservedWords(stream, 2) ||
        !WriteBrushField(stream, vector1) || !WriteBrushField(stream, vector2) || !WriteBrushField(stream, bounds) ||
        !WriteBrushField(stream, uint32_t(polys.count)))
        return false;
    for (const EdPoly& poly : polys)
        if (!poly.Write(stream))
            return false;
    if (!WriteBrushReservedWords(stream, 1) || !WriteBrushField(stream, uint32_t(records.count)))
        return false;
    for (const EdBrushRecord& record : records)
        if (!record.Write(stream))
            return false;
    return WriteBrushReservedWords(stream, 4);
}

bool EdBrush::Read(Stream& stream, uint32_t version)
{
    // Older versions begin at vector1 and end after the polygons; flags, origin and records then
    // keep the values they had.
    const bool hasHeader = version >= kEdMapVersionCompressed;
    if (hasHeader && (!ReadBrushField(stream, flags) || !ReadBrushField(stream, origin) ||
                      !SkipBrushReservedWords(stream, 2)))
        return false;
    uint32_t polyCount = 0;
    if (!ReadBrushField(stream, vector1) || !ReadBrushField(stream, vector2) || !ReadBrushField(stream, bounds) ||
        !ReadBrushField(stream, polyCount))
        return false;
    // Polygon indices are int32_t, so a count such as 0x80000000 is refused. The old polygons are
    // still in place when this fails.
    if (polyCount > uint32_t(INT32_MAX) || !EdStreamCanHold(stream, polyCount, EdPolyRecordMinBytes(version)))
        return false;
    polys.Clear();
    TouchPolys();
    for (uint32_t i = 0; i < polyCount; ++i) {
        // A polygon cut short is left out: its fields may not agree.
        const int32_t index = polys.Add(EdPoly());
        if (!polys[index].Read(stream, version)) {
            polys.RemoveAt(index);
            return false;
        }
    }
    if (!hasHeader)
        return true;

    uint32_t recordCount = 0;
    if (!SkipBrushReservedWords(stream, 1) || !ReadBrushField(stream, recordCount))
        return false;
    if (recordCount > uint32_t(INT32_MAX) || !EdStreamCanHold(stream, recordCount, kBrushRecordBytes))
        return false;
    records.Clear();
    for (uint32_t i = 0; i < recordCount; ++i) {
        // Read into a local first, so a record cut short is not added, while those before it stay.
        EdBrushRecord record{};
        if (!record.Read(stream))
            return false;
        records.Add(record);
    }
    // The trailing words must be consumed too, or whatever follows this group would be read from
    // the wrong place.
    return SkipBrushReservedWords(stream, 4);
}
