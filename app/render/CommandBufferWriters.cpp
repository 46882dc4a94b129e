// The state and draw writers of CommandBufferBase.
#include "app/render/CommandBufferBase.h"

#include <cstring>

// Uniform values belong to a program, so the cache is emptied with the switch; otherwise writes
// the new program needs could be skipped as repeats.
void CommandBufferBase::ChangeProgram(RenderProgram* program)
{
    program_ = program;
    ClearUniformCache();
    BeginCommand(kCmdSetProgram);
    // The stream consists of 32-bit words, so resources are recorded by index rather than by
    // pointer.
    Record(ResourceIndex(program));
}

void CommandBufferBase::SetActiveTextureUnit(int32_t unit)
{
    // The unsigned comparison rejects negative units as well as those past the end.
    if (uint32_t(unit) >= uint32_t(Render::kTextureUnitCount))
        return;
    BeginCommand(kCmdActiveTextureUnit);
    Record(unit);
}

// The unit indexes textures_ unchecked here, so callers must pass one below
// Render::kTextureUnitCount.
void CommandBufferBase::ChangeTexture(int32_t kind, int32_t unit, RenderTexture* texture)
{
    textures_[unit] = texture;
    BeginCommand(kCmdBindTexture);
    Record(kind);
    Record(unit);
    Record(ResourceIndex(texture));
}

void CommandBufferBase::UnbindTexture(int32_t unit)
{
    if (uint32_t(unit) >= uint32_t(Render::kTextureUnitCount))
        return;
    textures_[unit] = nullptr;
    BeginCommand(kCmdUnbindTexture);
    Record(unit);
}

// Binding the buffer that is already bound records nothing. vertexBuffer_ mirrors what the stream
// has bound so far; code that needs the bind repeated clears it first, as ReserveIndices does.
void CommandBufferBase::SetVertexBuffer(RenderVertexBuffer* buffer)
{
    if (buffer == vertexBuffer_)
        return;
    vertexBuffer_ = buffer;
    BeginCommand(kCmdSetVertexBuffer);
    Record(ResourceIndex(buffer));
}

void CommandBufferBase::SetIndexBuffer(RenderIndexBuffer* buffer)
{
    if (buffer == indexBuffer_)
        return;
    indexBuffer_ = buffer;
    BeginCommand(kCmdSetIndexBuffer);
    Record(ResourceIndex(buffer));
}

void CommandBufferBase::SetDrawBuffers(int32_t colorMask)
{
    BeginCommand(kCmdDrawBuffers);
    Record(colorMask);
}

void CommandBufferBase::BindFrameBuffer(RenderFrameBuffer* frameBuffer)
{
    BeginCommand(kCmdBindFrameBuffer);
    Record(ResourceIndex(frameBuffer));
}

// Recorded on each call with no cached copy to compare, like the other framebuffer and texture
// parameter commands here. The reader of the stream has to take the operands in this same order.
void CommandBufferBase::AttachTexture(int32_t point, RenderTexture* texture, int32_t level, int32_t face)
{
    BeginCommand(kCmdAttachTexture);
    Record(point);
    Record(ResourceIndex(texture));
    Record(level);
    Record(face);
}

void CommandBufferBase::GenerateMipmaps()
{
    BeginCommand(kCmdGenerateMipmaps);
}

void CommandBufferBase::SetTextureWrap(bool clampS, bool clampT)
{
    BeginCommand(kCmdTextureWrap);
    Record(clampS);
    Record(clampT);
}

void CommandBufferBase::SetTextureFilter(bool linearMagnification, int32_t minificationFilter)
{
    BeginCommand(kCmdTextureFilter);
    Record(linearMagnification);
    Record(minificationFilter);
}

void CommandBufferBase::CopyToTexture(int32_t level, int32_t face)
{
    BeginCommand(kCmdCopyToTexture);
    Record(level);
    Record(face);
}

