/*
 * Keeps the state shared by command recording: a stream of 32-bit words, the value arrays and
 * resource table beside it, and the current program, textures, buffers and render state. Resources
 * enter the stream as table indices, not pointers. A listener on the device's resource manager
 * clears pointers to a resource it reports, so it has to move along whenever the device changes.
 * Resetting empties the recording and, on request, keeps the current state.
 */
#include "app/render/CommandBufferBase.h"

#include <cstring>

CommandBufferBase::CommandBufferBase()
{
    listener_.BindMethod(this, &CommandBufferBase::ForgetResource);
}

CommandBufferBase::~CommandBufferBase()
{
    if (device_ && device_->GetResourceManager())
        device_->GetResourceManager()->RemoveListener(listener_);
}

void CommandBufferBase::SetDevice(RenderDevice* device, bool noOwnVertexBuffers)
{
    // Stored before the early return, so a call with the same device can still change it.
    noOwnVertexBuffers_ = noOwnVertexBuffers;
    if (device == device_)
        return;
    // The flush and the release of immediate storage both run while device_ is still the old
    // device; the restart below sees the new one.
    if (device_) {
        Flush(true);
        if (device_->GetResourceManager())
            device_->GetResourceManager()->RemoveListener(listener_);
    }
    ReleaseImmediateStorage();
    device_ = device;
    if (device_ && device_->GetResourceManager())
        device_->GetResourceManager()->AddListener(listener_);
    RestartImmediateStorage();
    streamFollowsKeptState_ = false;
}

int32_t CommandBufferBase::TakeFlushCount()
{
    // Reading restarts the count: after 3 flushes the first call returns 3 and the next 0.
    const int32_t count = flushCount_;
    flushCount_ = 0;
    return count;
}

int32_t CommandBufferBase::LookUpLocation(const HashedName& name)
{
    if (!program_)
        return -1;
    const int32_t location = program_->GetUniformLocation(name);
    // Only a literal's hash is known before a look-up: run-time text at the
    // same address may hold another name next time.
    if (name.hash != 0) {
        lookedUpProgram_ = program_;
        lookedUpName_ = name.text;
        lookedUpHash_ = name.hash;
        lookedUpLocation_ = location;
    }
    return location;
}

int32_t CommandBufferBase::ResourceIndex(RenderResource* resource)
{
    auto entry = resources_.FindOrAdd(resource);
    // A resource already in the table keeps its entry, so repeated use yields the same index.
    entry.Value() = entry.Index();
    return entry.Index();
}

void CommandBufferBase::RecordFloat(float value)
{
    // Copies the bits without converting: 1.0f is stored as 0x3F800000, not as 1.
    int32_t word;
    static_assert(sizeof(word) == sizeof(value));
    std::memcpy(&word, &value, sizeof(word));
    stream_.Add(word);
}

void CommandBufferBase::BeginCommand(int32_t opcode)
{
    lastDraw_ = -1;
    stream_.Add(opcode);
}

void CommandBufferBase::ForgetResource(RenderResource* resource)
{
    if (program_ == resource)
        program_ = nullptr;
    // Otherwise a new program at the same address could be given the old one's cached location.
    if (lookedUpProgram_ == resource)
        ForgetLookedUpName();
    for (RenderTexture*& texture : textures_) {
        if (texture == resource)
            texture = nullptr;
    }
    if (vertexBuffer_ == resource)
        vertexBuffer_ = nullptr;
    if (indexBuffer_ == resource)
        indexBuffer_ = nullptr;
    // The entry stays (later indices keep their meaning) but names nothing;
    // a new resource at the same address gets an entry of its own, and a
    // lookup of null that meets this entry wants null anyway.
    if (int32_t index = resources_.FindIndex(resource); index >= 0)
        resources_.EntryAt(index).key = nullptr;
}

void CommandBufferBase::ResetStream(bool keepState)
{
    // The write counts are not rewound: with vertexWriteCount_ at 300, the next upload starts at
    // 300.
    vertexUploadStart_ = vertexWriteCount_;
    indexUploadStart_ = indexWriteCount_;
    ringUploadStart_ = ringWriteCount_;
    lastDraw_ = -1;
    pendingScissor_ = -1;
    stream_.Clear();
    ints_.Clear();
    floats_.Clear();
    vec2s_.Clear();
    vec3s_.Clear();
    vec4s_.Clear();
    mat2s_.Clear();
    mat3s_.Clear();
    mat4s_.Clear();
    resources_.Clear();
    scissors_.Clear();
    ClearUniformCache();
    ForgetLookedUpName();
    // Kept pointers outlive the emptied resource table, so they need new indices before the next
    // stream can refer to them.
    if (keepState)
        return;
    program_ = nullptr;
    for (RenderTexture*& texture : textures_)
        texture = nullptr;
    vertexBuffer_ = nullptr;
    indexBuffer_ = nullptr;
    // kUnknown claims no particular setting, unlike a default, which might not match what the
    // device has.
    cullMode_ = kUnknown;
    for (int32_t& factor : blend_)
        factor = kUnknown;
    depthTest_ = kUnknown;
    depthWrite_ = kUnknown;
    depthFunc_ = kUnknown;
    colorMask_ = kUnknown;
    polygonOffset_[0] = 0.0f;
    polygonOffset_[1] = 0.0f;
    scissor_ = Rect();
}
