// CommandBufferBase::Flush and the replay of the stream on the device.
#include "app/render/CommandBufferBase.h"

#include <cstring>

#include "core/system/CVarTable.h"
#include "core/system/Profiler.h"

namespace {

// Reinterprets a stream word as the float whose bits it holds, so 0x3F800000 gives 1.0f. A plain
// conversion would turn the integer's value into a float, and memcpy keeps the read within the
// aliasing rules.
float CommandWordAsFloat(int32_t word)
{
    float value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

}  // namespace

// The order of steps matters: device defaults come first so the replay can override them, uploads
// come before the draws that read them, and the tables are emptied only after the replay has used
// their indices.
bool CommandBufferBase::Flush(bool keepState)
{
    ProfileScope scope("CommandBufferBase::Flush");
    if (!device_)
        return false;
    // Leaves before the hooks, the flush count and the upload, so geometry written without any
    // recorded command stays pending, and the device state is untouched even without keepState.
    if (stream_.IsEmpty())
        return true;
    // Runs before the stream is read, so commands this hook records are still replayed by the same
    // flush.
    if (!beforeFlush.IsEmpty())
        beforeFlush.Invoke();
    ++flushCount_;
    // Example: a keep-state flush leaves a cull mode cached, and setting the same mode again
    // records nothing. Resetting the device here would then replay the following draws with cull
    // mode 0.
    if (!keepState && !streamFollowsKeptState_)
        SetDeviceDefaults();
    // UploadWritten stands first in the condition so that it runs whatever the variable says; the
    // extra device flush needs both a real upload and a non-zero setting.
    if (UploadWritten() && CVars::r_glflush_after_buffer_update.value != 0)
        device_->Flush(false);
    Replay();
    // Only the buffers, program and blend mode are put back here. Depth, cull, colour mask and
    // texture state stay as the replay left them until SetDeviceDefaults runs ahead of a later
    // replay.
    if (!keepState) {
        device_->SetVertexBuffer(nullptr);
        device_->SetIndexBuffer(nullptr);
        device_->SetProgram(nullptr);
        device_->SetBlendMode(1);
    }
    // The reset and the flag both precede afterFlush, so commands recorded by that hook open the
    // next stream instead of being erased, and that stream already knows what it follows.
    ResetStream(keepState);
    streamFollowsKeptState_ = keepState;
    if (!afterFlush.IsEmpty())
        afterFlush.Invoke();
    return true;
}

// Talks to the device directly and leaves the cached fields alone. Scissor, viewport and line
// width are not among the values it resets.
void CommandBufferBase::SetDeviceDefaults()
{
    device_->UnbindTextures(~0u);
    device_->SetBlendMode(1);
    device_->SetProgram(nullptr);
    device_->SetDepthTest(true);
    device_->SetDepthWrite(true);
    device_->SetCullMode(0);
    device_->SetDepthFunc(1);
    device_->SetPolygonOffset(0.0f, 0.0f);
    device_->SetColorMask(15);
}

// Sends the cache at once, without recording or replaying anything. Fields still at kUnknown are
// skipped; scissor, program, polygon offset and textures have no such marker and are sent
// regardless. Cached buffers and line width are not sent.
void CommandBufferBase::ApplyState()
{
    if (!device_)
        return;
    device_->SetScissor(scissor_);
    device_->SetProgram(program_);
    // One device call takes all four factors, so a single unknown one holds back the whole call.
    if (blend_[0] != kUnknown && blend_[1] != kUnknown && blend_[2] != kUnknown && blend_[3] != kUnknown)
        device_->SetBlend(blend_[0], blend_[1], blend_[2], blend_[3]);
    if (cullMode_ != kUnknown)
        device_->SetCullMode(cullMode_);
    if (depthTest_ != kUnknown)
        device_->SetDepthTest(depthTest_ != 0);
    if (depthWrite_ != kUnknown)
        device_->SetDepthWrite(depthWrite_ != 0);
    if (depthFunc_ != kUnknown)
        device_->SetDepthFunc(depthFunc_);
    device_->SetPolygonOffset(polygonOffset_[0], polygonOffset_[1]);
    if (colorMask_ != kUnknown)
        device_->SetColorMask(colorMask_);
    for (int32_t unit = 0; unit < Render::kTextureUnitCount; ++unit) {
        RenderTexture* texture = textures_[unit];
        // Empty units are bound to null too, which clears whatever the device held there; kind 0
        // stands in because there is no texture to ask.
        device_->BindTexture(texture ? texture->GetKind() : 0, unit, texture);
    }
}

RenderResource* CommandBufferBase::ReplayResource(int32_t index) const
{
    // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295 and yields
    // null, as does an index past the table.
    return uint32_t(index) < uint32_t(resources_.Count()) ? resources_.EntryAt(index).key : nullptr;
}

// Each case must advance by exactly the words its writer recorded, opcode included, or the next
// operand would be taken for an opcode. Nothing may be recorded meanwhile, since growing the
// stream could move the storage that words points to.
void CommandBufferBase::Replay()
{
    RenderDevice& device = *device_;
    const int32_t* words = stream_.items;
    const int32_t end = stream_.count;
    // Operands past the end of the stream read as 0 (a writer always
    // records whole commands; this only guards the replay).
    auto operand = [&](int32_t at) { return at < end ? words[at] : 0; };
    int32_t at = 0;
    while (at < end) {
        const int32_t op = words[at];
        // Read ahead for every opcode; for commands with fewer operands the surplus values belong
        // to the following commands and go unused.
        const int32_t a = operand(at + 1);
        const int32_t b = operand(at + 2);
        const int32_t c = operand(at + 3);
        const int32_t d = operand(at + 4);
        switch (op) {
        case kCmdSetProgram:
            device.SetProgram(static_cast<RenderProgram*>(ReplayResource(a)));
            at += 2;
            break;
        case kCmdActiveTextureUnit:
            device.SetActiveTextureUnit(a);
            at += 2;
            break;
        case kCmdBindTexture:
            device.BindTexture(a, b, static_cast<RenderTexture*>(ReplayResource(c)));
            at += 4;
            break;
        case kCmdUnbindTexture:
            device.UnbindTexture(a);
            at += 2;
            break;
        case kCmdSetVertexBuffer:
            device.SetVertexBuffer(static_cast<RenderVertexBuffer*>(ReplayResource(a)));
            at += 2;
            break;
        case kCmdSetIndexBuffer:
            device.SetIndexBuffer(static_cast<RenderIndexBuffer*>(ReplayResource(a)));
            at += 2;
            break;
        case kCmdGenerateMipmaps:
            device.GenerateMipmaps();
            at += 1;
            break;
        case kCmdTextureWrap:
            device.SetTextureWrap(a != 0, b != 0);
            at += 3;
            break;
        case kCmdTextureFilter:
            device.SetTextureFilter(a != 0, b);
            at += 3;
            break;
        case kCmdCullMode:
            device.SetCullMode(a);
            at += 2;
            break;
        case kCmdBlend:
            device.SetBlend(a, b, c, d);
            at += 5;
            break;
        // The integer sits in the stream itself, while the float kinds below carry an index into
        // their side array.
        case kCmdUniformInt:
            device.SetUniformInt(a, b);
            at += 3;
            break;
        case kCmdUniformFloat:
            device.SetUniformFloat(a, floats_[b]);
            at += 3;
            break;
        case kCmdUniformVec2:
            device.SetUniformVec2(a, vec2s_.items + b * 2);
            at += 3;
            break;
        case kCmdUniformVec3:
            // b counts whole vectors, not floats: b = 2 starts at float 6.
            device.SetUniformVec3(a, vec3s_.items + b * 3);
            at += 3;
            break;
        case kCmdUniformVec4:
            device.SetUniformVec4(a, vec4s_.items + b * 4);
            at += 3;
            break;
        case kCmdUniformMat2:
            device.SetUniformMat2(a, mat2s_.items + b * 4, false);
            at += 3;
            break;
        case kCmdUniformMat3:
            device.SetUniformMat3(a, mat3s_.items + b * 9, false);
            at += 3;
            break;
        case kCmdUniformMat4:
            device.SetUniformMat4(a, mat4s_.items + b * 16, false);
            at += 3;
            break;
        case kCmdUniformVec4Array:
            // Arrays share the side array of the single values; b is the first element and c the
            // element count, so b = 3 and c = 2 cover floats 12 to 19.
            device.SetUniformVec4Array(a, c, vec4s_.items + b * 4);
            at += 4;
            break;
        case kCmdUniformVec3Array:
            device.SetUniformVec3Array(a, c, vec3s_.items + b * 3);
            at += 4;
            break;
        case kCmdUniformVec2Array:
            device.SetUniformVec2Array(a, c, vec2s_.items + b * 2);
            at += 4;
            break;
        case kCmdUniformIntArray:
            device.SetUniformIntArray(a, c, ints_.items + b);
            at += 4;
            break;
        case kCmdUniformFloatArray:
            device.SetUniformFloatArray(a, c, floats_.items + b);
            at += 4;
            break;
        case kCmdUniformMat3Array:
            device.SetUniformMat3Array(a, c, mat3s_.items + b * 9, false);
            at += 4;
            break;
        case kCmdUniformMat4Array:
            device.SetUniformMat4Array(a, c, mat4s_.items + b * 16, false);
            at += 4;
            break;
        case kCmdDrawIndexed:
            // The count may have grown since recording: a quad merged by BeginQuad adds 6 to it in
            // place, so two quads can arrive as one draw of 12 indices.
            device.DrawIndexed(a, b, c);
            at += 4;
            break;
        case kCmdDrawIndexedInstanced:
            device.DrawIndexedInstanced(a, b, c, d);
            at += 5;
            break;
        case kCmdMultiDraw:
            // The firsts and then the counts lie inline after the draw count. With b = 2 the
            // firsts are at at + 3 and at + 4, the counts at at + 5 and at + 6, and the next
            // command at at + 7.
            device.MultiDrawIndexed(a, words + at + 3, words + at + 3 + b, b);
            at += 3 + 2 * b;
            break;
        case kCmdDepthTest:
            device.SetDepthTest(a != 0);
            at += 2;
            break;
        case kCmdDepthWrite:
            device.SetDepthWrite(a != 0);
            at += 2;
            break;
        case kCmdDepthFunc:
            device.SetDepthFunc(a);
            at += 2;
            break;
        case kCmdPolygonOffset:
            device.SetPolygonOffset(CommandWordAsFloat(a), CommandWordAsFloat(b));
            at += 3;
            break;
        case kCmdClearColor:
            // The four colour bytes share one word and are passed by address, keeping their order
            // in memory.
            device.SetClearColor(reinterpret_cast<const uint8_t*>(words + at + 1));
            at += 2;
            break;
        case kCmdClearDepth:
            device.SetClearDepth(CommandWordAsFloat(a));
            at += 2;
            break;
        case kCmdClearStencil:
            device.SetClearStencil(a);
            at += 2;
            break;
        case kCmdClear:
            device.Clear(a);
            at += 2;
            break;
        case kCmdColorMask:
            device.SetColorMask(a);
            at += 2;
            break;
        case kCmdScissor:
            device.SetScissor(scissors_.EntryAt(a).key);
            at += 2;
            break;
        case kCmdDrawBuffers:
            device.SetDrawBuffers(a);
            at += 2;
            break;
        case kCmdBindFrameBuffer:
            device.BindFrameBuffer(static_cast<RenderFrameBuffer*>(ReplayResource(a)));
            at += 2;
            break;
        case kCmdAttachTexture:
            device.AttachTexture(a, static_cast<RenderTexture*>(ReplayResource(b)), c, d);
            at += 5;
            break;
        case kCmdDepthRange:
            device.SetDepthRange(CommandWordAsFloat(a), CommandWordAsFloat(b));
            at += 3;
            break;
        case kCmdViewport:
            device.SetViewport(Rect(a, b, c, d));
            at += 5;
            break;
        case kCmdPushViewport: {
            Rect current;
            // Saves the viewport the device has at this point of the replay, because earlier
            // commands in the same stream may have changed it since recording.
            viewportStack_.Add(device.GetViewport(current));
            device.SetViewport(Rect(a, b, c, d));
            at += 5;
            break;
        }
        case kCmdPopViewport:
            // A pop with nothing pushed leaves the viewport as it is.
            if (!viewportStack_.IsEmpty()) {
                device.SetViewport(viewportStack_.Last());
                viewportStack_.RemoveAt(viewportStack_.count - 1);
            }
            at += 1;
            break;
        case kCmdCopyToTexture:
            device.CopyToTexture(a, b);
            at += 3;
            break;
        case kCmdLineWidth:
            device.SetLineWidth(CommandWordAsFloat(a));
            at += 2;
            break;
        default:
            at += 1;
            break;
        }
    }
    // Pushes left without a pop are dropped and their viewports not restored, so a push and its
    // pop have to fall within the same flush.
    viewportStack_.Clear();
}
