// SymbolScope: the frame half, which code generation uses while it leaves
// scopes (variables' slots, their destruction, break and continue jumps).
#include "script/compiler/SymbolScope.h"

#include "script/compiler/AstNode.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmOpcodes.h"

namespace {

// References and borrowed values are ruled out before the type is asked, so leaving a scope does
// not destroy an object it merely refers to.
bool IsDestroyedLocal(const QualType& type)
{
    return !type.IsReference() && !(type.qualifiers & QualBorrowed) && DataType::NeedsDestruction(type);
}

}  // namespace

SymbolScope* SymbolScope::FunctionScope()
{
    for (SymbolScope* s = this; s; s = s->parent)
        if (s->kind == Function)
            return s;
    return nullptr;
}

int32_t SymbolScope::AllocLocal(const QualType& type, bool alignTo4)
{
    const int32_t size = type.Size();
    // A type without size gets no slot and no entry in locals, so it is never destroyed through
    // this scope.
    if (size <= 0)
        return frameSize;
    const int32_t align = type.Alignment();
    int32_t slot = size < 5 ? 4 : size;
    if (alignTo4)
        slot = (slot + 3) & ~3;
    const int32_t slotAlign = align < 5 ? 4 : align;
    if (slotAlign > maxAlign)
        maxAlign = slotAlign;
    // Rounds the start up to 4; the outer mask turns a pad of 4 into 0. At frameSize 10 the pad is
    // 2, so an int ends at 16.
    const int32_t pad = (4 - (frameSize & 3)) & 3;
    frameSize += pad + slot;
    scopeBytes += pad + slot;
    if (frameSize > maxFrameSize)
        maxFrameSize = frameSize;
    locals.Add(LocalSlot{frameSize, type});
    return frameSize;
}

bool SymbolScope::DestroyLocals(ScriptCompiler& compiler) const
{
    bool destroyed = true;
    for (int32_t i = locals.count - 1; i >= 0; --i)
        if (IsDestroyedLocal(locals[i].type))
            destroyed = compiler.EmitDestroyLocal(locals[i].type.type, frameSize - locals[i].end) && destroyed;
    return destroyed;
}

bool SymbolScope::ReleaseLocalsAfter(ScriptCompiler& compiler, int32_t frameEnd) const
{
    if (frameSize <= frameEnd)
        return true;
    bool destroyed = true;
    // Ends grow in allocation order, so the first variable at or below frameEnd stops the walk.
    for (int32_t i = locals.count - 1; i >= 0 && locals[i].end > frameEnd; --i)
        if (IsDestroyedLocal(locals[i].type))
            destroyed = compiler.EmitDestroyLocal(locals[i].type.type, frameSize - locals[i].end) && destroyed;
    // The pop counts 4-byte slots: from frameSize 24 back to 16 it is 2. frameSize itself stays,
    // because only the path that jumps away loses these variables.
    compiler.Emit(VmWord(VmOp::pop, (frameSize - frameEnd) / 4));
    return destroyed;
}

bool SymbolScope::HasDestructibleLocals() const
{
    for (const LocalSlot& local : locals)
        if (IsDestroyedLocal(local.type))
            return true;
    return false;
}

// Call this once the statement's last code is emitted. Patching can shorten the code, so read the
// end position afterwards, as GenerateJumpTable does.
bool SymbolScope::PatchBreaks(ScriptCompiler& compiler)
{
    return compiler.ResolveJumpList(breakJumps);
}

bool SymbolScope::PatchContinues(ScriptCompiler& compiler)
{
    return compiler.ResolveJumpList(continueJumps);
}
