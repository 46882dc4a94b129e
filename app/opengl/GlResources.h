#pragma once
// The OpenGL classes behind the seven resource kinds (render/RenderResourceKinds.h).
// Each keeps its GL name (0 once released) and deletes it in its destructor,
// after ReleaseLinks for shaders, programs, buffers and textures (listeners
// see a complete resource), before it for render and frame buffers.
#include <cstdint>

#include "app/opengl/GlTypes.h"
#include "app/render/RenderResourceKinds.h"
#include "app/render/VertexFormat.h"
#include "core/containers/HashMap.h"
#include "core/text/String.h"

class GlShader final : public RenderShader {
public:
    explicit GlShader(int32_t stage) : RenderShader(stage) {}
    ~GlShader() override;

    bool Create();                                    // glCreateShader; false without a name
    bool SetSource(const char* text, const char* textEnd) override;
    bool Compile() override;                          // logs "shader compile error: %s"
    GLuint GetGlName() const { return name_; }

private:
    void ReleasePlatformObject() override;

    GLuint name_ = 0;
};

class GlProgram final : public RenderProgram {
public:
    GlProgram() = default;
    ~GlProgram() override;

    bool Create();                                    // glCreateProgram; false without a name
    bool AttachShader(RenderShader* shader) override;   // replaces the shader of the same stage
    bool DetachShader(RenderShader* shader) override;
    // Binds the fragment outputs on 3.2, links, and maps the active
    // attributes and uniforms (names cut at "[") to their locations.
    bool Link() override;
    int32_t GetAttributeLocation(const HashedName& name) const override;
    int32_t GetUniformLocation(const HashedName& name) const override;
    bool RemoveDependent(RenderResource* child) override;  // detaches it first when it is a slot's shader

    GLuint GetGlName() const { return name_; }
    RenderShader* GetShader(int32_t stage) const { return shaders_[stage == RenderShader::kVertex ? 0 : 1]; }
    const HashMap<String, int32_t>& Attributes() const { return attributes_; }

private:
    void ReleasePlatformObject() override;
    void DetachAllShaders();
    void MapActiveAttributes();
    void MapActiveUniforms();
    template <typename GetActive, typename Use>
    void ForEachActiveName(GLenum countQuery, GetActive getActive, Use use) const;

    GLuint name_ = 0;
    RenderShader* shaders_[2] = {};                   // vertex, fragment; not counted
    HashMap<String, int32_t> attributes_;
    HashMap<String, int32_t> uniforms_;
};

// A vertex or index buffer: the GL buffer with its element count and size.
struct GlBufferStorage {
    GLuint name = 0;
    int32_t count = 0;                                // elements
    int32_t elementSize = 0;                          // bytes: the stride or the index size
    GLenum usage = 0;
    bool allocated = false;                           // glBufferData has given it storage

    uint64_t ByteSize() const { return uint64_t(count) * uint64_t(elementSize); }
    bool Generate(int32_t elementCount, int32_t bytesPerElement, int32_t usageIndex);
    void Delete();
};

class GlVertexBuffer final : public RenderVertexBuffer {
public:
    explicit GlVertexBuffer(const VertexFormat& format) : format_(format) {}
    ~GlVertexBuffer() override;

    GlBufferStorage& Storage() { return storage_; }
    VertexFormat& Format() { return format_; }        // the bound program's unknown names are added to it
    int32_t GetStride() const { return storage_.elementSize; }

private:
    void ReleasePlatformObject() override { storage_.Delete(); }

    GlBufferStorage storage_;
    VertexFormat format_;
};

class GlIndexBuffer final : public RenderIndexBuffer {
public:
    GlIndexBuffer() = default;
    ~GlIndexBuffer() override;

    GlBufferStorage& Storage() { return storage_; }
    GLenum GetIndexType() const { return storage_.elementSize == 2 ? Gl::kUnsignedShort : Gl::kUnsignedInt; }

private:
    void ReleasePlatformObject() override { storage_.Delete(); }

    GlBufferStorage storage_;
};

