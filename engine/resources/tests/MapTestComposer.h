/*
 * Turns a MapFile into the bytes of a map file. Compose appends the sections to one memory stream
 * in their stored order, and Mark notes the stream's size just before a list or section goes out,
 * which gives the offsets. Finish then puts the 16-byte header in front of the payload, deflated
 * if asked for. The version option alone decides which sections are present and which form the
 * polys take. Write failures are reported as test failures and do not stop the composing.
 */
#pragma once
// A test-side writer of "cmap" files at any version, with the faults the
// tests need (another magic, a non-zero reserved word, no lightmap blob), the
// payload compressed by zlib itself. It records where each list of the
// payload starts, so that the hostile tests can cut a file at every section
// boundary. Records go out through their own writers; the layout (which
// sections, in which order, from which version) is this file's.
#include <zlib.h>

#include <map>

#include "engine/resources/KdTreeSection.h"
#include "engine/resources/map/MapListIo.h"
#include "engine/resources/tests/MapTestSupport.h"

namespace MapTest {

inline MapBytes ZlibOf(const uint8_t* bytes, size_t size)
{
    // compress2 takes the buffer's capacity in packedSize and returns the length used there, so
    // the buffer starts at zlib's upper bound and is cut down afterwards.
    uLongf packedSize = compressBound(uLong(size));
    MapBytes packed(packedSize);
    EXPECT_EQ(compress2(packed.data(), &packedSize, bytes, uLong(size), 9), Z_OK);
    packed.resize(packedSize);
    return packed;
}

// An uncompressed file as a compressed one: flags bit 0 set, the payload deflated by zlib.
inline MapBytes Compressed(const MapBytes& file)
{
    // The 16-byte header stays uncompressed, so the file must be at least that long. Byte 8 is the
    // low byte of the third header word, the flags. The payload must not be deflated already, or
    // it would be packed twice under a single flag.
    MapBytes packed(file.begin(), file.begin() + 16);
    packed[8] |= 1;
    const MapBytes body = ZlibOf(file.data() + 16, file.size() - 16);
    packed.insert(packed.end(), body.begin(), body.end());
    return packed;
}

// The defaults give a plain file of the current version: not compressed, all reserved words zero,
// the blob included. A word index of -1 picks no word.
struct ComposeOptions {
    uint32_t magic = MapFile::kMagic;
    uint32_t version = MapFile::kVersion;
    bool compress = false;
    int32_t nonZeroReservedWord = -1;            // which of the 13 payload trailer words is 1
    int32_t nonZeroNavMeshWord = -1;             // which of the first nav mesh's 8 trailer words is 1
    bool withBlob = true;
};

struct ComposedMap {
    MapBytes file;
    // In ascending order, since the payload only grows while it is composed. For a compressed file
    // these are still offsets in the uncompressed payload, so they cannot be used to cut the
    // packed file.
    std::vector<size_t> boundaries;              // payload offsets (file offset - 16) where a list or section starts
    std::map<std::string, size_t> sections;      // payload offsets of named lists: "polys", "pages", "strings", ...
    size_t payloadSize = 0;                      // uncompressed, the blob included
};

// Serves for one Compose only: the stream and the offsets are not reset, so a second call would
// append another payload to the first. The map is held by reference and must outlive the composer.
class MapComposer {
public:
    MapComposer(MapFile& map, const ComposeOptions& options) : map_(map), options_(options) {}

    ComposedMap Compose()
    {
        Geometry();
        Groups();
        Mark("pages");
        Ok(MapListIo::WriteRecords(body_, map_.lightmapPages));
        Mark();
        Ok(body_.WriteValue(map_.lightmapSizeRaw) && body_.WriteValue(map_.lightmapSizeStored));
        // Sections came in with later versions: the meta heap is written above 0x10000, the nav
        // meshes above 0x10001, and the polys take their present form above 0x10002. A file of
        // version 0x10001 thus has a meta heap, no nav meshes and the legacy polys.
        if (options_.version > 0x10001)
            NavMeshes();
        Mark();
        Heap(map_.mapHeap);
        if (options_.version > 0x10000) {
            Mark();
            Heap(map_.metaHeap);
        }
        Trailing();
        // Without the blob the payload ends right after the reserved words; not even a zero count
        // is written for it.
        if (options_.withBlob)
            Blob();
        return Finish();
    }

private:
    void Ok(bool written) { EXPECT_TRUE(written); }
    // Has to be called before the list's count is written, so that a cut at the boundary removes
    // the count together with the records.
    void Mark(const char* name = nullptr)
    {
        boundaries_.push_back(size_t(body_.GetSize()));
        if (name)
            sections_[name] = size_t(body_.GetSize());
    }

    template <typename T>
    void Records(const Array<T>& list, const char* name = nullptr)
    {
        Mark(name);
        Ok(MapListIo::WriteRecords(body_, list));
    }
    template <typename T>
    void Words(const Array<T>& list, const char* name = nullptr)
    {
        Mark(name);
        Ok(MapListIo::WriteWords(body_, list));
    }

