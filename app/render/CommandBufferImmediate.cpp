// Immediate-mode geometry of CommandBufferBase: the vertex and index
// storage, the rings of stream buffers and the primitive writers.
#include "app/render/CommandBufferBase.h"

#include <cstring>

#include "core/system/Log.h"

namespace {

// Both kinds of ring step through slots 0 to 7. A slot gets its GPU buffer on first use, and the
// slots of a ring share one CPU-side storage, so stepping to the next slot overwrites what was
// written for the previous one.
constexpr int32_t kImmediateBufferRing = 8;

// A glFlush every fourth buffer keeps the driver from stalling on buffers
// the GPU still reads.
bool ImmediateRingWantsFlush(int32_t oldIndex)
{
    // The argument is the slot being left, so the flush comes on the steps 3 to 4 and 7 to 0.
    return oldIndex == 3 || oldIndex == 7;
}

}  // namespace

// Changes how many vertices one buffer holds, clamped to 1 .. kImmediateMaxVertices so that a
// 16-bit index reaches each of them. An unchanged capacity returns early and keeps buffers and
// written data.
void CommandBufferBase::SetCapacity(int32_t vertices)
{
    if (vertices < 1)
        vertices = 1;
    if (vertices > kImmediateMaxVertices)
        vertices = kImmediateMaxVertices;
    if (vertices == vertexCapacity_)
        return;
    // Has to come before the release below: geometry already recorded still lives in the storage
    // and buffers about to be freed.
    if (device_)
        Flush(true);
    vertexCapacity_ = vertices;
    // Three indices per vertex cover the worst generated case: a strip or fan of n vertices takes
    // 3(n - 2). A primitive from BeginPrimitive whose vertices fit into empty storage therefore
    // also finds room for its indices.
    indexCapacity_ = 3 * vertices;
    // Buffers and storage of the old size are no use any more.
    ReleaseImmediateStorage();
    RestartImmediateStorage();
}

// Fresh storage for the current device and capacity, written from the start.
void CommandBufferBase::RestartImmediateStorage()
{
    // Equal upload start and write count mean that nothing waits for upload.
    vertexWriteCount_ = vertexUploadStart_ = 0;
    indexWriteCount_ = indexUploadStart_ = 0;
    ringWriteCount_ = ringUploadStart_ = 0;
    currentVertexBuffer_ = currentIndexBuffer_ = currentRing_ = 0;
    ResetStream(true);
    CreateImmediateStorage();
}

// Without a device nothing is allocated, and the index storage stays empty, which is what
// BeginPrimitive and BeginIndexedPrimitive test before they write.
void CommandBufferBase::CreateImmediateStorage()
{
    if (!device_)
        return;
    // Rounded up to a multiple of 32 bytes, then sized in 4-byte elements: 5 vertices of stride 20
    // need 100 bytes, which become 128, or 32 elements.
    const int32_t bytes = (vertexCapacity_ * vertexFormat_.GetStride() + 31) & ~31;
    vertexStorage_.Resize(bytes / 4);
    indexStorage_.Resize(indexCapacity_);
    if (!noOwnVertexBuffers_)
        VertexBufferAt(0);
    IndexBufferAt(indexBuffers_, 0, "CommandBuffer: #ib=%d");
}

// Leaves counters and slot indices untouched, so RestartImmediateStorage has to follow before
// anything is written again.
void CommandBufferBase::ReleaseImmediateStorage()
{
    vertexBuffers_.Free();
    indexBuffers_.Free();
    ringBuffers_.Free();
    vertexStorage_.Free();
    indexStorage_.Free();
    ringStorage_.Free();
}

// Returns the buffer of a slot, growing the array and creating the buffer on first use. Null when
// there is no device or the vertex buffers are not this object's own.
RenderVertexBuffer* CommandBufferBase::VertexBufferAt(int32_t index)
{
    if (noOwnVertexBuffers_ || !device_)
        return nullptr;
    if (index >= vertexBuffers_.count)
        vertexBuffers_.Resize(index + 1);
    if (!vertexBuffers_[index]) {
        vertexBuffers_[index] = device_->CreateVertexBuffer(vertexCapacity_, Render::kUsageStream, vertexFormat_);
        LogLine::Printf("CommandBuffer: #vb=%d", vertexBuffers_.count);
    }
    return vertexBuffers_[index].Get();
}