void CommandBufferBase::SetCullMode(int32_t mode)
{
    if (mode == cullMode_)
        return;
    cullMode_ = mode;
    BeginCommand(kCmdCullMode);
    Record(mode);
}

// Records without a comparison, and all four factors together, even when only one of them differs.
void CommandBufferBase::ChangeBlend(int32_t srcColor, int32_t dstColor, int32_t srcAlpha, int32_t dstAlpha)
{
    blend_[0] = srcColor;
    blend_[1] = dstColor;
    blend_[2] = srcAlpha;
    blend_[3] = dstAlpha;
    BeginCommand(kCmdBlend);
    for (int32_t factor : blend_)
        Record(factor);
}

void CommandBufferBase::SetDepthTest(bool enable)
{
    // The cached state is compared as an integer, so a value other than 0 and 1 matches neither
    // setting and lets the next call through.
    if (depthTest_ == int32_t(enable))
        return;
    depthTest_ = enable;
    BeginCommand(kCmdDepthTest);
    Record(enable);
}

void CommandBufferBase::SetDepthWrite(bool enable)
{
    if (depthWrite_ == int32_t(enable))
        return;
    depthWrite_ = enable;
    BeginCommand(kCmdDepthWrite);
    Record(enable);
}

void CommandBufferBase::SetDepthFunc(int32_t function)
{
    if (depthFunc_ == function)
        return;
    depthFunc_ = function;
    BeginCommand(kCmdDepthFunc);
    Record(function);
}

void CommandBufferBase::SetPolygonOffset(float factor, float units)
{
    // Both values must match for the call to be dropped; the command carries the pair even if only
    // one changed.
    if (polygonOffset_[0] == factor && polygonOffset_[1] == units)
        return;
    polygonOffset_[0] = factor;
    polygonOffset_[1] = units;
    BeginCommand(kCmdPolygonOffset);
    RecordFloat(factor);
    RecordFloat(units);
}

void CommandBufferBase::SetLineWidth(float width)
{
    if (lineWidth_ == width)
        return;
    lineWidth_ = width;
    BeginCommand(kCmdLineWidth);
    RecordFloat(width);
}

void CommandBufferBase::SetColorMask(int32_t mask)
{
    // Only the low four bits count. Masking before the comparison makes 31 and 15 the same mask,
    // so the second of them records nothing.
    mask &= 15;
    if (colorMask_ == mask)
        return;
    colorMask_ = mask;
    BeginCommand(kCmdColorMask);
    Record(mask);
}

void CommandBufferBase::SetViewport(const Rect& viewport)
{
    BeginCommand(kCmdViewport);
    Record(viewport.x);
    Record(viewport.y);
    Record(viewport.w);
    Record(viewport.h);
}

// Pushing and popping viewports is left to the replay: the pop is a bare opcode and no stack is
// kept here. Scissors differ, as their stack is resolved while recording.
void CommandBufferBase::PushViewport(const Rect& viewport)
{
    BeginCommand(kCmdPushViewport);
    Record(viewport.x);
    Record(viewport.y);
    Record(viewport.w);
    Record(viewport.h);
}

void CommandBufferBase::PopViewport()
{
    BeginCommand(kCmdPopViewport);
}

void CommandBufferBase::SetDepthRange(float nearValue, float farValue)
{
    BeginCommand(kCmdDepthRange);
    RecordFloat(nearValue);
    RecordFloat(farValue);
}

void CommandBufferBase::SetClearColor(const uint8_t* rgba)
{
    int32_t word;
    // Packs the four bytes into one stream word in memory order. memcpy puts no alignment demand
    // on the source, and the reader has to unpack the word the same way.
    std::memcpy(&word, rgba, sizeof(word));
    BeginCommand(kCmdClearColor);
    Record(word);
}

void CommandBufferBase::SetClearDepth(float depth)
{
    BeginCommand(kCmdClearDepth);
    RecordFloat(depth);
}

void CommandBufferBase::SetClearStencil(int32_t value)
{
    BeginCommand(kCmdClearStencil);
    Record(value);
}

