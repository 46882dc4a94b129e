#pragma once
// Versions of the editor map file. Save writes kEdMapFileVersion; Load reads
// every version below kEdMapFileVersionEnd, each later field gated by the
// version that brought it (the records' own readers take the file's version).
#include <cstdint>

class Stream;

inline constexpr uint32_t kEdMapFileVersion = 0x1000E;
inline constexpr uint32_t kEdMapFileVersionEnd = 0x1000F;        // this and above are refused

inline constexpr uint32_t kEdMapVersionPages = 0x10001;          // lightmap pages
inline constexpr uint32_t kEdMapVersionCompressed = 0x10002;     // group block; brush header, links, patch width
inline constexpr uint32_t kEdMapVersionPackage = 0x10003;        // the "*map" package
inline constexpr uint32_t kEdMapVersionVertexFrame = 0x10004;    // vertex tangent and normal
inline constexpr uint32_t kEdMapVersionTree = 0x10005;           // BSP tree after the groups
inline constexpr uint32_t kEdMapVersionTessellation = 0x10007;   // tessWidth, patch vertices
inline constexpr uint32_t kEdMapVersionPatchUv = 0x10008;        // vertex patchUv; stored tessellation kept
inline constexpr uint32_t kEdMapVersionLinkGroup = 0x10009;      // brushLinkGroup
inline constexpr uint32_t kEdMapVersionLayout = 0x1000A;         // lightmap layout records
inline constexpr uint32_t kEdMapVersionMeta = 0x1000B;           // the "*meta" package
inline constexpr uint32_t kEdMapVersionNavMeshes = 0x1000C;      // navigation meshes
inline constexpr uint32_t kEdMapVersionWideFlags = 0x1000D;      // 64-bit polygon flags

// Smallest stored sizes at a version: a vertex, and a polygon without
// vertices. A count read from a stream of known size must fit the bytes left.
inline constexpr int64_t EdVertexRecordMinBytes(uint32_t version)
{
    return 32 + (version >= kEdMapVersionPatchUv ? 8 : 0) + (version >= kEdMapVersionVertexFrame ? 28 : 0);
}
inline constexpr int64_t EdPolyRecordMinBytes(uint32_t version)
{
    return 96 + (version >= kEdMapVersionCompressed ? 8 : 0) + (version >= kEdMapVersionTessellation ? 8 : 0) +
           (version >= kEdMapVersionLinkGroup ? 4 : 0) + (version >= kEdMapVersionWideFlags ? 4 : 0);
}
static_assert(EdVertexRecordMinBytes(kEdMapFileVersion) == 68 && EdVertexRecordMinBytes(0x10001) == 32);
static_assert(EdPolyRecordMinBytes(kEdMapFileVersion) == 120 && EdPolyRecordMinBytes(0x10001) == 96);

// Whether count elements of at least elementBytes each can still come from
// the stream: always true when the stream cannot tell its size (readers then
// append elements as they arrive and never size ahead of them).
bool EdStreamCanHold(Stream& stream, uint64_t count, int64_t elementBytes);