class GlTexture final : public RenderTexture {
public:
    static constexpr int32_t kLevelMaskCount = 7;     // the 2D image, then cube faces 0..5

    GlTexture(int32_t kind, int32_t width, int32_t height, int32_t format);
    ~GlTexture() override;

    bool Create();                                    // glGenTextures; false without a name
    int32_t GetWidth() const override { return width_; }
    int32_t GetHeight() const override { return height_; }
    int32_t GetFormat() const override { return format_; }
    String Describe() const override;                 // "%d x %d %s %s": size, kind and format names

    GLuint GetGlName() const { return name_; }
    GLenum GetInternalFormat() const { return internalFormat_; }
    GLenum GetTarget() const;                         // of its kind
    // Level L is (width >> L) x (height >> L), a single 0 side raised to 1;
    // false when both are 0 (no such level).
    bool GetLevelSize(int32_t level, int32_t& w, int32_t& h) const;
    bool IsLevelAllocated(int32_t level, int32_t face) const;
    void MarkLevelAllocated(int32_t level, int32_t face);

private:
    void ReleasePlatformObject() override;
    static int32_t LevelMaskIndex(int32_t face) { return face >= 0 && face < 6 ? face + 1 : 0; }

    GLuint name_ = 0;
    int32_t width_;
    int32_t height_;
    GLenum internalFormat_;
    int32_t format_;
    uint32_t levelMasks_[kLevelMaskCount] = {};       // bit n: level n has storage
};

class GlRenderBuffer final : public RenderBuffer {
public:
    explicit GlRenderBuffer(int32_t format) : format_(format) {}
    ~GlRenderBuffer() override;

    bool Create();                                    // glGenRenderbuffers; false without a name
    GLuint GetGlName() const { return name_; }
    int32_t GetFormat() const { return format_; }
    // The attachment point it binds to: its format, or depth and stencil
    // together for the packed format (kPackedDepthStencil).
    int32_t GetAttachmentPoint() const { return format_ == kPackedDepthStencil ? Render::kAttachDepth : format_; }
    GLenum GetStorageFormat() const;
    int32_t GetBitsPerPixel() const;

    // The main target's fallback where separate depth and stencil buffers do
    // not make a complete frame buffer.
    static constexpr int32_t kPackedDepthStencil = 6;

private:
    void ReleasePlatformObject() override;

    GLuint name_ = 0;
    int32_t format_;
};

class GlFrameBuffer final : public RenderFrameBuffer {
public:
    enum AttachmentKind : uint8_t { kEmpty, kTextureAttachment, kRenderBufferAttachment };
    struct Attachment {
        // Not counted: a texture or render buffer that dies attached is
        // detached by its device (RenderDeviceGLES20::ForgetAttachments).
        RenderResource* object = nullptr;
        uint8_t kind = kEmpty;
        int8_t face = -1;
    };

    GlFrameBuffer() = default;
    ~GlFrameBuffer() override;

    bool Create();                                    // glGenFramebuffers
    RenderTexture* GetTexture(int32_t attachment) const override;
    RenderBuffer* GetRenderBuffer(int32_t attachment) const override;
    void MarkComplete() override { complete_ = true; }
    int32_t UpdateDrawBufferMask() override;

    GLuint GetGlName() const { return name_; }
    Attachment& AttachmentAt(int32_t point) { return attachments_[point]; }
    int32_t GetDrawBufferMask() const { return drawBufferMask_; }
    bool IsComplete() const { return complete_; }

private:
    void ReleasePlatformObject() override;

    Attachment attachments_[Render::kAttachmentCount];
    GLuint name_ = 0;
    int32_t drawBufferMask_ = 0;
    bool complete_ = false;
};

// GL attachment of point n: colour 0..3, depth, stencil.
GLenum GlAttachmentOf(int32_t point);
// GL_TEXTURE_CUBE_MAP_POSITIVE_X + face for faces 0..5, else GL_TEXTURE_2D.
GLenum GlTextureTargetOfFace(int32_t face);
