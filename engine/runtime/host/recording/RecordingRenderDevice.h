/*
 * Most overrides turn their arguments into one text line through the Log template, which picks a
 * Text overload per argument and appends the result to calls. A test drives code that draws
 * through the device, then reads calls or empties it with TakeCalls and compares the lines in
 * order. Repeated calls with the same arguments are logged again, so redundant state changes stay
 * visible. Some overrides, such as the vertex attribute setters and the texture uploads, answer
 * without logging, so their absence from the log proves nothing.
 */
#pragma once
// RecordingRenderDevice: a RenderDevice without GL that logs every call as a
// line like "SetProgram(p1)" or "DrawIndexed(4, 0, 6)". Resources it creates
// are registered with its registry and named in creation order ("p0", "t1",
// "vb2", ...); null is logged as "null", floats with %g.
#include <string>
#include <vector>

#include "app/render/RenderDevice.h"

// Besides the log, the state declared here is the two rectangles and the creation counter.
// Bindings are not tracked, which is why the getters for the current program, texture and frame
// buffer answer null whatever was set before.
class RecordingRenderDevice : public RenderDevice {
public:
    RecordingRenderDevice() = default;
    ~RecordingRenderDevice() override = default;

    std::vector<std::string> calls;
    // Starts at 640 x 480, so code that reads the viewport before setting one gets a non-empty
    // area.
    Rect viewport{0, 0, 640, 480};
    Rect scissor;