    void Geometry()
    {
        Records(map_.positions, "positions");
        Records(map_.normals);
        Records(map_.tangents);
        Records(map_.uvs);
        Records(map_.planes);
        Words(map_.indices);
        Records(map_.packedVertices);
        Words(map_.vertexBufferSizes);
        Records(map_.triangles, "triangles");
        if (options_.version > 0x10002) {
            Records(map_.polys, "polys");
            return;
        }
        Mark("polys");
        // The form up to version 0x10002, field by field: 4 + 4 + 2 + 2 + 4 + 2 + 2 bytes and 24
        // of bounds make 44. flags2 is left out, so a value set in the map does not reach the
        // file.
        Ok(MapListIo::WriteEach(body_, map_.polys, [this](const MapPoly& p) {
            return body_.WriteValue(p.firstTriangle) && body_.WriteValue(p.planeIndex) &&
                   body_.WriteValue(p.numTriangles) && body_.WriteValue(p.materialIndex) &&
                   body_.WriteValue(p.flags) && body_.WriteValue(p.lightmapPage) && body_.WriteValue(p.vertexBuffer) &&
                   p.bounds.Write(body_);
        }));
    }

    void Groups()
    {
        Mark("groups");
        Ok(MapListIo::WriteCount(body_, map_.groups.count));
        for (int32_t g = 0; g < map_.groups.count; ++g) {
            Mark();
            Ok(map_.groups[g].Write(body_));
            // Only the first group is followed by the BSP lists, from the nodes to the zones. A
            // map without groups therefore writes none of them, and sections then has no "leafs"
            // entry.
            if (g > 0)
                continue;
            Records(map_.bspNodes);
            Records(map_.portals);
            Records(map_.visPortals);
            Mark();
            Ok(MapListIo::WriteCount(body_, map_.pvsData.count) &&
               MapListIo::WriteBytes(body_, map_.pvsData.items, map_.pvsData.count));
            Records(map_.leafs, "leafs");
            Records(map_.zonePortals);
            Records(map_.zones);
        }
    }

    void NavMeshes()
    {
        Mark();
        Ok(MapListIo::WriteCount(body_, map_.navMeshes.count));
        for (int32_t n = 0; n < map_.navMeshes.count; ++n) {
            Mark();
            Ok(map_.navMeshes[n].Write(body_));
            // This must come right after the mesh is written, while its trailer words are the last
            // bytes of the stream. Counted back from the end with 8 words, word 0 is 32 bytes back
            // and word 7 is 4 bytes back.
            if (n == 0 && options_.nonZeroNavMeshWord >= 0)
                Patch(size_t(body_.GetSize()) - 4 * size_t(MapNavMesh::kReservedWords - options_.nonZeroNavMeshWord));
        }
    }

    // A word of 1 or 0 says whether a package follows, so a null heap still takes 4 bytes.
    void Heap(const Ref<Core::Package>& heap)
    {
        Ok(body_.WriteValue(uint32_t(heap ? 1 : 0)));
        if (heap)
            Ok(heap->Save(body_, false));
    }

    void Trailing()
    {
        Mark("strings");
        Ok(MapListIo::WriteEach(body_, map_.strings, [this](const String& s) { return s.Write(body_); }));
        Records(map_.lightmapCells, "cells");
        Records(map_.cellLights);
        Records(map_.lights);
        Mark();
        // With the default of -1 no index matches and all the words are zero.
        for (int32_t i = 0; i < MapFile::kReservedWords; ++i)
            Ok(body_.WriteValue(uint32_t(i == options_.nonZeroReservedWord ? 1 : 0)));
    }

    void Blob()
    {
        Mark("blob");
        Array<uint8_t> filtered;
        filtered.Assign(map_.lightmapData);
        // The filter runs in its save direction on a separate array, and both the count and the
        // bytes are then taken from that array.
        Ok(map_.FilterLightmapData(filtered, MapLightmapFilterSide::kSave));
        Ok(MapListIo::WriteCount(body_, filtered.count) &&
           MapListIo::WriteBytes(body_, filtered.items, filtered.count));
    }

    // Overwrites four bytes in place, so the offsets already recorded stay right. The offset must
    // leave room for a whole word in the stream.
    void Patch(size_t offset)
    {
        const uint32_t one = 1;
        std::memcpy(body_.GetBytes().items + offset, &one, 4);
    }

    ComposedMap Finish()
    {
        ComposedMap composed;
        composed.boundaries = boundaries_;
        composed.sections = sections_;
        // Taken from the stream before any packing, so it is the same for a compressed file and a
        // plain one.
        composed.payloadSize = size_t(body_.GetSize());
        // Magic, version, flags and a zero word, 16 bytes in all. They are copied in the machine's
        // own byte order, and the flag bit that Compressed sets at byte 8 is this third word's on
        // a little-endian machine.
        const uint32_t header[4] = {options_.magic, options_.version, options_.compress ? 1u : 0u, 0u};
        const auto* headerBytes = reinterpret_cast<const uint8_t*>(header);
        composed.file.assign(headerBytes, headerBytes + 16);
        const uint8_t* body = body_.GetData();
        if (!options_.compress) {
            composed.file.insert(composed.file.end(), body, body + body_.GetSize());
            return composed;
        }
        const MapBytes packed = ZlibOf(body, size_t(body_.GetSize()));
        composed.file.insert(composed.file.end(), packed.begin(), packed.end());
        return composed;
    }

    MapFile& map_;
    ComposeOptions options_;
    MemoryStream body_;
    std::vector<size_t> boundaries_;
    std::map<std::string, size_t> sections_;
};

inline ComposedMap ComposeMap(MapFile& map, const ComposeOptions& options)
{
    return MapComposer(map, options).Compose();
}

}  // namespace MapTest
