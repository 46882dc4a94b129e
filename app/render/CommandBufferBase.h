#pragma once
// CommandBufferBase: records rendering work as a stream of 32-bit words and
// replays it on a RenderDevice in one go at Flush.
//
// Each command is an opcode (CommandOpcode) followed by its operands; floats
// are stored by bit pattern. Resources are stored as indices into a per-flush
// resource table (insertion order), scissor rectangles as indices into a
// scissor table, and uniform values other than ints as indices into eight
// side arrays. The tables and side arrays are emptied at every flush but keep
// their storage, so steady-state recording allocates nothing.
//
// Writers record a command only when it changes the state the stream already
// establishes (see each writer); a cached value of -1 is "unknown" and always
// records. Every writer but the draws ends draw merging. Texture units above
// 15 are ignored.
//
// Single-threaded: recording and flushing happen on the device's thread.
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "app/render/ImmediateGeometry.h"
#include "app/render/RenderDevice.h"
#include "app/render/RenderResourceKinds.h"
#include "app/render/UniformFloatsEqual.h"
#include "app/render/VertexFormat.h"
#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/containers/Hash.h"
#include "core/containers/HashMap.h"
#include "core/object/RefCounted.h"
#include "core/text/HashedName.h"
#include "geom/Vec2.h"
#include "image/Color.h"
#include "image/Rect.h"

enum CommandOpcode : int32_t {
    kCmdSetProgram, kCmdActiveTextureUnit, kCmdBindTexture, kCmdUnbindTexture, kCmdSetVertexBuffer,
    kCmdSetIndexBuffer, kCmdGenerateMipmaps, kCmdTextureWrap, kCmdTextureFilter, kCmdCullMode, kCmdBlend,
    kCmdUniformInt, kCmdUniformFloat, kCmdUniformVec2, kCmdUniformVec3, kCmdUniformVec4, kCmdUniformMat2,
    kCmdUniformMat3, kCmdUniformMat4, kCmdUniformVec4Array, kCmdUniformVec3Array, kCmdUniformVec2Array,
    kCmdUniformIntArray, kCmdUniformFloatArray, kCmdUniformMat3Array, kCmdUniformMat4Array, kCmdDrawIndexed,
    kCmdDrawIndexedInstanced, kCmdMultiDraw, kCmdDepthTest, kCmdDepthWrite, kCmdDepthFunc, kCmdPolygonOffset,
    kCmdClearColor, kCmdClearDepth, kCmdClearStencil, kCmdClear, kCmdColorMask, kCmdScissor, kCmdDrawBuffers,
    kCmdBindFrameBuffer, kCmdAttachTexture, kCmdDepthRange, kCmdViewport, kCmdPushViewport, kCmdPopViewport,
    kCmdCopyToTexture, kCmdLineWidth, kCmdOpcodeCount
};
static_assert(kCmdLineWidth == 47);

// Resource pointers keyed by their 4 bytes.
struct CommandResourceHasher {
    static uint32_t Hash(RenderResource* const& key) { return HashBytes(&key, sizeof(key)); }
    static bool Equal(RenderResource* const& a, RenderResource* const& b) { return a == b; }
};
struct CommandScissorHasher {
    static uint32_t Hash(const Rect& key) { return HashBytes(&key, sizeof(Rect)); }
    static bool Equal(const Rect& a, const Rect& b) { return a == b; }
};
static_assert(sizeof(Rect) == 16);

class CommandBufferBase : public RefCounted {
public:
    static constexpr int32_t kUnknown = -1;

    CommandBufferBase();
    ~CommandBufferBase() override;

    // Hooks called around a flush of a non-empty stream.
    Delegate<void()> beforeFlush;
    Delegate<void()> afterFlush;

    // Flushes with keep state on the old device, moves the resource listener
    // to the new device's registry and starts an empty stream.
    void SetDevice(RenderDevice* device, bool noOwnVertexBuffers);
    RenderDevice* GetDevice() const { return device_; }

