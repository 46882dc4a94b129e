// RenderDeviceGLES20: program, buffer and texture-unit bindings, attribute
// matching and forgetting a dying resource.
#include "app/opengl/GlEntryPoints.h"
#include "app/opengl/RenderDeviceGLES20.h"
#include "core/system/Log.h"

namespace {

// Attribute types 0..3 and 5..8: byte, unsigned byte, short, unsigned short;
// 4 and anything else float. Above 4 normalised.
GLenum GlAttributeType(int32_t type)
{
    static constexpr GLenum kTypes[4] = {Gl::kByte, Gl::kUnsignedByte, Gl::kShort, Gl::kUnsignedShort};
    // The bounds test keeps the lookup inside the four-entry table, so a negative type falls
    // through to float.
    if (type >= 0 && type < 4)
        return kTypes[type];
    // The normalised types reuse the same table shifted by five: type 6 reads entry 1, unsigned
    // byte, and SetVertexAttribute passes the normalise flag separately.
    if (type >= 5 && type <= 8)
        return kTypes[type - 5];
    return Gl::kFloat;
}

GLenum GlTextureTargetOfKind(int32_t kind)
{
    return kind == Render::kTextureCube ? Gl::kTextureCubeMap : Gl::kTexture2D;
}

}  // namespace

// The same pointer returns early without a GL call, so the cached pointer must match what GL has
// in use. Null selects program 0.
bool RenderDeviceGLES20::SetProgram(RenderProgram* program)
{
    if (program == program_)
        return true;
    program_ = static_cast<GlProgram*>(program);
    // Attribute locations belong to the program, so the next draw has to match them again in
    // BindAttributes.
    attributesValid_ = false;
    gl.glUseProgram(program_ ? program_->GetGlName() : 0);
    return true;
}

bool RenderDeviceGLES20::SetVertexBuffer(RenderVertexBuffer* buffer)
{
    if (buffer == vertexBuffer_)
        return true;
    vertexBuffer_ = static_cast<GlVertexBuffer*>(buffer);
    // Attribute pointers name the buffer they were set with; without this a draw would go on
    // reading the previous buffer.
    attributesValid_ = false;
    gl.glBindBuffer(Gl::kArrayBuffer, vertexBuffer_ ? vertexBuffer_->Storage().name : 0);
    return true;
}

// Unlike SetVertexBuffer this leaves attributesValid_ alone, because attribute matching doesn't
// involve the indices.
bool RenderDeviceGLES20::SetIndexBuffer(RenderIndexBuffer* buffer)
{
    if (buffer == indexBuffer_)
        return true;
    indexBuffer_ = static_cast<GlIndexBuffer*>(buffer);
    gl.glBindBuffer(Gl::kElementArrayBuffer, indexBuffer_ ? indexBuffer_->Storage().name : 0);
    return true;
}

bool RenderDeviceGLES20::SetActiveTextureUnit(int32_t unit)
{
    if (unit == activeUnit_)
        return true;
    if (unit < 0 || unit >= Render::kTextureUnitCount)
        return false;
    activeUnit_ = unit;
    gl.glActiveTexture(Gl::kTexture0 + GLenum(unit));
    return true;
}

// The cache compares only the texture pointer. When the texture is already on the unit, the active
// unit stays as it was, so a caller that needs this unit active must select it itself.
bool RenderDeviceGLES20::BindTexture(int32_t kind, int32_t unit, RenderTexture* texture)
{
    if (unit < 0 || unit >= Render::kTextureUnitCount)
        return false;
    if (textures_[unit] == texture)
        return true;
    // glBindTexture acts on the active unit, so the unit has to be selected first.
    SetActiveTextureUnit(unit);
    textures_[unit] = texture;
    // The mask has a bit set exactly where the slot written here is non-null: a texture on unit 2
    // sets bit value 4.
    if (texture)
        textureUnitMask_ |= 1u << unit;
    else
        textureUnitMask_ &= ~(1u << unit);
    gl.glBindTexture(GlTextureTargetOfKind(kind), texture ? static_cast<GlTexture*>(texture)->GetGlName() : 0);
    return true;
}

bool RenderDeviceGLES20::UnbindTexture(int32_t unit)
{
    if (unit < 0 || unit >= Render::kTextureUnitCount)
        return false;
    if (!textures_[unit])
        return true;
    // The kind is read from the bound texture so that the right target is cleared, which means the
    // texture object must still be alive here.
    return BindTexture(textures_[unit]->GetKind(), unit, nullptr);
}

RenderTexture* RenderDeviceGLES20::GetTexture(int32_t unit)
{
    return unit >= 0 && unit < Render::kTextureUnitCount ? textures_[unit] : nullptr;
}

bool RenderDeviceGLES20::UnbindTextures(uint32_t unitMask)
{
    // Only units 0 to 3 are looked at.
    const uint32_t selected = unitMask & textureUnitMask_ & 0xF;
    // The selection was taken before the loop, since each unbind changes textureUnitMask_. Asking
    // for mask 10 while only unit 1 is bound leaves 2, so only unit 1 is touched.
    for (int32_t unit = 0; unit < 4; ++unit) {
        if ((selected >> unit & 1) && !UnbindTexture(unit))
            return false;
    }
    return true;
}

