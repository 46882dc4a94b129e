#pragma once
// Shared pieces of the map file tests: byte helpers, streams that refuse a
// chosen write or cannot tell their size, and a writer of older file versions
// that follows the record tables field by field (Save writes only the newest).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/compression/DeflateStream.h"
#include "core/io/MemoryStream.h"
#include "core/tests/WriteRefusingStream.h"
#include "engine/editor/EdBrush.h"
#include "engine/editor/EdMapFileVersion.h"
#include "engine/editor/EdPoly.h"

namespace EdFileTest {

using Bytes = std::vector<uint8_t>;

inline Bytes BytesOf(MemoryStream& stream)
{
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

template <typename T>
void Put(Bytes& bytes, const T& value)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
}

// Reads bytes without telling their size, as a pipe or a decompressor.
class UnsizedStream : public Stream {
public:
    explicit UnsizedStream(const Bytes& bytes) : bytes_(bytes) {}
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        transferred = std::min(size, int32_t(bytes_.size() - position_));
        std::memcpy(buffer, bytes_.data() + position_, size_t(transferred));
        position_ += size_t(transferred);
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapRead; }

private:
    const Bytes& bytes_;
    size_t position_ = 0;
};

// The vertex record of a file of that version.
inline void PutVertexAt(Bytes& out, const EdVertex& v, uint32_t version)
{
    Put(out, v.pos);
    Put(out, v.alpha);
    Put(out, v.flags);
    Put(out, v.uv);
    Put(out, v.lightmapUv);
    if (version >= 0x10008)
        Put(out, v.patchUv);
    if (version > 0x10003) {
        Put(out, v.tangent);
        Put(out, v.normal);
    }
}

// The polygon record of a file of that version.
inline void PutPolyAt(Bytes& out, const EdPoly& poly, uint32_t version)
{
    if (version >= 0x10002) {
        Put(out, poly.brushLinkPoly);
        Put(out, poly.patchWidth);
    }
    if (version >= 0x10007)
        Put(out, poly.tessWidth);
    if (version >= 0x10009)
        Put(out, poly.brushLinkGroup);
    Put(out, poly.brushGroup);
    Put(out, poly.material);
    Put(out, poly.lightmapIndex);
    if (version >= 0x1000D)
        Put(out, poly.flags);
    else
        Put(out, uint32_t(poly.flags));
    Put(out, poly.plane);
    Put(out, poly.bounds);
    Put(out, poly.texOrigin);
    Put(out, poly.texU);
    Put(out, poly.texV);
    Put(out, poly.verts.count);
    if (version >= 0x10007)
        Put(out, poly.patchVerts.count);
    for (const EdVertex& v : poly.verts)
        PutVertexAt(out, v, version);
    if (version >= 0x10007)
        for (const EdVertex& v : poly.patchVerts)
            PutVertexAt(out, v, version);
}

// The group record of a file of that version (vector1 whole: files of every
// version hold x, y, z there, old writers x three times).
inline void PutBrushAt(Bytes& out, const EdBrush& group, uint32_t version)
{
    if (version >= 0x10002) {
        Put(out, group.flags);
        Put(out, group.origin);
        Put(out, uint64_t(0));
    }
    Put(out, group.vector1);
    Put(out, group.vector2);
    Put(out, group.bounds);
    Put(out, uint32_t(group.polys.count));
    for (const EdPoly& poly : group.polys)
        PutPolyAt(out, poly, version);
    if (version >= 0x10002) {
        Put(out, uint32_t(0));
        Put(out, uint32_t(group.records.count));
        for (const EdBrushRecord& record : group.records)
            Put(out, record);
        for (int32_t i = 0; i < 4; ++i)
            Put(out, uint32_t(0));
    }
}

inline Bytes Deflated(const Bytes& content)
{
    MemoryStream block;
    {
        DeflateStream deflater(&block, Deflate::FormatZlib, 0);
        EXPECT_TRUE(deflater.WriteAll(content.data(), int32_t(content.size())));
        EXPECT_TRUE(deflater.Close());
    }
    return BytesOf(block);
}

}  // namespace EdFileTest