    // Bindings.
    // The skips of the writers called again for every quad are tested inline.
    void SetProgram(RenderProgram* program)          // skips the same; otherwise empties the uniform cache
    {
        if (program != program_)
            ChangeProgram(program);
    }
    void SetActiveTextureUnit(int32_t unit);         // never skips
    void BindTexture(int32_t kind, int32_t unit, RenderTexture* texture)  // skips the texture the unit holds
    {
        if (uint32_t(unit) < uint32_t(Render::kTextureUnitCount) && textures_[unit] != texture)
            ChangeTexture(kind, unit, texture);
    }
    void UnbindTexture(int32_t unit);
    void SetVertexBuffer(RenderVertexBuffer* buffer);  // skips the cached buffer
    void SetIndexBuffer(RenderIndexBuffer* buffer);
    void SetDrawBuffers(int32_t colorMask);
    void BindFrameBuffer(RenderFrameBuffer* frameBuffer);
    void AttachTexture(int32_t point, RenderTexture* texture, int32_t level, int32_t face);

    // Textures, on the active texture.
    void GenerateMipmaps();
    void SetTextureWrap(bool clampS, bool clampT);
    void SetTextureFilter(bool linearMagnification, int32_t minificationFilter);
    void CopyToTexture(int32_t level, int32_t face);

    // Fixed-function state; each skips a value equal to the cached one.
    void SetCullMode(int32_t mode);
    void SetBlendMode(int32_t preset)                // a preset outside the table is ignored
    {
        if (uint32_t(preset) >= uint32_t(std::size(Render::kBlendPresets)))
            return;
        const Render::BlendPreset& factors = Render::kBlendPresets[preset];
        SetBlendMode(factors.source, factors.destination, factors.source, factors.destination);
    }
    void SetBlendMode(int32_t source, int32_t destination) { SetBlendMode(source, destination, source, destination); }
    void SetBlendMode(int32_t srcColor, int32_t dstColor, int32_t srcAlpha, int32_t dstAlpha)
    {
        if (blend_[0] != srcColor || blend_[1] != dstColor || blend_[2] != srcAlpha || blend_[3] != dstAlpha)
            ChangeBlend(srcColor, dstColor, srcAlpha, dstAlpha);
    }
    void SetDepthTest(bool enable);
    void SetDepthWrite(bool enable);
    void SetDepthFunc(int32_t function);
    void SetPolygonOffset(float factor, float units);
    void SetLineWidth(float width);
    void SetColorMask(int32_t mask);                 // low 4 bits

    // Never skipped.
    void SetViewport(const Rect& viewport);
    void PushViewport(const Rect& viewport);         // the stack lives in the replay
    void PopViewport();
    void SetDepthRange(float nearValue, float farValue);
    void SetClearColor(const uint8_t* rgba);
    void SetClearDepth(float depth);
    void SetClearStencil(int32_t value);
    void Clear(int32_t clearFlags);

    // Scissor: a run of changes with no draw between them costs one command.
    void SetScissor(const Rect& rect);               // never skips
    Rect& GetScissor(Rect& out) const { return out = scissor_; }
    // Intersects with a non-empty current scissor; an empty result is {0, 0, 1, 1}.
    void PushScissor(const Rect& rect);
    bool PopScissor();                               // false on an empty stack
    void CommitScissor();                            // the next scissor change records a new command