// Serves both index rings, indexBuffers_ and ringBuffers_. The label is a printf format that
// receives the number of slots.
RenderIndexBuffer* CommandBufferBase::IndexBufferAt(Array<Ref<RenderIndexBuffer>>& buffers, int32_t index,
                                                    const char* label)
{
    if (!device_)
        return nullptr;
    if (index >= buffers.count)
        buffers.Resize(index + 1);
    if (!buffers[index]) {
        buffers[index] = device_->CreateIndexBuffer(indexCapacity_, Render::kUsageStream, false);
        LogLine::Printf(label, buffers.count);
    }
    return buffers[index].Get();
}

// A pure lookup that creates nothing: null when the current slot was never made, which callers
// have to handle.
RenderVertexBuffer* CommandBufferBase::CurrentVertexBuffer() const
{
    return currentVertexBuffer_ < vertexBuffers_.count ? vertexBuffers_[currentVertexBuffer_].Get() : nullptr;
}

RenderIndexBuffer* CommandBufferBase::CurrentIndexBuffer() const
{
    return currentIndexBuffer_ < indexBuffers_.count ? indexBuffers_[currentIndexBuffer_].Get() : nullptr;
}

// Moves the vertex and index rings on together and starts writing at 0 again. Geometry not yet
// flushed is lost by this, so MakeRoom flushes first.
void CommandBufferBase::AdvanceDynamicBuffers()
{
    vertexWriteCount_ = vertexUploadStart_ = 0;
    indexWriteCount_ = indexUploadStart_ = 0;
    const int32_t oldVertex = currentVertexBuffer_;
    const int32_t oldIndex = currentIndexBuffer_;
    currentVertexBuffer_ = (oldVertex + 1) % kImmediateBufferRing;
    currentIndexBuffer_ = (oldIndex + 1) % kImmediateBufferRing;
    VertexBufferAt(currentVertexBuffer_);
    IndexBufferAt(indexBuffers_, currentIndexBuffer_, "CommandBuffer: #ib=%d");
    if (device_ && (ImmediateRingWantsFlush(oldVertex) || ImmediateRingWantsFlush(oldIndex)))
        device_->Flush(false);
}

// The same step for the separate ring behind ReserveIndices, which has its own counters and slot.
void CommandBufferBase::AdvanceRing()
{
    ringWriteCount_ = ringUploadStart_ = 0;
    const int32_t old = currentRing_;
    currentRing_ = (old + 1) % kImmediateBufferRing;
    IndexBufferAt(ringBuffers_, currentRing_, "CommandBuffer: #cib=%d");
    if (device_ && ImmediateRingWantsFlush(old))
        device_->Flush(false);
}

// Compared against the room left: a huge count must not wrap the sum.
bool CommandBufferBase::HasRoomFor(int32_t vertices, int32_t indices) const
{
    return vertices <= vertexCapacity_ - vertexWriteCount_ && indices <= indexCapacity_ - indexWriteCount_;
}

bool CommandBufferBase::HasRoomForRingIndices(int32_t count) const
{
    return count <= indexCapacity_ - ringWriteCount_;
}

// Makes sure a primitive fits, moving to the next buffers if it does not. Callers must read the
// write counts after this call, because it may have set them back to 0.
bool CommandBufferBase::MakeRoom(int32_t vertices, int32_t indices)
{
    if (HasRoomFor(vertices, indices))
        return true;
    Flush(true);
    AdvanceDynamicBuffers();
    // Fails only for a primitive larger than a whole empty buffer, such as 1200 vertices at a
    // capacity of 1000. The flush and the step to new buffers have happened by then.
    if (!HasRoomFor(vertices, indices))
        return false;
    // The index slot has changed, so its bind is recorded here; the vertex buffer follows in
    // RecordImmediateDraw.
    BindDynamicIndexBuffer();
    return true;
}

