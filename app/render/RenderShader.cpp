#include "app/render/RenderResourceKinds.h"

void RenderShader::AddProgram(RenderProgram* program)
{
    programs_.AddUnique(program);
}

bool RenderShader::RemoveProgram(RenderProgram* program)
{
    const int32_t index = programs_.IndexOf(program);
    if (index < 0)
        return false;
    programs_[index] = programs_.Last();
    programs_.SetCount(programs_.count - 1);
    return true;
}

void RenderShader::DetachFromPrograms()
{
    // A program that detaches this shader takes itself off the list, so the
    // walk goes from the end and re-reads the count.
    for (int32_t i = programs_.count - 1; i >= 0; --i) {
        if (i < programs_.count)
            programs_[i]->DetachShader(this);
    }
    programs_.Free();
}
