#pragma once

#include <cstddef>
#include <cstdint>

#include "app/render/CommandBufferLayouts.h"
#include "core/containers/Hash.h"

// A command buffer whose recording, as it stands before a flush, reads as one
// checksum: the stream, the side arrays, the vertices and the indices of the
// 4-vertex fans they were written as. Benchmarks label it, so that a faster
// recording is seen to record the same.
template <typename Buffer, typename Vertex>
class ChecksummedBuffer : public Buffer {
public:
    uint32_t PendingChecksum() const
    {
        const Array<int32_t>& stream = this->Stream();
        uint32_t sum = HashBytes(stream.items, size_t(stream.count) * sizeof(int32_t));
        sum ^= HashBytes(this->Floats().items, size_t(this->Floats().count) * sizeof(float)) * 3u;
        sum ^= HashBytes(this->Ints().items, size_t(this->Ints().count) * sizeof(int32_t)) * 5u;
        sum ^= HashBytes(this->VertexStorage(), size_t(this->vertexWriteCount_) * sizeof(Vertex)) * 7u;
        sum ^= HashBytes(this->DynamicIndices(), size_t(this->vertexWriteCount_ / 4 * 6) * sizeof(uint16_t)) * 11u;
        return sum ^ uint32_t(this->ResourceTableCount()) * 13u;
    }
};