// Records a draw of freshly reserved indices, or lengthens the previous one. A draw lies in the
// stream as opcode, type, first, count, with lastDraw_ pointing at the opcode: a draw with first 0
// and count 6, followed by first 6 and count 12 of the same type, becomes one draw of 18.
void CommandBufferBase::RecordImmediateDraw(int32_t type, int32_t first, int32_t count, bool bindVertexBuffer)
{
    // Merged only when the new indices directly follow the last draw's.
    if (lastDraw_ >= 0 && stream_[lastDraw_] == kCmdDrawIndexed && stream_[lastDraw_ + 1] == type &&
        stream_[lastDraw_ + 2] + stream_[lastDraw_ + 3] == first) {
        stream_[lastDraw_ + 3] += count;
        return;
    }
    if (bindVertexBuffer && CurrentVertexBuffer())
        SetVertexBuffer(CurrentVertexBuffer());
    DrawIndexed(type, first, count);
}

// Reserves vertices and indices, writes the indices and records the draw at once, then returns the
// address where the caller fills in the vertices. They have to be written before the next flush
// uploads them. Null means that no draw was recorded.
void* CommandBufferBase::BeginPrimitive(int32_t type, int32_t vertexCount, int32_t vertexSize)
{
    pendingScissor_ = -1;
    const int32_t indexCount = ImmediateIndexCount(type, vertexCount);
    // The storage is laid out for the layout's stride: other sizes would overrun it.
    if (indexCount <= 0 || vertexSize != vertexFormat_.GetStride() || indexStorage_.IsEmpty())
        return nullptr;
    if (!MakeRoom(vertexCount, indexCount))
        return nullptr;
    const int32_t base = vertexWriteCount_;
    const int32_t first = indexWriteCount_;
    vertexWriteCount_ += vertexCount;
    indexWriteCount_ += indexCount;
    // The base fits 16 bits: at least one vertex was reserved, so it is below the capacity, which
    // is at most 65536.
    WriteImmediateIndices(type, vertexCount, uint16_t(base), indexStorage_.items + first);
    RecordImmediateDraw(ImmediateDrawType(type), first, indexCount, true);
    return reinterpret_cast<uint8_t*>(vertexStorage_.items) + base * vertexSize;
}

bool CommandBufferBase::WriteVertices(void* destination, const void* source, int32_t byteCount)
{
    std::memcpy(destination, source, size_t(byteCount));
    return true;
}

// Like BeginPrimitive, but with the caller's indices, which count from 0 within its own vertices.
// The type is recorded as given, with no conversion to lines or triangles. The unsigned comparison
// also rejects negative types.
void* CommandBufferBase::BeginIndexedPrimitive(int32_t type, int32_t vertexCount, int32_t vertexSize,
                                               const uint16_t* indices, int32_t indexCount)
{
    pendingScissor_ = -1;
    if (indexCount < 1 || vertexCount < 1 || uint32_t(type) > uint32_t(Render::kTriangleFan) ||
        vertexSize != vertexFormat_.GetStride() || indexStorage_.IsEmpty())
        return nullptr;
    if (!MakeRoom(vertexCount, indexCount))
        return nullptr;
    const int32_t base = vertexWriteCount_;
    const int32_t first = indexWriteCount_;
    vertexWriteCount_ += vertexCount;
    indexWriteCount_ += indexCount;
    uint16_t* out = indexStorage_.items + first;
    // Shifts the indices to where the vertices landed: 0, 1, 2 with base 40 are stored as 40, 41,
    // 42.
    for (int32_t i = 0; i < indexCount; ++i)
        out[i] = uint16_t(indices[i] + base);
    RecordImmediateDraw(type, first, indexCount, true);
    return reinterpret_cast<uint8_t*>(vertexStorage_.items) + base * vertexSize;
}