GlTexture* RenderDeviceGLES20::ActiveTexture() const
{
    return static_cast<GlTexture*>(textures_[activeUnit_]);
}

// Clears each cached pointer to the resource. A stale one would dangle, and a later object at the
// same address would compare equal and never be bound. The resource must still be alive, as
// unbinding a texture asks for its kind.
void RenderDeviceGLES20::ForgetResource(RenderResource* resource)
{
    if (resource == frameBuffer_)
        BindFrameBuffer(nullptr);
    if (resource == renderBuffer_)
        renderBuffer_ = nullptr;
    if (resource == vertexBuffer_)
        SetVertexBuffer(nullptr);
    if (resource == indexBuffer_)
        SetIndexBuffer(nullptr);
    if (resource == program_)
        SetProgram(nullptr);
    // One texture can sit on several units, so the loop doesn't stop at the first match.
    for (int32_t unit = 0; unit < Render::kTextureUnitCount; ++unit) {
        if (textures_[unit] == resource)
            UnbindTexture(unit);
    }
    // The applied attribute bindings may name the buffer.
    for (AttributeBinding& binding : appliedBindings_) {
        if (binding.buffer == resource) {
            binding.buffer = nullptr;
            attributesValid_ = false;
        }
    }
    ForgetAttachments(resource);
}

bool RenderDeviceGLES20::SetVertexAttribute(int32_t location, int32_t type, int32_t components, int32_t offset,
                                            int32_t stride)
{
    if (!vertexBuffer_)
        return false;
    // With a buffer bound to the array target, GL takes the pointer argument as a byte offset into
    // that buffer.
    gl.glVertexAttribPointer(GLuint(location), components, GlAttributeType(type), type > 4 ? Gl::kTrue : Gl::kFalse,
                             stride, reinterpret_cast<const void*>(intptr_t(offset)));
    return true;
}

bool RenderDeviceGLES20::EnableVertexAttribute(int32_t location, bool enable)
{
    if (!vertexBuffer_)
        return false;
    if (enable)
        gl.glEnableVertexAttribArray(GLuint(location));
    else
        gl.glDisableVertexAttribArray(GLuint(location));
    return true;
}

// Builds the wanted bindings from the program's attributes and the buffer's format, then issues GL
// calls only where they differ from the applied ones. The draws call it, so several program or
// buffer changes between two draws cost one matching pass.
bool RenderDeviceGLES20::BindAttributes()
{
    if (attributesValid_)
        return true;
    if (!program_ || !vertexBuffer_)
        return false;

    // The wanted bindings, indexed by location.
    scratchBindings_.Clear();
    VertexFormat& format = vertexBuffer_->Format();
    for (const auto& active : program_->Attributes()) {
        const VertexAttribute* attribute = format.AddAttribute(active.key);
        // A missing attribute doesn't fail the draw; its location just isn't wanted and is
        // disabled below if it was on.
        if (!attribute || !attribute->IsValid()) {
            LogLine::Printf("warning: unable to bind vertex attribute: %s", active.key.CStr());
            continue;
        }
        const int32_t location = active.value;
        if (location < 0)
            continue;
        // Attributes may come in any location order, so the list grows as needed: location 3 needs
        // four slots.
        if (location >= scratchBindings_.count && !scratchBindings_.Resize(location + 1))
            return false;
        AttributeBinding& wanted = scratchBindings_[location];
        wanted.name = active.key;
        wanted.attribute = *attribute;
        wanted.location = location;
        wanted.buffer = vertexBuffer_;
    }

    const int32_t stride = vertexBuffer_->GetStride();
    // The longer list decides the range: with five applied and three wanted slots, slots 3 and 4
    // are still visited and switched off.
    const int32_t locations =
        scratchBindings_.count > appliedBindings_.count ? scratchBindings_.count : appliedBindings_.count;
    for (int32_t i = 0; i < locations; ++i) {
        const bool enabled = i < appliedBindings_.count && appliedBindings_[i].IsValid();
        const bool wanted = i < scratchBindings_.count && scratchBindings_[i].IsValid();
        if (wanted) {
            const AttributeBinding& next = scratchBindings_[i];
            // The pointer call is skipped only if the array is already enabled with the same
            // attribute, buffer and stride.
            const bool unchanged = enabled && appliedBindings_[i].attribute == next.attribute &&
                                   appliedBindings_[i].buffer == vertexBuffer_ && appliedStride_ == stride;
            if (!unchanged && !SetVertexAttribute(i, next.attribute.type, next.attribute.components,
                                                  next.attribute.offset, stride))
                return false;
        }
        if (wanted != enabled && !EnableVertexAttribute(i, wanted))
            return false;
    }
    // The swap makes the wanted list the applied one and keeps the old list's storage as scratch
    // for the next call.
    appliedBindings_.Swap(scratchBindings_);
    appliedStride_ = stride;
    attributesValid_ = true;
    return true;
}
