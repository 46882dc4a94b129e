#pragma once
// The seven kinds of render resource, abstract; RenderDeviceGLES20 derives
// one class from each (app/opengl/GlResources.h). Kind names are the texts
// of the memory report.
//
//   RenderShader       "shader" ("vertex shader" / "fragment shader" once
//                      created); keeps the programs it is attached to
//   RenderProgram      "program"
//   RenderVertexBuffer "vertex buffer"
//   RenderIndexBuffer  "index buffer"
//   RenderTexture      "texture", of a texture kind
//   RenderBuffer       "render buffer"
//   RenderFrameBuffer  "frame buffer"
#include <cstdint>

#include "app/render/RenderResource.h"
#include "app/render/RenderTypes.h"
#include "core/containers/Array.h"
#include "core/text/HashedName.h"

class RenderDevice;
class RenderProgram;
class RenderTexture;
class RenderBuffer;

class RenderShader : public RenderResource {
public:
    enum Stage : int32_t { kVertex, kFragment };

    explicit RenderShader(int32_t stage) : RenderResource("shader"), stage_(stage) {}

    // textEnd null: up to the terminating zero.
    virtual bool SetSource(const char* text, const char* textEnd) = 0;
    virtual bool Compile() = 0;

    int32_t GetStage() const { return stage_; }
    // The programs it is attached to: each listed once; removal moves the
    // last entry into the hole.
    void AddProgram(RenderProgram* program);
    bool RemoveProgram(RenderProgram* program);      // false when not listed
    const Array<RenderProgram*>& Programs() const { return programs_; }

protected:
    // Asks every listed program to detach this shader; one that refuses stays listed.
    void DetachFromPrograms();

private:
    int32_t stage_;
    Array<RenderProgram*> programs_;
};

class RenderProgram : public RenderResource {
public:
    RenderProgram() : RenderResource("program") {}

    virtual bool AttachShader(RenderShader* shader) = 0;
    virtual bool DetachShader(RenderShader* shader) = 0;
    virtual bool Link() = 0;
    virtual int32_t GetAttributeLocation(const HashedName& name) const = 0;  // -1 when absent
    virtual int32_t GetUniformLocation(const HashedName& name) const = 0;    // -1 when absent

    // Building from GLSL text, on a program the same device created
    // (RenderProgramBuilding.cpp). On success both shaders are owned by the
    // program (vertex first); on failure every shader made is destroyed and
    // the caller destroys the program. Texts end at their terminating zero.
    bool CompileAndLink(RenderDevice& device, const char* vertexText, const char* fragmentText);
    bool LoadFromFiles(RenderDevice& device, const String& vertexPath, const String& fragmentPath);
    // One text in sections: see CombinedShaderSource.h.
    bool LoadCombinedSource(RenderDevice& device, const char* text, const char* textEnd);
    bool LoadCombinedFile(RenderDevice& device, const String& path);
};

class RenderVertexBuffer : public RenderResource {
public:
    RenderVertexBuffer() : RenderResource("vertex buffer") {}
};

class RenderIndexBuffer : public RenderResource {
public:
    RenderIndexBuffer() : RenderResource("index buffer") {}
};

class RenderTexture : public RenderResource {
public:
    explicit RenderTexture(int32_t kind) : RenderResource("texture"), kind_(kind) {}

    virtual int32_t GetWidth() const { return 0; }
    virtual int32_t GetHeight() const { return 0; }
    virtual int32_t GetFormat() const { return 0; }
    int32_t GetKind() const { return kind_; }

private:
    int32_t kind_;
};

class RenderBuffer : public RenderResource {
public:
    RenderBuffer() : RenderResource("render buffer") {}
};

class RenderFrameBuffer : public RenderResource {
public:
    RenderFrameBuffer() : RenderResource("frame buffer") {}

    virtual RenderTexture* GetTexture(int32_t attachment) const = 0;     // null unless a texture is there
    virtual RenderBuffer* GetRenderBuffer(int32_t attachment) const = 0; // null unless a render buffer is there
    virtual void MarkComplete() = 0;
    virtual int32_t UpdateDrawBufferMask() = 0;      // bit n: colour attachment n is occupied
};
