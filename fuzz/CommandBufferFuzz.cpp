// fuzz-libraries: engine_host_recording
// Fuzz target: arbitrary bytes as a sequence of command buffer calls (state,
// uniforms, scissors, draws, immediate-mode primitives, flushes with and
// without keep state, resources destroyed mid-stream, new frames), replayed
// over the recording fake device (no GL). Besides the sanitizers' checks
// (a destroyed resource handed to the device is a use after free: the fake
// device reads its name) it traps when a flush fails or leaves words behind.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/render/CommandBufferLayouts.h"
#include "engine/runtime/host/recording/RecordingRenderDevice.h"
#include "fuzz/FuzzSupport.h"

namespace {

// The input read front to back; past its end every read is 0.
class CommandFuzzInput {
public:
    // The input is borrowed, not copied, so the bytes must stay alive as long as this reader.
    CommandFuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool AtEnd() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // One byte read as signed, -128 to 127: 0xFF gives -1, so negative locations, counts and enum
    // values cost a single input byte.
    int32_t Small() { return int32_t(int8_t(Byte())); }
    // The first byte read ends up highest, and bytes missing at the end of the input count as 0:
    // 3F 80 alone gives 0x3F800000. The word is built unsigned so that shifting into the top bit
    // is well defined.
    int32_t Word()
    {
        uint32_t word = 0;
        for (int32_t i = 0; i < 4; ++i)
            word = word << 8 | Byte();
        return int32_t(word);
    }
    // Takes the bit pattern of Word() as it is, so 3F 80 00 00 gives 1.0, while other patterns
    // give infinities or NaNs. The memcpy avoids reading an int through a float pointer.
    float Float()
    {
        const int32_t word = Word();
        float value;
        std::memcpy(&value, &word, sizeof(value));
        return value;
    }
    Rect SmallRect() { return Rect(Small(), Small(), Small(), Small()); }

private:
    const uint8_t* data_;
    size_t size_;
    // Moves only while it is below size_, so it stops exactly at the end and AtEnd() stays true
    // from then on.
    size_t at_ = 0;
};

constexpr int32_t kFuzzResourceSlots = 4;

// The resources a sequence can name; a destroyed one leaves its slot empty,
// as a caller must not hand a freed resource to the buffer.
struct CommandFuzzResources {
    Ref<RenderProgram> programs[kFuzzResourceSlots];
    Ref<RenderTexture> textures[kFuzzResourceSlots];
    Ref<RenderVertexBuffer> vertexBuffers[kFuzzResourceSlots];
    Ref<RenderIndexBuffer> indexBuffers[kFuzzResourceSlots];
    Ref<RenderFrameBuffer> frameBuffers[kFuzzResourceSlots];