    // Uniforms of the cached program: false without one. A single value with
    // a location < 0 is true and records nothing; a value equal to the last one
    // recorded for the location since the program changed records nothing.
    bool SetUniformInt(int32_t location, int32_t value);
    bool SetUniformFloat(int32_t location, float value);
    bool SetUniformVec2(int32_t location, const float* values);
    bool SetUniformVec3(int32_t location, const float* values);
    bool SetUniformVec4(int32_t location, const float* values);
    bool SetUniformMat2(int32_t location, const float* values);
    bool SetUniformMat3(int32_t location, const float* values);
    bool SetUniformMat4(int32_t location, const float* values)  // the last location's equal matrix skipped inline
    {
        return HoldsLastUniform<16>(mat4s_, location, values) || ChangeUniformMat4(location, values);
    }
    bool SetUniformInt(const HashedName& name, int32_t value) { return SetUniformInt(LocationOf(name), value); }
    bool SetUniformFloat(const HashedName& name, float value) { return SetUniformFloat(LocationOf(name), value); }
    bool SetUniformVec2(const HashedName& name, const float* v) { return SetUniformVec2(LocationOf(name), v); }
    bool SetUniformVec3(const HashedName& name, const float* v) { return SetUniformVec3(LocationOf(name), v); }
    bool SetUniformVec4(const HashedName& name, const float* v) { return SetUniformVec4(LocationOf(name), v); }
    bool SetUniformMat2(const HashedName& name, const float* v) { return SetUniformMat2(LocationOf(name), v); }
    bool SetUniformMat3(const HashedName& name, const float* v) { return SetUniformMat3(LocationOf(name), v); }
    bool SetUniformMat4(const HashedName& name, const float* v) { return SetUniformMat4(LocationOf(name), v); }
    // Arrays: false without a program or with a location < 0; never compared,
    // and the location's cached single value is forgotten.
    bool SetUniformVec4Array(int32_t location, const float* values, int32_t count);
    bool SetUniformVec3Array(int32_t location, const float* values, int32_t count);
    bool SetUniformVec2Array(int32_t location, const float* values, int32_t count);
    bool SetUniformIntArray(int32_t location, const int32_t* values, int32_t count);
    bool SetUniformFloatArray(int32_t location, const float* values, int32_t count);
    bool SetUniformMat3Array(int32_t location, const float* values, int32_t count);
    bool SetUniformMat4Array(int32_t location, const float* values, int32_t count);
    bool SetUniformVec4Array(const HashedName& name, const float* values, int32_t count)
    {
        return SetUniformVec4Array(LocationOf(name), values, count);
    }
    bool SetUniformVec3Array(const HashedName& name, const float* values, int32_t count)
    {
        return SetUniformVec3Array(LocationOf(name), values, count);
    }
    bool SetUniformVec2Array(const HashedName& name, const float* values, int32_t count)
    {
        return SetUniformVec2Array(LocationOf(name), values, count);
    }
    bool SetUniformMat3Array(const HashedName& name, const float* values, int32_t count)
    {
        return SetUniformMat3Array(LocationOf(name), values, count);
    }
    bool SetUniformMat4Array(const HashedName& name, const float* values, int32_t count)
    {
        return SetUniformMat4Array(LocationOf(name), values, count);
    }

    // Draws end scissor merging; the first two become the last draw, which
    // immediate-mode drawing extends.
    int32_t DrawIndexed(int32_t type, int32_t first, int32_t count);
    int32_t DrawIndexedInstanced(int32_t type, int32_t first, int32_t count, int32_t instances);
    void MultiDrawIndexed(int32_t type, const int32_t* firsts, const int32_t* counts, int32_t drawCount);
    void BreakDrawMerge() { lastDraw_ = -1; }

    // Uploads what was written, replays the stream and starts a new one;
    // without keepState the device and the cache return to the defaults
    // (before the replay too, unless the stream follows a keep-state flush).
    // False without a device; an empty stream is true at once.
    bool Flush(bool keepState);
    void ApplyState();                               // the cached state straight to the device
    int32_t TakeFlushCount();                        // the flushes so far, then zero

