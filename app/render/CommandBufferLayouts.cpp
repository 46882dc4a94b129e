#include "app/render/CommandBufferLayouts.h"

namespace {

// Only [upload start, write count): several flushes of one frame upload
// disjoint ranges of the same buffer.
void UploadImmediateVertexRange(RenderDevice& device, RenderVertexBuffer* buffer, const uint8_t* storage,
                                int32_t stride, int32_t start, int32_t end)
{
    if (!buffer)
        return;
    device.SetVertexBuffer(buffer);
    device.SetVertexBufferData(storage + start * stride, start, end - start);
}

}  // namespace

void CommandBufferPosColorUv2::UploadVertices()
{
    UploadImmediateVertexRange(*device_, CurrentVertexBuffer(), VertexStorage(), vertexFormat_.GetStride(),
                               vertexUploadStart_, vertexWriteCount_);
}

void CommandBufferPosColorUv::UploadVertices()
{
    UploadImmediateVertexRange(*device_, CurrentVertexBuffer(), VertexStorage(), vertexFormat_.GetStride(),
                               vertexUploadStart_, vertexWriteCount_);
}