    explicit CommandFuzzResources(RecordingRenderDevice& device)
    {
        // Every slot starts filled and nothing fills one again, so a slot emptied by Destroy stays
        // empty for the rest of the input.
        for (int32_t i = 0; i < kFuzzResourceSlots; ++i) {
            programs[i] = device.CreateProgram();
            textures[i] = device.CreateTexture(0, 4, 4, 1);
            vertexBuffers[i] = device.CreateVertexBuffer(16, 0, PosColorUv2VertexFormat());
            indexBuffers[i] = device.CreateIndexBuffer(16, 0, false);
            frameBuffers[i] = device.CreateFrameBuffer();
        }
    }
    // The remainder by 4 picks the slot and the quotient picks the kind: 6 gives slot 2 of kind 1,
    // textures[2], and 255 gives slot 3 and 63 % 5 = 3, indexBuffers[3].
    void Destroy(uint8_t which)
    {
        const int32_t slot = which % kFuzzResourceSlots;
        switch (which / kFuzzResourceSlots % 5) {
        case 0: programs[slot].Reset(); break;
        case 1: textures[slot].Reset(); break;
        case 2: vertexBuffers[slot].Reset(); break;
        case 3: indexBuffers[slot].Reset(); break;
        default: frameBuffers[slot].Reset(); break;
        }
    }
};

// Reads the same 71 bytes whichever setter is chosen, so changing the choosing byte leaves the
// calls after it aligned. Only the single float setter takes four more.
void RecordUniform(CommandBufferBase& buffer, CommandFuzzInput& in)
{
    const int32_t location = in.Small();
    // Room for four 4 x 4 matrices. The largest array call passes three, 48 of the 64 floats, so
    // the setters stay inside it.
    float values[16 * 4];
    for (float& value : values)
        value = float(in.Small());
    int32_t ints[4] = {in.Small(), in.Small(), in.Small(), in.Small()};
    const int32_t count = in.Byte() % 5 - 1;  // -1 .. 3
    switch (in.Byte() % 15) {
    case 0: buffer.SetUniformInt(location, ints[0]); break;
    case 1: buffer.SetUniformFloat(location, in.Float()); break;
    case 2: buffer.SetUniformVec2(location, values); break;
    case 3: buffer.SetUniformVec3(location, values); break;
    case 4: buffer.SetUniformVec4(location, values); break;
    case 5: buffer.SetUniformMat2(location, values); break;
    case 6: buffer.SetUniformMat3(location, values); break;
    case 7: buffer.SetUniformMat4(location, values); break;
    case 8: buffer.SetUniformVec4Array(location, values, count); break;
    case 9: buffer.SetUniformVec3Array(location, values, count); break;
    case 10: buffer.SetUniformVec2Array(location, values, count); break;
    case 11: buffer.SetUniformIntArray(location, ints, count); break;
    case 12: buffer.SetUniformFloatArray(location, values, count); break;
    case 13: buffer.SetUniformMat3Array(location, values, count); break;
    default: buffer.SetUniformMat4Array(location, values, count); break;
    }
}

void RecordImmediate(CommandBufferBase& buffer, CommandFuzzInput& in)
{
    const int32_t type = in.Byte() % 7;  // 6 is no type at all
    // Gives 0 to 255 vertices, or multiples of 300 up to 76500, which is more than a 16-bit index
    // can address.
    const int32_t vertices = int32_t(in.Byte()) * (in.Byte() % 4 == 0 ? 300 : 1);
    switch (in.Byte() % 3) {
    case 0: {
        void* storage = buffer.BeginPrimitive(type, vertices, sizeof(PosColorUv2Vertex));
        // Storage may be refused, so null is skipped. Otherwise the whole requested size is
        // written, so that storage shorter than promised shows up as an overrun.
        if (storage)
            std::memset(storage, in.Byte(), size_t(vertices) * sizeof(PosColorUv2Vertex));
        break;
    }
    case 1: {
        uint16_t indices[8];
        for (uint16_t& index : indices)
            index = uint16_t(in.Byte() % (vertices > 0 ? vertices : 1));
        void* storage =
            buffer.BeginIndexedPrimitive(type, vertices, sizeof(PosColorUv2Vertex), indices, in.Byte() % 9);
        if (storage)
            std::memset(storage, 0, size_t(vertices) * sizeof(PosColorUv2Vertex));
        break;
    }
    default: {
        // May be negative, and ReserveIndices must then return null: cast to size_t, a count of -1
        // would make the memset below enormous.
        const int32_t count = in.Small();
        uint16_t* indices = buffer.ReserveIndices(type, count);
        if (indices)
            std::memset(indices, 0, size_t(count) * sizeof(uint16_t));
        break;
    }
    }
}

// Every call starts with an operation byte and a slot byte, even where the slot goes unused. The
// operation wraps at 36, so 252 to 255 repeat operations 0 to 3.
void RecordCall(CommandBufferBase& buffer, CommandFuzzResources& resources, CommandFuzzInput& in)
{
    const uint8_t op = in.Byte();
    const int32_t slot = in.Byte() % kFuzzResourceSlots;
    switch (op % 36) {
    case 0: buffer.SetProgram(resources.programs[slot].Get()); break;
    case 1: buffer.SetActiveTextureUnit(in.Small()); break;
    case 2: buffer.BindTexture(in.Byte() % 3, in.Small(), resources.textures[slot].Get()); break;
    case 3: buffer.UnbindTexture(in.Small()); break;
    case 4: buffer.SetVertexBuffer(resources.vertexBuffers[slot].Get()); break;
    case 5: buffer.SetIndexBuffer(resources.indexBuffers[slot].Get()); break;
    case 6: buffer.BindFrameBuffer(resources.frameBuffers[slot].Get()); break;
    case 7: buffer.AttachTexture(in.Small(), resources.textures[slot].Get(), in.Small(), in.Small()); break;
    case 8: buffer.SetTextureWrap(in.Byte() & 1, in.Byte() & 1); break;
    case 9: buffer.SetTextureFilter(in.Byte() & 1, in.Small()); break;
    case 10: buffer.SetCullMode(in.Small()); break;
    case 11: buffer.SetBlendMode(in.Small()); break;
    case 12: buffer.SetBlendMode(in.Small(), in.Small(), in.Small(), in.Small()); break;
    case 13: buffer.SetDepthTest(in.Byte() & 1); break;
    case 14: buffer.SetDepthWrite(in.Byte() & 1); break;
    case 15: buffer.SetDepthFunc(in.Small()); break;
    case 16: buffer.SetPolygonOffset(in.Float(), in.Float()); break;
    case 17: buffer.SetLineWidth(in.Float()); break;
    case 18: buffer.SetColorMask(in.Small()); break;
    case 19: buffer.SetViewport(in.SmallRect()); break;
    case 20: buffer.PushViewport(in.SmallRect()); break;
    case 21: buffer.PopViewport(); break;
    case 22: buffer.Clear(in.Small()); break;
    case 23: buffer.SetScissor(in.SmallRect()); break;
    case 24: buffer.PushScissor(in.SmallRect()); break;
    case 25: buffer.PopScissor(); break;
    case 26: buffer.CommitScissor(); break;
    case 27: RecordUniform(buffer, in); break;
    case 28: buffer.DrawIndexed(in.Small(), in.Small(), in.Small()); break;
    case 29: buffer.DrawIndexedInstanced(in.Small(), in.Small(), in.Small(), in.Small()); break;
    case 30: {
        const int32_t firsts[4] = {in.Small(), in.Small(), in.Small(), in.Small()};
        const int32_t counts[4] = {in.Small(), in.Small(), in.Small(), in.Small()};
        // The count runs from -1 to 4, and 4 uses both arrays to their last element.
        buffer.MultiDrawIndexed(in.Small(), firsts, counts, in.Byte() % 6 - 1);
        break;
    }
    case 31: RecordImmediate(buffer, in); break;
    // The buffer is not told, so words already recorded and state it caches may still name the
    // resource.
    case 32: resources.Destroy(in.Byte()); break;
    case 33:
        FuzzCheck(buffer.Flush(in.Byte() & 1));
        FuzzCheck(buffer.Stream().IsEmpty());
        break;
    case 34: buffer.BeginFrame(in.Byte() & 1); break;
    default: buffer.SetClearColor(reinterpret_cast<const uint8_t*>("\x01\x02\x03\x04")); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RecordingRenderDevice device;
    CommandBufferPosColorUv2 buffer;
    CommandFuzzInput in(data, size);
    // Mostly small storages, which fill and flush mid-sequence; now and then the full one.
    const uint8_t capacity = in.Byte();
    // Capacities run from 1 (byte 0) to 1017 (byte 254), and the added 1 keeps the capacity from
    // being zero.
    buffer.SetCapacity(capacity == 255 ? kImmediateMaxVertices : capacity * 4 + 1);
    buffer.SetDevice(&device, false);
    {
        // Declared in an inner scope so that the resources go before the buffer and the device do.
        CommandFuzzResources resources(device);
        // A call starts only while input is left, though it may finish on zeros. The cap bounds
        // the time spent on long inputs.
        for (int32_t calls = 0; calls < 4096 && !in.AtEnd(); ++calls)
            RecordCall(buffer, resources, in);
        // Replays what the last calls left recorded while the remaining resources are still alive.
        FuzzCheck(buffer.Flush(false));
        FuzzCheck(buffer.Stream().IsEmpty());
        // Resources die while the buffer still caches them.
    }
    // Runs after the resources are gone, so detaching must not touch any that the buffer still
    // remembers.
    buffer.SetDevice(nullptr, false);
    return 0;
}