// A clear is cut by the scissor as a draw is.
void CommandBufferBase::Clear(int32_t clearFlags)
{
    pendingScissor_ = -1;
    BeginCommand(kCmdClear);
    Record(clearFlags);
}

// Records a scissor by its index in a table where equal rectangles share an entry. Of several
// calls with no draw or clear between them only the last survives, because it overwrites the
// pending command.
void CommandBufferBase::SetScissor(const Rect& rect)
{
    scissor_ = rect;
    auto entry = scissors_.FindOrAdd(rect);
    entry.Value() = entry.Index();
    // A draw under the new rectangle must not be merged into one recorded under the old.
    lastDraw_ = -1;
    // pendingScissor_ is the position of a scissor command that no draw or clear has used yet,
    // with its operand one word further on. Draws and clears set it to -1, since patching the
    // command after them would change their clipping too.
    if (pendingScissor_ >= 0) {
        stream_[pendingScissor_ + 1] = entry.Index();
        return;
    }
    pendingScissor_ = stream_.count;
    BeginCommand(kCmdScissor);
    Record(entry.Index());
}

// Saves the current rectangle and narrows the new one to it. Pushing (50, 50, 100, 100) inside (0,
// 0, 100, 100) sets (50, 50, 50, 50).
void CommandBufferBase::PushScissor(const Rect& rect)
{
    scissorStack_.Add(scissor_);
    Rect clipped = rect;
    // A current rectangle without area means no clipping, so the new one is taken whole. For that
    // reason an empty intersection becomes a 1 x 1 rectangle: left empty, it would lift the
    // clipping for the next push.
    if (scissor_.w > 0 && scissor_.h > 0) {
        clipped.Intersect(scissor_);
        if (clipped.w <= 0 || clipped.h <= 0)
            clipped = Rect(0, 0, 1, 1);
    }
    SetScissor(clipped);
}

// False when nothing was pushed. The saved rectangle was already clipped when it was set, so it
// goes back unchanged.
bool CommandBufferBase::PopScissor()
{
    if (scissorStack_.IsEmpty())
        return false;
    const Rect top = scissorStack_.Last();
    scissorStack_.RemoveAt(scissorStack_.count - 1);
    SetScissor(top);
    return true;
}

// Fixes the last scissor command in the stream: the next SetScissor appends a new one instead of
// patching it.
void CommandBufferBase::CommitScissor()
{
    pendingScissor_ = -1;
}

int32_t CommandBufferBase::DrawIndexed(int32_t type, int32_t first, int32_t count)
{
    pendingScissor_ = -1;
    // Taken before the opcode is recorded, so it points at the opcode; RecordImmediateDraw reads
    // and extends the three words behind it.
    lastDraw_ = stream_.count;
    Record(kCmdDrawIndexed);
    Record(type);
    Record(first);
    Record(count);
    return count;
}

int32_t CommandBufferBase::DrawIndexedInstanced(int32_t type, int32_t first, int32_t count, int32_t instances)
{
    pendingScissor_ = -1;
    // Also remembered as the last draw, but RecordImmediateDraw checks the opcode and so never
    // lengthens an instanced draw.
    lastDraw_ = stream_.count;
    Record(kCmdDrawIndexedInstanced);
    Record(type);
    Record(first);
    Record(count);
    Record(instances);
    return instances;
}

// A command of variable length: type, draw count, then all firsts followed by all counts. Two
// draws give f0, f1, c0, c1, so a reader needs the draw count to find the counts and the next
// command.
void CommandBufferBase::MultiDrawIndexed(int32_t type, const int32_t* firsts, const int32_t* counts, int32_t drawCount)
{
    if (drawCount <= 0)
        return;
    pendingScissor_ = -1;
    BeginCommand(kCmdMultiDraw);
    Record(type);
    Record(drawCount);
    stream_.Append(firsts, drawCount);
    stream_.Append(counts, drawCount);
}