    // Hands over the lines logged so far and leaves calls empty, so a test can take the setup's
    // lines first and then see just those of the step it checks. It leaves the rectangles and
    // created_ alone, so resource numbers go on counting across takes.
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }

    bool SetViewport(const Rect& r) override { Log("SetViewport", r.x, r.y, r.w, r.h); viewport = r; return true; }
    // Copies the stored rectangle into the caller's object and returns that same object, so the
    // result lives as long as out does. The query itself adds a line, unlike GetScissor.
    Rect& GetViewport(Rect& out) override { Log("GetViewport"); return out = viewport; }
    bool Clear(int32_t flags) override { Log("Clear", flags); return true; }
    // Reads four bytes, so c must point to at least that many. Each byte promotes to int and takes
    // the int32_t overload of Text, which logs 255 as "255" and not as a character.
    bool SetClearColor(const uint8_t* c) override { Log("SetClearColor", c[0], c[1], c[2], c[3]); return true; }
    bool SetClearDepth(float depth) override { Log("SetClearDepth", depth); return true; }
    bool SetClearStencil(int32_t value) override { Log("SetClearStencil", value); return true; }

    RenderShader* CreateShader(int32_t stage) override;
    RenderProgram* CreateProgram() override;
    RenderVertexBuffer* CreateVertexBuffer(int32_t count, int32_t usage, const VertexFormat& format) override;
    RenderIndexBuffer* CreateIndexBuffer(int32_t count, int32_t usage, bool indices32) override;
    RenderTexture* CreateTexture(int32_t kind, int32_t width, int32_t height, int32_t format) override;
    RenderFrameBuffer* CreateFrameBuffer() override;
    // Logs without its arguments and creates nothing, so callers must cope with a null render
    // buffer here.
    RenderBuffer* CreateRenderBuffer(int32_t, int32_t, int32_t) override { Log("CreateRenderBuffer"); return nullptr; }

    RenderFrameBuffer* GetFrameBuffer() override { return nullptr; }
    void SetDrawBuffers(int32_t mask) override { Log("SetDrawBuffers", mask); }
    bool BindFrameBuffer(RenderFrameBuffer* f) override { Log("BindFrameBuffer", f); return true; }
    bool BindRenderBuffer(RenderBuffer*) override { Log("BindRenderBuffer"); return true; }
    bool AttachTexture(int32_t point, RenderTexture* t, int32_t level, int32_t face) override
    {
        Log("AttachTexture", point, t, level, face);
        return true;
    }
    bool AttachRenderBuffer(RenderBuffer*) override { Log("AttachRenderBuffer"); return true; }
    bool DetachAttachment(int32_t point) override { Log("DetachAttachment", point); return true; }
    bool CheckFrameBufferStatus() override { return true; }
    // Returns false and leaves the bitmap as it was, since there are no pixels to read; code under
    // test takes its failure path.
    bool ReadPixels(int32_t, int32_t, int32_t, int32_t, Bitmap&) override { Log("ReadPixels"); return false; }

    bool SetProgram(RenderProgram* p) override { Log("SetProgram", p); return true; }
    // Null even after SetProgram. Code that saves the current program and restores it later would
    // therefore log "SetProgram(null)" at the restore.
    RenderProgram* GetProgram() override { return nullptr; }
    bool SetVertexBuffer(RenderVertexBuffer* b) override { Log("SetVertexBuffer", b); return true; }
    bool SetIndexBuffer(RenderIndexBuffer* b) override { Log("SetIndexBuffer", b); return true; }
    bool SetActiveTextureUnit(int32_t unit) override { Log("SetActiveTextureUnit", unit); return true; }
    bool BindTexture(int32_t kind, int32_t unit, RenderTexture* t) override
    {
        Log("BindTexture", kind, unit, t); return true;
    }
    bool UnbindTexture(int32_t unit) override { Log("UnbindTexture", unit); return true; }
    int32_t GetActiveTextureUnit() override { return 0; }
    RenderTexture* GetTexture(int32_t) override { return nullptr; }
    // The cast is needed: a uint32_t converts equally well to several Text overloads, so the call
    // would be ambiguous. Widening also keeps the value unsigned, so a mask with all 32 bits set
    // logs as 4294967295 and not as -1.
    bool UnbindTextures(uint32_t mask) override { Log("UnbindTextures", int64_t(mask)); return true; }

    // Logs the range but neither the data nor its pointer. An address could differ between runs
    // and make the expected lines unstable.
    bool SetVertexBufferData(const void*, int32_t first, int32_t count) override
    {
        Log("SetVertexBufferData", first, count);
        return true;
    }
    bool SetIndexBufferData(const void*, int32_t first, int32_t count) override
    {
        Log("SetIndexBufferData", first, count);
        return true;
    }
    bool DiscardVertexBufferData() override { Log("DiscardVertexBufferData"); return true; }
    bool DiscardIndexBufferData() override { Log("DiscardIndexBufferData"); return true; }
    bool ResizeVertexBuffer(int32_t count) override { Log("ResizeVertexBuffer", count); return true; }
    bool ResizeIndexBuffer(int32_t count) override { Log("ResizeIndexBuffer", count); return true; }
    // Succeeds silently, as does EnableVertexAttribute, so a test can't check the vertex layout
    // through the log.
    bool SetVertexAttribute(int32_t, int32_t, int32_t, int32_t, int32_t) override { return true; }
    bool EnableVertexAttribute(int32_t, bool) override { return true; }

    bool GenerateMipmaps() override { Log("GenerateMipmaps"); return true; }
    bool SetTextureFilter(bool linear, int32_t minFilter) override
    {
        Log("SetTextureFilter", linear, minFilter); return true;
    }
    bool SetTextureAnisotropy(float a) override { Log("SetTextureAnisotropy", a); return true; }
    bool SetTextureWrap(bool s, bool t) override { Log("SetTextureWrap", s, t); return true; }
    bool SetTextureSubData(int32_t, const Rect&, const void*, int32_t) override { return true; }
    bool SetTextureData(int32_t, const Bitmap&, int32_t) override { return true; }
    bool SetTextureSubData(int32_t, const Rect&, const void*, int32_t, int32_t) override { return true; }
    bool SetCompressedTextureData(int32_t, int32_t, const void*, int32_t) override { return true; }
    bool CopyTextureData(int32_t, const Rect&, int32_t) override { return true; }
    bool CopyToTexture(int32_t level, int32_t face) override { Log("CopyToTexture", level, face); return true; }

    // The fifth argument is the number of floats to read, 16 per matrix: with n = 2, v must hold
    // 32 floats. The other array forms scale in the same way, with 9 for a tightly packed 3 x 3
    // matrix and 3 for a Vec3.
    bool SetUniformMat4Array(int32_t l, int32_t n, const float* v, bool t) override
    {
        return LogFloats("SetUniformMat4Array", l, n, v, 16 * n, t);
    }
    bool SetUniformMat3Array(int32_t l, int32_t n, const float* v, bool t) override
    {
        return LogFloats("SetUniformMat3Array", l, n, v, 9 * n, t);
    }
    bool SetUniformMat2Array(int32_t l, int32_t n, const float* v, bool t) override
    {
        return LogFloats("SetUniformMat2Array", l, n, v, 4 * n, t);
    }
    bool SetUniformVec4Array(int32_t l, int32_t n, const float* v) override
    {
        return LogFloats("SetUniformVec4Array", l, n, v, 4 * n);
    }
    bool SetUniformVec3Array(int32_t l, int32_t n, const float* v) override
    {
        return LogFloats("SetUniformVec3Array", l, n, v, 3 * n);
    }
    bool SetUniformVec2Array(int32_t l, int32_t n, const float* v) override
    {
        return LogFloats("SetUniformVec2Array", l, n, v, 2 * n);
    }
    bool SetUniformFloatArray(int32_t l, int32_t n, const float* v) override
    {
        return LogFloats("SetUniformFloatArray", l, n, v, n);
    }
    bool SetUniformIntArray(int32_t l, int32_t n, const int32_t* v) override;
    // The single-value forms share LogFloats with the array forms but pass -1 where those pass
    // their element count, so the float count is the fixed size of one value.
    bool SetUniformMat4(int32_t l, const float* v, bool t) override
    {
        return LogFloats("SetUniformMat4", l, -1, v, 16, t);
    }
    bool SetUniformMat3(int32_t l, const float* v, bool t) override
    {
        return LogFloats("SetUniformMat3", l, -1, v, 9, t);
    }
    bool SetUniformMat2(int32_t l, const float* v, bool t) override
    {
        return LogFloats("SetUniformMat2", l, -1, v, 4, t);
    }
    bool SetUniformVec4(int32_t l, const float* v) override { return LogFloats("SetUniformVec4", l, -1, v, 4); }
    bool SetUniformVec3(int32_t l, const float* v) override { return LogFloats("SetUniformVec3", l, -1, v, 3); }
    bool SetUniformVec2(int32_t l, const float* v) override { return LogFloats("SetUniformVec2", l, -1, v, 2); }
    // The line is logged even for a negative location, but the result is then false:
    // SetUniformFloat(-1, 2) leaves "SetUniformFloat(-1, 2)" in the log and returns false.
    bool SetUniformFloat(int32_t l, float v) override { Log("SetUniformFloat", l, v); return l >= 0; }
    bool SetUniformInt(int32_t l, int32_t v) override { Log("SetUniformInt", l, v); return l >= 0; }

    bool DrawArrays(int32_t type, int32_t first, int32_t count) override
    {
        Log("DrawArrays", type, first, count); return true;
    }
    bool DrawIndexed(int32_t type, int32_t first, int32_t count) override
    {
        Log("DrawIndexed", type, first, count); return true;
    }
    bool DrawIndexedInstanced(int32_t type, int32_t first, int32_t count, int32_t instances) override
    {
        Log("DrawIndexedInstanced", type, first, count, instances);
        return true;
    }
    bool MultiDrawIndexed(int32_t type, const int32_t* firsts, const int32_t* counts, int32_t n) override;

    void SetBlend(int32_t a, int32_t b, int32_t c, int32_t d) override { Log("SetBlend", a, b, c, d); }
    // Shares its logged name with the four-argument overload; the number of arguments in the line
    // tells them apart.
    void SetBlend(int32_t a, int32_t b) override { Log("SetBlend", a, b); }
    void SetBlendMode(int32_t preset) override { Log("SetBlendMode", preset); }
    void SetLineWidth(float width) override { Log("SetLineWidth", width); }
    void SetDepthTest(bool enable) override { Log("SetDepthTest", enable); }
    void SetDepthWrite(bool enable) override { Log("SetDepthWrite", enable); }
    void SetDepthFunc(int32_t function) override { Log("SetDepthFunc", function); }
    void SetDepthRange(float n, float f) override { Log("SetDepthRange", n, f); }
    void SetColorMask(int32_t mask) override { Log("SetColorMask", mask); }
    void SetStencilMask(uint32_t mask) override { Log("SetStencilMask", int64_t(mask)); }
    void SetCullMode(int32_t mode) override { Log("SetCullMode", mode); }
    void SetPolygonOffset(float factor, float units) override { Log("SetPolygonOffset", factor, units); }
    // Stores the rectangle as well as logging it, so that GetScissor can return the last one set.
    void SetScissor(const Rect& r) override { Log("SetScissor", r.x, r.y, r.w, r.h); scissor = r; }
    Rect& GetScissor(Rect& out) override { return out = scissor; }

    void Flush(bool wait) override { Log("Flush", wait); }
    void ResetStats() override {}
    // Overwrites out with a default-constructed RenderStats; draws logged here are not counted.
    RenderStats& GetStats(RenderStats& out) override { return out = RenderStats(); }
    void ResetState() override { Log("ResetState"); }
    // Nothing to do, because the device remembers no bound resource that could be left dangling.
    void ForgetResource(RenderResource*) override {}

    bool GetVSync() override { return false; }
    bool SetVSync(bool) override { return false; }
    bool IsMultisampleSupported() override { return false; }
    bool GetMultisample() override { return false; }
    bool SetMultisample(bool) override { return false; }
    // Returns a reference, so it must name an object that outlives the call; a temporary matrix
    // would dangle.
    const Geom::Mat4& GetBasisMatrix() override { return Geom::Mat4::Identity; }
    RenderFrameBuffer* CreateMainFrameBuffer(int32_t, int32_t, bool) override { return nullptr; }
    bool IsMainFrameBufferSize(int32_t, int32_t) override { return false; }
    RenderTexture* GetDefaultTexture(int32_t, int32_t) override { return nullptr; }
    String GetString(int32_t) override { return String(); }