    // Immediate-mode geometry: vertices and 16-bit indices written straight
    // into the buffer's storage, uploaded at the next flush, drawn from up to
    // eight stream buffers of each kind that rotate from frame to frame.
    // At most kImmediateMaxVertices vertices (indices count from vertex 0 of
    // the storage and could not reach further), 3 indices per vertex.
    void SetCapacity(int32_t vertices);
    int32_t GetVertexCapacity() const { return vertexCapacity_; }
    int32_t GetIndexCapacity() const { return indexCapacity_; }
    // n x vertexSize writable bytes for a primitive of type 0..5 whose
    // indices are generated (strips and fans become lines and triangles), or
    // null; merges into the last draw of the same type.
    void* BeginPrimitive(int32_t type, int32_t vertexCount, int32_t vertexSize);
    // BeginPrimitive of a 4-vertex fan: the quad's six indices are written
    // straight and its draw merged without the general path when it follows
    // the open draw of triangles with room to spare.
    void* BeginQuad(int32_t vertexSize);
    bool EndPrimitive() { return true; }
    bool WriteVertices(void* destination, const void* source, int32_t byteCount);
    // indices relative to the first reserved vertex; null for count < 1.
    void* BeginIndexedPrimitive(int32_t type, int32_t vertexCount, int32_t vertexSize, const uint16_t* indices,
                                int32_t indexCount);
    // count ring indices (absolute vertex indices) for type 0, 1 or 3; the
    // space is reserved even for another type, which then gets null.
    uint16_t* ReserveIndices(int32_t type, int32_t count);
    bool DrawIndices(int32_t type, const uint16_t* indices, int32_t count);
    // A fan of the rectangle's corners at z 0 in the 20-byte layout, from
    // (x, y) with t0 round to (x + w, y + h) with t1; nothing for w or h <= 0.
    bool DrawTexturedQuad(const Rect& rect, Image::Color colour, const Geom::Vec2& t0, const Geom::Vec2& t1);
    bool EndIndices() { return true; }
    void BindDynamicVertexBuffer();
    void BindDynamicIndexBuffer();
    void BindRingIndexBuffer();
    bool HasRoomFor(int32_t vertices, int32_t indices) const;
    bool HasRoomForRingIndices(int32_t count) const;
    // A new frame: write counts zeroed, the stream reset; after an odd frame
    // the next buffers are taken, after an even one buffer 0.
    void BeginFrame(bool keepState);
    int32_t DynamicVertexBufferCount() const { return vertexBuffers_.count; }
    int32_t DynamicIndexBufferCount() const { return indexBuffers_.count; }
    int32_t RingIndexBufferCount() const { return ringBuffers_.count; }
    RenderVertexBuffer* CurrentVertexBuffer() const;
    RenderIndexBuffer* CurrentIndexBuffer() const;
    const uint16_t* DynamicIndices() const { return indexStorage_.items; }
    const uint16_t* RingIndices() const { return ringStorage_.items; }

    // The recorded words and tables, for inspection.
    const Array<int32_t>& Stream() const { return stream_; }
    int32_t ResourceTableCount() const { return resources_.Count(); }
    RenderResource* ResourceAt(int32_t index) const { return resources_.EntryAt(index).key; }
    const Rect& ScissorAt(int32_t index) const { return scissors_.EntryAt(index).key; }
    const Array<float>& Floats() const { return floats_; }
    const Array<int32_t>& Ints() const { return ints_; }

protected:
    // At flush time: uploads the vertices in [upload start, write count) into
    // the current dynamic vertex buffer.
    virtual void UploadVertices() = 0;
    // The dying resource's cached pointers are cleared and its table entry
    // is nulled, so a replay never hands a freed resource to the device.
    void ForgetResource(RenderResource* resource);
    // The stream, tables, side arrays and uniform cache emptied; without
    // keepState the cached state is forgotten too (line width kept).
    void ResetStream(bool keepState);
    // One raw word; a word the replay does not know as an opcode is skipped alone.
    void Record(int32_t word) { stream_.Add(word); }

    RenderDevice* device_ = nullptr;
    void SetVertexFormat(const VertexFormat& format) { vertexFormat_ = format; }
    const uint8_t* VertexStorage() const { return reinterpret_cast<const uint8_t*>(vertexStorage_.items); }

