// The polygon and vertex records of the editor map file. Every field is its
// own transfer, in the order of the record, so that older files read field by
// field with the version deciding which fields are there.
#include "core/io/Stream.h"
#include "engine/editor/EdMapFileVersion.h"
#include "engine/editor/EdPoly.h"

namespace {

template <typename T>
bool WritePolyField(Stream& stream, const T& value)
{
    return stream.WriteAll(&value, int32_t(sizeof(T)));
}

template <typename T>
bool ReadPolyField(Stream& stream, T& value)
{
    return stream.ReadExact(&value, int32_t(sizeof(T)));
}

// Appends count zero-filled vertices read from the stream, one at a time, so
// that storage never runs ahead of the bytes that arrived.
template <typename VertexArray>
bool ReadVertexList(Stream& stream, uint32_t version, int32_t count, VertexArray& out)
{
    for (int32_t i = 0; i < count; ++i) {
        EdVertex v;
        v.Clear();
        const bool read = v.Read(stream, version);
        out.Add(v);
        if (!read)
            return false;
    }
    return true;
}

}  // namespace

bool EdVertex::Write(Stream& stream) const
{
    return WritePolyField(stream, pos) && WritePolyField(stream, alpha) && WritePolyField(stream, flags) &&
           WritePolyField(stream, uv) && WritePolyField(stream, lightmapUv) && WritePolyField(stream, patchUv) &&
           WritePolyField(stream, tangent) && WritePolyField(stream, normal);
}

bool EdVertex::Read(Stream& stream, uint32_t version)
{
    if (!ReadPolyField(stream, pos) || !ReadPolyField(stream, alpha) || !ReadPolyField(stream, flags) ||
        !ReadPolyField(stream, uv) || !ReadPolyField(stream, lightmapUv))
        return false;
    if (version >= kEdMapVersionPatchUv && !ReadPolyField(stream, patchUv))
        return false;
    if (version >= kEdMapVersionVertexFrame)
        return ReadPolyField(stream, tangent) && ReadPolyField(stream, normal);
    return true;
}

bool EdPoly::Write(Stream& stream) const
{
    if (!WritePolyField(stream, brushLinkPoly) || !WritePolyField(stream, patchWidth) ||
        !WritePolyField(stream, tessWidth) || !WritePolyField(stream, brushLinkGroup) ||
        !WritePolyField(stream, brushGroup) || !WritePolyField(stream, material) ||
        !WritePolyField(stream, lightmapIndex) || !WritePolyField(stream, flags) || !WritePolyField(stream, plane) ||
        !WritePolyField(stream, bounds) || !WritePolyField(stream, texOrigin) || !WritePolyField(stream, texU) ||
        !WritePolyField(stream, texV) || !WritePolyField(stream, verts.count) ||
        !WritePolyField(stream, patchVerts.count))
        return false;
    for (const EdVertex& v : verts)
        if (!v.Write(stream))
            return false;
    for (const EdVertex& v : patchVerts)
        if (!v.Write(stream))
            return false;
    return true;
}

bool EdPoly::Read(Stream& stream, uint32_t version)
{
    if (version >= kEdMapVersionCompressed &&
        (!ReadPolyField(stream, brushLinkPoly) || !ReadPolyField(stream, patchWidth)))
        return false;
    if (version >= kEdMapVersionTessellation && !ReadPolyField(stream, tessWidth))
        return false;
    if (version >= kEdMapVersionLinkGroup && !ReadPolyField(stream, brushLinkGroup))
        return false;
    if (!ReadPolyField(stream, brushGroup) || !ReadPolyField(stream, material) ||
        !ReadPolyField(stream, lightmapIndex))
        return false;
    if (version >= kEdMapVersionWideFlags) {
        if (!ReadPolyField(stream, flags))
            return false;
    } else {
        uint32_t lowFlags = 0;
        if (!ReadPolyField(stream, lowFlags))
            return false;
        flags = lowFlags;
    }
    if (!ReadPolyField(stream, plane) || !ReadPolyField(stream, bounds) || !ReadPolyField(stream, texOrigin) ||
        !ReadPolyField(stream, texU) || !ReadPolyField(stream, texV))
        return false;

    int32_t vertexCount = 0;
    int32_t patchVertexCount = 0;
    if (!ReadPolyField(stream, vertexCount))
        return false;
    if (version >= kEdMapVersionTessellation && !ReadPolyField(stream, patchVertexCount))
        return false;
    // A damaged count fails before anything is allocated for it.
    const int64_t vertexBytes = EdVertexRecordMinBytes(version);
    if (vertexCount < 0 || patchVertexCount < 0 ||
        !EdStreamCanHold(stream, uint64_t(vertexCount) + uint64_t(patchVertexCount), vertexBytes))
        return false;
    verts.Clear();
    patchVerts.Clear();
    if (!ReadVertexList(stream, version, vertexCount, verts) ||
        !ReadVertexList(stream, version, patchVertexCount, patchVerts))
        return false;

    // A control grid that does not fill whole rows would send the patch
    // operations past the vertices.
    if (IsPatch() && (verts.count == 0 || verts.count % patchWidth != 0))
        return false;
    if (version <= kEdMapVersionTessellation && IsPatch())
        TessellatePatch();
    return true;
}