private:
    // Each argument must have a matching Text overload. Resource pointers convert to
    // RenderResource* in preference to bool, but a pointer to a type not derived from it would
    // compile too and be logged as "true".
    template <typename... A>
    void Log(const char* name, A... args)
    {
        std::string line = name;
        line += '(';
        // Empty for the first argument and ", " from then on: arguments 4, 0, 6 give "4", then ",
        // 0", then ", 6". Without arguments the fold expands to nothing and the variable goes
        // unread, hence the attribute; Log("ResetState") yields "ResetState()".
        [[maybe_unused]] const char* separator = "";
        ((line += separator, line += Text(args), separator = ", "), ...);
        line += ')';
        calls.push_back(line);
    }
    bool LogFloats(const char* name, int32_t location, int32_t count, const float* values, int32_t n,
                   bool transpose = false);
    static std::string Text(int32_t value) { return std::to_string(value); }
    static std::string Text(int64_t value) { return std::to_string(value); }
    static std::string Text(bool value) { return value ? "true" : "false"; }
    static std::string Text(float value);
    static std::string Text(RenderResource* resource);
    template <typename R>
    R* Named(R* resource, const char* prefix);

    // One counter for all kinds of resource, so a number belongs to a single resource and shows
    // its place in the overall creation order, not among its own kind.
    int32_t created_ = 0;
};