// Reserves indices alone, for vertices in a buffer that is already bound; hence the draw is
// recorded without binding the current dynamic vertex buffer. The caller fills the returned range
// before the next flush.
uint16_t* CommandBufferBase::ReserveIndices(int32_t type, int32_t count)
{
    pendingScissor_ = -1;
    if (count < 1 || !device_)
        return nullptr;
    // Allocated on first use, so a command buffer that never draws this way does not pay for it.
    if (ringStorage_.IsEmpty() && !ringStorage_.Resize(indexCapacity_))
        return nullptr;
    if (!HasRoomForRingIndices(count)) {
        Flush(true);
        AdvanceRing();
        if (!HasRoomForRingIndices(count))
            return nullptr;
        // Clearing the cached pointer first makes SetVertexBuffer record the same buffer again
        // after the flush instead of returning early. If none was bound, nothing is recorded.
        RenderVertexBuffer* vertices = vertexBuffer_;
        vertexBuffer_ = nullptr;
        SetVertexBuffer(vertices);
        BindRingIndexBuffer();
    }
    const int32_t first = ringWriteCount_;
    ringWriteCount_ += count;
    if (type != Render::kPoints && type != Render::kLines && type != Render::kTriangles)
        return nullptr;
    RecordImmediateDraw(type, first, count, false);
    return ringStorage_.items + first;
}

// The indices are copied unshifted, so they count from vertex 0 of the bound vertex buffer.
bool CommandBufferBase::DrawIndices(int32_t type, const uint16_t* indices, int32_t count)
{
    uint16_t* out = ReserveIndices(type, count);
    if (!out)
        return false;
    std::memcpy(out, indices, size_t(count) * sizeof(uint16_t));
    return true;
}

void CommandBufferBase::BindDynamicVertexBuffer()
{
    SetVertexBuffer(CurrentVertexBuffer());
}

void CommandBufferBase::BindDynamicIndexBuffer()
{
    SetIndexBuffer(CurrentIndexBuffer());
}

void CommandBufferBase::BindRingIndexBuffer()
{
    if (ringStorage_.IsEmpty() && !ringStorage_.Resize(indexCapacity_))
        return;
    SetIndexBuffer(IndexBufferAt(ringBuffers_, currentRing_, "CommandBuffer: #cib=%d"));
}

void CommandBufferBase::BeginFrame(bool keepState)
{
    const int32_t previous = frameCounter_++;
    vertexWriteCount_ = 0;
    indexWriteCount_ = 0;
    ringWriteCount_ = 0;
    ResetStream(keepState);
    streamFollowsKeptState_ = streamFollowsKeptState_ && keepState;
    // Frames alternate between going back to slot 0 and stepping on from the last slot used. A
    // frame that starts in slot 0 and moves on to slot 2 is followed by one that starts in slot 3,
    // and the next returns to 0.
    if (previous & 1) {
        AdvanceDynamicBuffers();
        // Skipped while the ring is unused, since AdvanceRing would create an index buffer for it.
        if (!ringStorage_.IsEmpty())
            AdvanceRing();
    } else {
        currentVertexBuffer_ = 0;
        currentIndexBuffer_ = 0;
        currentRing_ = 0;
    }
    if (!keepState && device_)
        SetDeviceDefaults();
}

// Sends the written but not yet uploaded ranges to the device, which must exist, and tells whether
// there were any. With upload start 300 and write count 450, 150 indices go to offset 300. The
// upload starts are not moved here, and the device binds bypass the cached vertexBuffer_ and
// indexBuffer_.
bool CommandBufferBase::UploadWritten()
{
    bool uploaded = false;
    if (ringWriteCount_ > ringUploadStart_ && currentRing_ < ringBuffers_.count && ringBuffers_[currentRing_]) {
        device_->SetIndexBuffer(ringBuffers_[currentRing_].Get());
        device_->SetIndexBufferData(ringStorage_.items + ringUploadStart_, ringUploadStart_,
                                    ringWriteCount_ - ringUploadStart_);
        uploaded = true;
    }
    if (vertexWriteCount_ > vertexUploadStart_) {
        UploadVertices();
        uploaded = true;
    }
    if (indexWriteCount_ > indexUploadStart_ && CurrentIndexBuffer()) {
        device_->SetIndexBuffer(CurrentIndexBuffer());
        device_->SetIndexBufferData(indexStorage_.items + indexUploadStart_, indexUploadStart_,
                                    indexWriteCount_ - indexUploadStart_);
        uploaded = true;
    }
    return uploaded;
}