    bool noOwnVertexBuffers_ = false;
    VertexFormat vertexFormat_;
    int32_t vertexUploadStart_ = 0;
    int32_t vertexWriteCount_ = 0;

private:
    void ChangeProgram(RenderProgram* program);
    void ChangeTexture(int32_t kind, int32_t unit, RenderTexture* texture);
    void ChangeBlend(int32_t srcColor, int32_t dstColor, int32_t srcAlpha, int32_t dstAlpha);
    void SetDeviceDefaults();                        // flush step 4
    bool UploadWritten();                            // flush step 5: true when anything was uploaded
    void RestartImmediateStorage();                  // after ReleaseImmediateStorage
    void CreateImmediateStorage();
    void ReleaseImmediateStorage();
    RenderVertexBuffer* VertexBufferAt(int32_t index);   // made on first need
    RenderIndexBuffer* IndexBufferAt(Array<Ref<RenderIndexBuffer>>& buffers, int32_t index, const char* label);
    void AdvanceDynamicBuffers();
    void AdvanceRing();
    // Fit test with a keep-state flush and an advance when needed; false
    // when the primitive fits not even into empty buffers.
    bool MakeRoom(int32_t vertices, int32_t indices);
    void RecordImmediateDraw(int32_t type, int32_t first, int32_t count, bool bindVertexBuffer);
    void Replay();
    RenderResource* ReplayResource(int32_t index) const;
    // The cached program's location of the name; the last literal name
    // looked up is remembered with its program until the stream is reset.
    int32_t LocationOf(const HashedName& name)
    {
        if (name.text == lookedUpName_ && name.hash == lookedUpHash_ && program_ == lookedUpProgram_)
            return lookedUpLocation_;
        return LookUpLocation(name);
    }
    int32_t LookUpLocation(const HashedName& name);
    void ForgetLookedUpName()                        // a null program's location: -1
    {
        lookedUpProgram_ = nullptr;
        lookedUpLocation_ = -1;
    }
    int32_t ResourceIndex(RenderResource* resource);
    void RecordFloat(float value);
    void BeginCommand(int32_t opcode);               // ends draw merging, then records the opcode
    // True when the location is the last one set, under a program, and its
    // cached value of this kind equals values: what the cached comparison
    // would skip, without the table.
    template <int32_t N>
    bool HoldsLastUniform(const Array<float>& side, int32_t location, const float* values) const
    {
        if (program_ == nullptr || location != lastUniformLocation_ || location < 0)
            return false;
        const int32_t cached = uniformCache_.EntryAt(lastUniformEntry_).value;
        return cached >= 0 && (cached + 1) * N <= side.count && UniformFloatsEqual<N>(side.items + cached * N, values);
    }
    bool ChangeUniformMat4(int32_t location, const float* values);
    // Single-value uniform of N floats: cached comparison, then side array.
    template <int32_t N>
    bool SetUniformFloats(int32_t opcode, Array<float>& side, int32_t location, const float* values);
    // The location's entry in the uniform cache, added when absent. Uniforms
    // set again and again are mostly one location: its entry is known without
    // the table until the cache is cleared or loses an entry.
    int32_t UniformEntry(int32_t location, bool& added)
    {
        added = false;
        return location == lastUniformLocation_ ? lastUniformEntry_ : FindUniformEntry(location, added);
    }
    int32_t FindUniformEntry(int32_t location, bool& added);
    void ClearUniformCache();
    void ForgetUniform(int32_t location);
    bool SetUniformFloatArrayOf(int32_t opcode, Array<float>& side, int32_t location, const float* values,
                                int32_t count, int32_t n);

    RenderProgram* program_ = nullptr;
    RenderProgram* lookedUpProgram_ = nullptr;
    const char* lookedUpName_ = nullptr;
    uint32_t lookedUpHash_ = 0;
    int32_t lookedUpLocation_ = -1;
    RenderTexture* textures_[16] = {};
    RenderVertexBuffer* vertexBuffer_ = nullptr;
    RenderIndexBuffer* indexBuffer_ = nullptr;
    Rect scissor_;
    int32_t cullMode_ = kUnknown;
    int32_t blend_[4] = {kUnknown, kUnknown, kUnknown, kUnknown};
    int32_t depthTest_ = kUnknown;
    int32_t depthWrite_ = kUnknown;
    int32_t depthFunc_ = kUnknown;
    float polygonOffset_[2] = {0.0f, 0.0f};
    float lineWidth_ = -1.0f;
    int32_t colorMask_ = kUnknown;

