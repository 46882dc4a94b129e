// Material: recording what drawing with a material needs.
#include "app/render/CommandBufferBase.h"
#include "engine/resources/MaterialCache.h"

// Every render state below is set on each successful call, so nothing carries over from the
// material bound before.
bool Material::Bind(CommandBufferBase& buffer, int32_t pass, const Material* textureSource)
{
    const bool overDepth = pass == MaterialPass::kOverDepth || pass == MaterialPass::kOverFinalDepth;
    const int32_t slot = overDepth ? 0 : pass;
    // The unsigned cast also rejects a negative pass: -1 becomes 4294967295. The test stands
    // before the first recorded command, so a refusal leaves the buffer untouched.
    if (uint32_t(slot) >= uint32_t(kMaterialPassSlots) || !programs[slot])
        return false;
    const bool opaque = blendMode == MaterialBlend::kNone;
    buffer.SetDrawBuffers(drawBufferMask);
    buffer.SetCullMode((flags & MaterialFlags::kNoCull) ? 0 : 2);
    const float offset = (flags & MaterialFlags::kPolygonOffset) ? -10.0f : 0.0f;
    buffer.SetPolygonOffset(offset, offset);
    buffer.SetBlendMode(pass == MaterialPass::kDynamicLight ? MaterialBlend::kAdd : blendMode);
    buffer.SetColorMask((flags & MaterialFlags::kNoColorWrite) ? 0 : 15);
    // A blended material writes no depth in any pass, with or without its own flag.
    buffer.SetDepthWrite(pass != MaterialPass::kDynamicLight && pass != MaterialPass::kOverFinalDepth && opaque &&
                         !(flags & MaterialFlags::kNoDepthWrite));
    // A blended material drawn over existing depth keeps the base pass's function 1; only opaque
    // ones switch to 2 there.
    const bool depthEqual = pass == MaterialPass::kDynamicLight || (overDepth && opaque);
    buffer.SetDepthFunc(depthEqual ? 2 : 1);
    buffer.SetProgram(programs[slot].Get());

    const Material& textures = textureSource ? *textureSource : *this;
    // The count is this material's own even when another supplies the textures. A null texture
    // records nothing for its unit.
    for (int32_t unit = 0; unit < unitCount && unit < kMaterialUnitCount; ++unit)
        if (RenderTexture* texture = textures.unitTextures[unit].Get())
            buffer.BindTexture(texture->GetKind(), unit, texture);

    for (MaterialParam& param : params) {
        // The variable is copied into the parameter itself, which is why Bind is not const. An
        // index past the cache's count leaves the last copied value in place.
        if (param.variableIndex >= 0 && owner && param.variableIndex < owner->VariableCount()) {
            const Geom::Vec4& variable = owner->VariableValue(param.variableIndex);
            param.value[0] = variable.x;
            param.value[1] = variable.y;
            param.value[2] = variable.z;
            param.value[3] = variable.w;
        }
        // Each slot's program was linked separately, so a uniform's location holds for its slot
        // alone.
        const int32_t location = param.location[slot];
        switch (param.kind) {
        case 1: buffer.SetUniformFloat(location, param.value[0]); break;
        case 2: buffer.SetUniformVec2(location, param.value); break;
        case 3: buffer.SetUniformVec3(location, param.value); break;
        case 4: buffer.SetUniformVec4(location, param.value); break;
        default: break;
        }
    }
    for (const MaterialTimer& timer : timers)
        buffer.SetUniformFloat(timer.location[slot], timer.value);
    return true;
}
