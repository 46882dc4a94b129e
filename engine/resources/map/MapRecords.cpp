// Writers of the compiled map's records, field by field in stored order, and
// the readers of the records that are not read in blocks.
#include "engine/resources/map/MapRecords.h"

#include <cstring>

#include "core/io/Stream.h"

namespace {

// Stops at the first failed write; a count of 0 writes nothing and succeeds.
bool WriteMapWords(Stream& stream, const int32_t* words, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (!stream.WriteValue(words[i]))
            return false;
    return true;
}

// Writes all of layer 0, then all of layer 1. Taking the array by reference keeps both dimensions
// in the type, so the loops need no separate count.
bool WriteMapTexelLayers(Stream& stream, const uint32_t (&texels)[2][kMapCellTexels])
{
    for (const auto& layer : texels)
        for (uint32_t word : layer)
            if (!stream.WriteValue(word))
                return false;
    return true;
}

}  // namespace

// As in the other writers here, && runs left to right and stops at the first failure, so the order
// of the operands is the stored order. Swapping two of them changes the file format, and after a
// failure the fields already written stay in the stream.
bool MapPackedVertex::Write(Stream& stream) const
{
    return stream.WriteValue(position) && stream.WriteValue(normal) && stream.WriteValue(tangent) &&
           stream.WriteValue(uv) && stream.WriteValue(lightmapUv) && stream.WriteValue(colour) &&
           stream.WriteValue(extra) && stream.WriteValue(colour2);
}

// Compares the same eight fields that Write stores; a field added to one belongs in the other, or
// vertices that differ only there would count as equal.
bool operator==(const MapPackedVertex& a, const MapPackedVertex& b)
{
    return a.position == b.position && a.normal == b.normal && a.tangent == b.tangent && a.uv == b.uv &&
           a.lightmapUv == b.lightmapUv && a.colour == b.colour && a.extra == b.extra && a.colour2 == b.colour2;
}

// The three vertex indices come first, then the poly and the normal.
bool MapTriangle::Write(Stream& stream) const
{
    return WriteMapWords(stream, vertices, 3) && stream.WriteValue(poly) && stream.WriteValue(normal);
}

// Flags fills the low half of the joined value and flags2 the high half: flags 1 and flags2 2 give
// 0x0000000200000001. Widening to 64 bits has to come before the shift, as shifting a 32-bit value
// by 32 is undefined.
bool MapPoly::Write(Stream& stream) const
{
    // The two flag words go out as one 8-byte value.
    const uint64_t flagWords = uint64_t(flags) | uint64_t(flags2) << 32;
    return stream.WriteValue(firstTriangle) && stream.WriteValue(planeIndex) && stream.WriteValue(numTriangles) &&
           stream.WriteValue(materialIndex) && stream.WriteValue(lightmapPage) && stream.WriteValue(vertexBuffer) &&
           stream.WriteValue(flagWords) && bounds.Write(stream);
}

// Values are passed by position, so this list must follow the member order of MapPoly. The 0
// between flags and bounds fills the second flag word, for which the legacy record supplies
// nothing.
MapPoly MapPolyLegacy::ToMapPoly() const
{
    return MapPoly{firstTriangle, planeIndex, numTriangles, materialIndex, lightmapPage, vertexBuffer, flags, 0, bounds};
}

bool MapBspNode::Write(Stream& stream) const
{
    return stream.WriteValue(parent) && stream.WriteValue(front) && stream.WriteValue(back) &&
           stream.WriteValue(leaf) && stream.WriteValue(plane);
}

bool MapPortal::Write(Stream& stream) const
{
    return stream.WriteValue(firstPoint) && stream.WriteValue(pointCount) && stream.WriteValue(plane) &&
           stream.WriteValue(zonePortal) && bounds.Write(stream);
}

bool MapVisPortal::Write(Stream& stream) const
{
    return stream.WriteValue(portal) && stream.WriteValue(fromLeaf) && stream.WriteValue(toLeaf) &&
           stream.WriteValue(side) && stream.WriteValue(pvsOffset) && stream.WriteValue(pvsLength);
}

// The reserved fields go out with whatever they hold, not as forced zeros, so they must be set
// before writing.
bool MapLeaf::Write(Stream& stream) const
{
    return stream.WriteValue(zone) && stream.WriteValue(firstVisPortal) && stream.WriteValue(visPortalCount) &&
           stream.WriteValue(firstPoly) && stream.WriteValue(reserved16) && stream.WriteValue(pvsOffset) &&
           stream.WriteValue(pvsLength) && stream.WriteValue(reserved28) && stream.WriteValue(reserved32) &&
           bounds.Write(stream) && stream.WriteValue(polyListFirst) && stream.WriteValue(polyCount);
}

// The last four fields are single bytes, written one at a time, and take four bytes in the stream
// together.
bool MapZonePortal::Write(Stream& stream) const
{
    return stream.WriteValue(portal) && stream.WriteValue(zone) && stream.WriteValue(otherZone) &&
           stream.WriteAll(&reversed, 1) && stream.WriteAll(&damping, 1) && stream.WriteAll(&spare[0], 1) &&
           stream.WriteAll(&spare[1], 1);
}

bool MapZone::Write(Stream& stream) const
{
    return stream.WriteValue(firstZonePortal) && stream.WriteValue(zonePortalCount) && stream.WriteValue(pvsOffset) &&
           stream.WriteValue(pvsLength);
}

bool MapLightmapPage::Write(Stream& stream) const
{
    return stream.WriteValue(width) && stream.WriteValue(height) && stream.WriteValue(kind) &&
           stream.WriteValue(offset) && stream.WriteValue(layer0Size) && stream.WriteValue(layer1Size);
}

// Takes the fields in the order Write stores them.
bool MapLightmapPage::Read(Stream& stream)
{
    // Region is not stored, so it is cleared here; otherwise a page object read a second time
    // would keep the old one. This happens before the first read, so it holds even when the read
    // fails.
    region.Clear();
    return stream.ReadValue(width) && stream.ReadValue(height) && stream.ReadValue(kind) &&
           stream.ReadValue(offset) && stream.ReadValue(layer0Size) && stream.ReadValue(layer1Size);
}

bool MapLightmapCell::Write(Stream& stream) const
{
    return stream.WriteValue(page) && stream.WriteValue(index) && stream.WriteValue(firstLight) &&
           stream.WriteValue(lightCount);
}

// Reads the four stored fields in the order Write puts them out.
bool MapLightmapCell::Read(Stream& stream)
{
    // Queued is in-memory state that Write leaves out, so a cell just read starts with it at 0.
    queued = 0;
    return stream.ReadValue(page) && stream.ReadValue(index) && stream.ReadValue(firstLight) &&
           stream.ReadValue(lightCount);
}

// Zeroes both layers in one call, which works because texels is an array member and sizeof covers
// all of it. Cell and light keep their values.
void MapCellLight::ClearTexels() { std::memset(texels, 0, sizeof(texels)); }

// The cell and light come first, then 2 * kMapCellTexels words of texels.
bool MapCellLight::Write(Stream& stream) const
{
    return stream.WriteValue(cell) && stream.WriteValue(light) && WriteMapTexelLayers(stream, texels);
}

bool MapLight::Write(Stream& stream) const
{
    return stream.WriteValue(firstCellLight) && stream.WriteValue(cellLightCount);
}

// Keeps nothing back on a short read: firstCellLight may be new while cellLightCount is still the
// old one, so a false result means the pair must not be used.
bool MapLight::Read(Stream& stream)
{
    return stream.ReadValue(firstCellLight) && stream.ReadValue(cellLightCount);
}