    int32_t lastDraw_ = -1;
    int32_t pendingScissor_ = -1;
    // Begun by a keep-state flush: the stream skipped what the device already
    // held, so a non-keeping flush must not reset the device before replaying it.
    bool streamFollowsKeptState_ = false;

    HashMap<RenderResource*, int32_t, CommandResourceHasher> resources_;
    Array<int32_t> stream_;
    Array<int32_t> ints_;
    Array<float> floats_;
    Array<float> vec2s_;
    Array<float> vec3s_;
    Array<float> vec4s_;
    Array<float> mat2s_;
    Array<float> mat3s_;
    Array<float> mat4s_;
    Array<Rect> scissorStack_;
    HashMap<Rect, int32_t, CommandScissorHasher> scissors_;
    HashMap<int32_t, int32_t> uniformCache_;
    int32_t lastUniformLocation_ = -1;               // with its entry, or -1
    int32_t lastUniformEntry_ = 0;
    int32_t vertexCapacity_ = kImmediateMaxVertices;
    int32_t indexCapacity_ = kImmediateMaxIndices;
    int32_t indexUploadStart_ = 0;
    int32_t indexWriteCount_ = 0;
    int32_t ringUploadStart_ = 0;
    int32_t ringWriteCount_ = 0;
    Array<uint32_t> vertexStorage_;                  // 4-byte units: vertices hold floats
    Array<uint16_t> indexStorage_;
    Array<uint16_t> ringStorage_;                    // allocated on first use
    Array<Ref<RenderVertexBuffer>> vertexBuffers_;
    Array<Ref<RenderIndexBuffer>> indexBuffers_;
    Array<Ref<RenderIndexBuffer>> ringBuffers_;
    int32_t currentVertexBuffer_ = 0;
    int32_t currentIndexBuffer_ = 0;
    int32_t currentRing_ = 0;
    int32_t frameCounter_ = 0;
    Array<Rect> viewportStack_;                      // during the replay only
    RenderResourceListener listener_;
    int32_t flushCount_ = 0;
};

inline void* CommandBufferBase::BeginQuad(int32_t vertexSize)
{
    const int32_t base = vertexWriteCount_;
    const int32_t first = indexWriteCount_;
    // The index storage is empty without a device.
    if (lastDraw_ < 0 || base + 4 > vertexCapacity_ || first + 6 > indexStorage_.count ||
        vertexSize != vertexFormat_.GetStride())
        return BeginPrimitive(Render::kTriangleFan, 4, vertexSize);
    int32_t* draw = stream_.items + lastDraw_;
    if (draw[0] != kCmdDrawIndexed || draw[1] != Render::kTriangles || draw[2] + draw[3] != first)
        return BeginPrimitive(Render::kTriangleFan, 4, vertexSize);
    pendingScissor_ = -1;
    vertexWriteCount_ = base + 4;
    indexWriteCount_ = first + 6;
    draw[3] += 6;
    // (b, b+1, b+2), (b, b+2, b+3) as three words of two indices (the low
    // half first); b + 3 stays below 65536, so no half carries.
    static_assert(std::endian::native == std::endian::little);
    const uint32_t pair = uint32_t(base) * 0x10001u;
    const uint32_t words[3] = {pair + 0x10000u, pair + 2u, pair + 0x30002u};
    uint16_t* indices = indexStorage_.items + first;
    std::memcpy(indices, &words[0], 4);
    std::memcpy(indices + 2, &words[1], 4);
    std::memcpy(indices + 4, &words[2], 4);
    return reinterpret_cast<uint8_t*>(vertexStorage_.items) + base * vertexSize;
}
