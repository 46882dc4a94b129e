/*
 * Answers a render device's calls without drawing: each call is written down as a line of text,
 * and the create calls return fake resources that hold no data. A create method logs its
 * arguments, then passes the new fake to Named, which names and registers it. Text prints a
 * resource by that name, so a line can refer to something created earlier. Calls that take arrays
 * build their line here and append it to calls themselves.
 */
#include "engine/runtime/host/recording/RecordingRenderDevice.h"

#include <cstdio>

// Fake resources: registered like the device's real ones, so their death
// reaches every registry listener.
class RecordingShader : public RenderShader {
public:
    using RenderShader::RenderShader;
    // Called from the most derived destructor, as in the other fakes below, so it runs before any
    // base part is destroyed.
    ~RecordingShader() override { ReleaseLinks(); }
    bool SetSource(const char*, const char*) override { return true; }
    bool Compile() override { return true; }
};

// Each step reports success without looking at its argument, so Link succeeds even with no shader
// attached.
class RecordingProgram : public RenderProgram {
public:
    ~RecordingProgram() override { ReleaseLinks(); }
    bool AttachShader(RenderShader*) override { return true; }
    bool DetachShader(RenderShader*) override { return true; }
    bool Link() override { return true; }
    // The name's length serves as a repeatable location, so two names of equal length share one.
    // Unlike a uniform, an empty name gives 0 here, not -1.
    int32_t GetAttributeLocation(const HashedName& name) const override { return name.length; }
    // The length of the name: "u" is 1, "" is -1 (absent).
    int32_t GetUniformLocation(const HashedName& name) const override { return name.length > 0 ? name.length : -1; }
};

class RecordingVertexBuffer : public RenderVertexBuffer {
public:
    ~RecordingVertexBuffer() override { ReleaseLinks(); }
};

class RecordingIndexBuffer : public RenderIndexBuffer {
public:
    ~RecordingIndexBuffer() override { ReleaseLinks(); }
};

class RecordingTexture : public RenderTexture {
public:
    using RenderTexture::RenderTexture;
    ~RecordingTexture() override { ReleaseLinks(); }
};

// Keeps no attachments: both getters answer null for every index, and the draw buffer mask is
// always 0.
class RecordingFrameBuffer : public RenderFrameBuffer {
public:
    ~RecordingFrameBuffer() override { ReleaseLinks(); }
    RenderTexture* GetTexture(int32_t) const override { return nullptr; }
    RenderBuffer* GetRenderBuffer(int32_t) const override { return nullptr; }
    void MarkComplete() override {}
    int32_t UpdateDrawBufferMask() override { return 0; }
};

// One counter serves all kinds, so numbers do not restart with each prefix: a shader named s4
// followed by a vertex buffer gives vb5. The name is set first, so the registry receives a
// resource that already has it.
template <typename R>
R* RecordingRenderDevice::Named(R* resource, const char* prefix)
{
    std::string name = prefix + std::to_string(created_++);
    resource->SetName(String(name.c_str()));
    registry_->Register(resource);
    return resource;
}

RenderShader* RecordingRenderDevice::CreateShader(int32_t stage)
{
    Log("CreateShader", stage);
    return Named(new RecordingShader(stage), "s");
}

RenderProgram* RecordingRenderDevice::CreateProgram()
{
    Log("CreateProgram");
    return Named(new RecordingProgram(), "p");
}

RenderVertexBuffer* RecordingRenderDevice::CreateVertexBuffer(int32_t count, int32_t usage, const VertexFormat& format)
{
    // Of the format only the stride is logged, so two layouts of the same stride leave equal
    // lines.
    Log("CreateVertexBuffer", count, usage, format.GetStride());
    return Named(new RecordingVertexBuffer(), "vb");
}

RenderIndexBuffer* RecordingRenderDevice::CreateIndexBuffer(int32_t count, int32_t usage, bool indices32)
{
    Log("CreateIndexBuffer", count, usage, indices32);
    return Named(new RecordingIndexBuffer(), "ib");
}

RenderTexture* RecordingRenderDevice::CreateTexture(int32_t kind, int32_t width, int32_t height, int32_t format)
{
    Log("CreateTexture", kind, width, height, format);
    return Named(new RecordingTexture(kind), "t");
}

RenderFrameBuffer* RecordingRenderDevice::CreateFrameBuffer()
{
    Log("CreateFrameBuffer");
    return Named(new RecordingFrameBuffer(), "fb");
}

// Location 2 with the values 5 and 7 gives "SetUniformIntArray(2, 2, [5, 7])". A negative
// location, as GetUniformLocation gives for an empty name, is still logged but answered with
// false.
bool RecordingRenderDevice::SetUniformIntArray(int32_t location, int32_t count, const int32_t* values)
{
    std::string line = "SetUniformIntArray(" + std::to_string(location) + ", " + std::to_string(count) + ", [";
    for (int32_t i = 0; i < count; ++i)
        line += (i ? ", " : "") + std::to_string(values[i]);
    calls.push_back(line + "])");
    return location >= 0;
}

// The n floats are printed whatever count says; a negative count is left out of the line. With the
// name F, location 3 and the values 1 and 0.5, count -1 gives "F(3, [1, 0.5])", while count 2 with
// transpose gives "F(3, 2, [1, 0.5], transposed)".
bool RecordingRenderDevice::LogFloats(const char* name, int32_t location, int32_t count, const float* values,
                                      int32_t n, bool transpose)
{
    std::string line = std::string(name) + "(" + std::to_string(location) + ", ";
    if (count >= 0)
        line += std::to_string(count) + ", ";
    line += "[";
    for (int32_t i = 0; i < n; ++i)
        line += (i ? ", " : "") + Text(values[i]);
    line += "]";
    if (transpose)
        line += ", transposed";
    calls.push_back(line + ")");
    return location >= 0;
}

// Each range is written as first+count: type 4 with firsts 0 and 6 and counts 6 and 3 gives
// "MultiDrawIndexed(4, [0+6, 6+3])".
bool RecordingRenderDevice::MultiDrawIndexed(int32_t type, const int32_t* firsts, const int32_t* counts, int32_t n)
{
    std::string line = "MultiDrawIndexed(" + std::to_string(type) + ", [";
    for (int32_t i = 0; i < n; ++i)
        line += (i ? ", " : "") + std::to_string(firsts[i]) + "+" + std::to_string(counts[i]);
    calls.push_back(line + "])");
    return true;
}

// %g keeps six significant digits and drops trailing zeros, so 1.0f reads "1" and 0.1f reads
// "0.1". Values that differ only beyond the sixth digit give the same text.
std::string RecordingRenderDevice::Text(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(value));
    return text;
}

// A null resource is valid input and reads "null".
std::string RecordingRenderDevice::Text(RenderResource* resource)
{
    return resource ? std::string(resource->GetName().CStr()) : std::string("null");
}
