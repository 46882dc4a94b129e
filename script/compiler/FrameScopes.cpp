// Frames, scopes and locals while a function is generated.
//
// One frame model serves the compile-time type stack and the scopes:
//   - frameOffset (d) is the byte size of the type stack, the values the
//     code has pushed and not consumed (AllocLocal pushes, PopLocal and
//     ExitScope pop);
//   - a local scope's frameSize is the frame in use above the function's
//     first slot, temporaries included: pushing and popping the type stack
//     moves the current scope's frameSize with frameOffset, and a declared
//     variable adds to it through SymbolScope::AllocLocal;
//   - scopeBytes counts the declared variables (and arguments) of the scope
//     and the local scopes it was entered from, temporaries excluded.
// So frameSize = scopeBytes + d, and a variable that ends at frame offset e
// lies at slot (d + scopeBytes - e) / 4 = (frameSize - e) / 4 from the top
// of the VM stack. A local scope entered from a local scope starts with its
// parent's counters; leaving it pops what it added.
#include "script/compiler/ScriptCompiler.h"

#include "script/compiler/AstNode.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/SymbolScope.h"
#include "script/vm/VmBuiltinIds.h"

namespace {

// A value's words: the type's size raised to whole slots (4 bytes for a
// reference); a bound function pointer carries its object too.
int32_t FrameBytesOf(const QualType& type)
{
    int32_t size = type.Size();
    if (type.Kind() == DataType::KindFunctionPtr && !type.IsReference() && (type.qualifiers & QualMethod))
        size *= 2;
    return size > 0 ? (size + 3) & ~3 : 0;
}

bool NeedsDestroying(const QualType& type)
{
    return !type.IsReference() && DataType::NeedsDestruction(type);
}

}  // namespace

void ScriptCompiler::AllocLocal(const QualType& type)
{
    const int32_t bytes = FrameBytesOf(type);
    localTypes.Add(type);
    localOffsets.Add(frameOffset);
    frameOffset += bytes;
    if (scope && scope->IsLocal()) {
        scope->frameSize += bytes;
        if (scope->frameSize > scope->maxFrameSize)
            scope->maxFrameSize = scope->frameSize;
    }
}

int32_t ScriptCompiler::SlotOfLocal(int32_t frameEnd) const
{
    return (frameOffset + (scope ? scope->scopeBytes : 0) - frameEnd) / 4;
}

bool ScriptCompiler::DestroyTopValue(const QualType& type)
{
    if (!NeedsDestroying(type))
        return true;
    if (type.Kind() == DataType::KindString) {
        EmitBuiltin(BuiltinLDelStr0);
        return true;
    }
    Emit(VmWord(VmOp::lpushadr, 0));
    const bool called = EmitCall(type.type->destructorFunction);
    Emit(VmWord(VmOp::pop, 1));
    return called;
}

bool ScriptCompiler::PopLocal(bool noCode)
{
    const bool destroyed = noCode || DestroyTopValue(localTypes.Last());
    const int32_t bytes = frameOffset - localOffsets.Last();
    frameOffset = localOffsets.Last();
    localTypes.Resize(localTypes.count - 1);
    localOffsets.Resize(localOffsets.count - 1);
    if (scope && scope->IsLocal())
        scope->frameSize -= bytes;
    return destroyed;
}

bool ScriptCompiler::ExitScope(int32_t level)
{
    bool destroyed = true;
    while (localTypes.count > level) {
        const int32_t bytes = frameOffset - localOffsets.Last();
        destroyed = PopLocal(false) && destroyed;
        if (bytes > 0)
            Emit(VmWord(VmOp::pop, bytes / 4));
    }
    return destroyed;
}

int32_t ScriptCompiler::PushScope(SymbolScope* entered)
{
    for (AstNode* deferred : entered->deferred)
        deferred->ClearFlags(NodeDeferredPending);
    if (entered->IsLocal()) {
        // A scope may be generated more than once (deferred statements at
        // every exit): it starts afresh each time.
        entered->locals.Clear();
        // A scope declared beside the one it runs in (a loop's nobreak
        // clause: outside the loop's scope, inside its code) continues the
        // frame it is entered from, the loop's variables still on it.
        SymbolScope* parent = entered->parent;
        if (parent && scope && scope != parent && scope->IsLocal() && parent->IsInside(scope))
            parent = scope;
        // An inline body's arguments scope starts a frame of its own over
        // the caller's pushed arguments; the body's scopes continue it.
        const bool continuesFrame = parent && parent->IsLocal() &&
                                    (inlineDepth == 0 || entered->kind != SymbolScope::Arguments);
        entered->frameSize = continuesFrame ? parent->frameSize : 0;
        entered->frameBase = entered->frameSize;
        entered->scopeBytes = continuesFrame ? parent->scopeBytes : 0;
        entered->maxFrameSize = continuesFrame ? parent->maxFrameSize : 0;
        entered->maxAlign = continuesFrame ? parent->maxAlign : 0;
    }
    scopeStack.Add(ScopeStackEntry{scope, entered->frameSize, scopeId});
    scope = entered;
    scopeId = scopeCounter++;
    return scopeCounter;
}

bool ScriptCompiler::PopScope(bool noCode)
{
    SymbolScope* leaving = scope;
    const ScopeStackEntry entry = scopeStack.Last();
    if (!noCode && !GenerateArmedDeferred(leaving, false))
        return false;
    if (leaving->IsLocal() && !jitMode)
        CloseLocalRecords(scopeId);
    bool destroyed = true;
    if (!noCode) {
        destroyed = ReleaseFrame(leaving, entry.frameSizeAtEntry);
        if (leaving->kind == SymbolScope::Function && inlineDepth == 0)
            Emit(VmWord(VmOp::ret));
    }
    SymbolScope* previous = entry.previous;
    if (previous && previous->IsLocal() && leaving->maxFrameSize > previous->maxFrameSize)
        previous->maxFrameSize = leaving->maxFrameSize;
    scope = previous;
    scopeId = entry.previousId;
    scopeStack.Resize(scopeStack.count - 1);
    return destroyed;
}

// The armed deferred statements of a scope, last first.
bool ScriptCompiler::GenerateArmedDeferred(SymbolScope* owner, bool skipMarked)
{
    for (int32_t i = owner->deferred.count - 1; i >= 0; --i) {
        AstNode* deferred = owner->deferred[i];
        if (!deferred->HasFlags(NodeDeferredPending) || (skipMarked && deferred->HasFlags(NodeDeferredSkip)))
            continue;
        AstNode* statement = deferred->ChildCount() > 0 ? deferred->Child(0) : nullptr;
        if (!statement)
            continue;
        AddLineInfo(statement->position);
        if (!statement->GenerateCode(*this))
            return false;
    }
    return true;
}

// Destroys the scope's variables where they lie and pops what the scope
// added since it was entered.
bool ScriptCompiler::ReleaseFrame(SymbolScope* owner, int32_t frameSizeAtEntry)
{
    if (owner->frameSize == frameSizeAtEntry)
        return true;
    const bool destroyed = owner->DestroyLocals(*this);
    Emit(VmWord(VmOp::pop, (owner->frameSize - frameSizeAtEntry) / 4));
    return destroyed;
}

// Only the live records are visited: a program's records grow with its
// size, and every scope closes.
void ScriptCompiler::CloseLocalRecords(int32_t closedScopeId)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < liveLocalKeys.count; ++i) {
        const LocalKey key = liveLocalKeys[i];
        LocalInfo* info = key.scopeId == closedScopeId ? localDebugInfo.FindValue(key) : nullptr;
        if (info && info->live) {
            info->lastPosition = code.count;
            info->live = false;
            continue;
        }
        liveLocalKeys[kept++] = key;
    }
    liveLocalKeys.Resize(kept);
}

// Unwinding: from the innermost scope outward, each scope passed runs its
// armed deferred statements and releases its frame; the code continues at a
// jump, so the compiler's own state is left as it is.
SymbolScope* ScriptCompiler::ScopeAt(int32_t stackIndex) const
{
    return stackIndex == scopeStack.count - 1 ? scope : scopeStack[stackIndex + 1].previous;
}

bool ScriptCompiler::UnwindScope(int32_t stackIndex, bool skipMarked)
{
    SymbolScope* passed = ScopeAt(stackIndex);
    return GenerateDeferredWhileUnwinding(stackIndex, skipMarked) &&
           ReleaseFrame(passed, scopeStack[stackIndex].frameSizeAtEntry);
}

// The scopes inside the passed one are already popped: its deferred
// statements are generated as its own code, with the frame it had when the
// next scope was entered (its frameSize, temporaries included).
bool ScriptCompiler::GenerateDeferredWhileUnwinding(int32_t stackIndex, bool skipMarked)
{
    SymbolScope* passed = ScopeAt(stackIndex);
    if (passed == scope || !passed->IsLocal())
        return GenerateArmedDeferred(passed, skipMarked);
    SymbolScope* const innermost = scope;
    const int32_t innermostId = scopeId;
    const int32_t innermostOffset = frameOffset;
    scope = passed;
    scopeId = scopeStack[stackIndex + 1].previousId;
    frameOffset = passed->frameSize - passed->scopeBytes;
    const bool generated = GenerateArmedDeferred(passed, skipMarked);
    scope = innermost;
    scopeId = innermostId;
    frameOffset = innermostOffset;
    return generated;
}

SymbolScope* ScriptCompiler::UnwindForJump(bool continueOnly)
{
    for (int32_t i = scopeStack.count - 1; i >= 0; --i) {
        SymbolScope* passed = ScopeAt(i);
        if (passed->kind == SymbolScope::Loop || (!continueOnly && passed->kind == SymbolScope::Switch))
            return passed;
        if (!UnwindScope(i, false))
            return nullptr;
    }
    return nullptr;
}

bool ScriptCompiler::UnwindToScope(SymbolScope* target)
{
    for (int32_t i = scopeStack.count - 1; i >= 0; --i) {
        if (ScopeAt(i) == target)
            return true;
        if (!UnwindScope(i, false))
            return false;
    }
    return false;
}

// True when the caller may return at once (ret 0): the function scope's
// frame is popped here. False when it must jump to the function's common
// exit: a deferred statement or a destructor waits there, or the short form
// is not allowed (inline bodies, profiling).
bool ScriptCompiler::UnwindForReturn(bool allowShort)
{
    for (int32_t i = scopeStack.count - 1; i >= 0; --i) {
        SymbolScope* passed = ScopeAt(i);
        if (passed->kind != SymbolScope::Function) {
            if (!UnwindScope(i, false))
                return false;
            continue;
        }
        if (!passed->deferred.IsEmpty() && passed->deferred.Last()->HasFlags(NodeDeferredPending))
            return false;
        if (!allowShort)
            return false;
        if (passed->deferred.IsEmpty()) {
            if (passed->HasDestructibleLocals())
                return false;
            if (passed->frameSize != scopeStack[i].frameSizeAtEntry)
                Emit(VmWord(VmOp::pop, (passed->frameSize - scopeStack[i].frameSizeAtEntry) / 4));
            return true;
        }
        return UnwindScope(i, false);
    }
    return false;
}

bool ScriptCompiler::UnwindAll()
{
    if (unwindDepth > 0)
        return false;
    ++unwindDepth;
    bool unwound = false;
    for (int32_t i = scopeStack.count - 1; i >= 0; --i) {
        const bool isFunction = ScopeAt(i)->kind == SymbolScope::Function;
        if (!UnwindScope(i, true))
            break;
        if (isFunction) {
            Emit(VmWord(VmOp::ret));
            unwound = true;
            break;
        }
    }
    --unwindDepth;
    return unwound;
}

void ScriptCompiler::RecordLocal(const QualType& type, int32_t frameEnd, const String& localName)
{
    if (jitMode || inlineDepth != 0)
        return;
    const LocalKey key{scopeId, stackDepth - frameEnd};
    LocalInfo& info = localDebugInfo.FindOrAdd(key).Value();
    if (!info.live)
        liveLocalKeys.Add(key);
    info.scopeId = key.scopeId;
    info.keyOffset = key.offset;
    info.name = localName;
    info.type = type;
    info.offset = key.offset;
    info.firstPosition = code.count;
    info.lastPosition = -1;
    info.live = true;
}

void ScriptCompiler::SyncStackDepth()
{
    stackDepth = scope ? scope->frameSize : 0;
}

void ScriptCompiler::ResetScopeSerial()
{
    scopeSerial = 0;
    scopeSerialFrame = scope ? scope->frameSize : 0;
}

int32_t ScriptCompiler::NextScopeSerial()
{
    if ((scope ? scope->frameSize : 0) != scopeSerialFrame)
        return -1;
    return scopeSerial++;
}

void ScriptCompiler::ResetReachable(int32_t first, int32_t end)
{
    reachableBase = first;
    reachableCount = end > first ? end - first : 0;
    reachable.Resize((reachableCount + 31) / 32);
    reachable.Fill(0);
}

void ScriptCompiler::MarkReachable(int32_t position)
{
    const int32_t bit = position - reachableBase;
    if (bit >= 0 && bit < reachableCount)
        reachable[bit >> 5] |= 1u << (bit & 31);
}

bool ScriptCompiler::IsReachable(int32_t position) const
{
    const int32_t bit = position - reachableBase;
    return bit >= 0 && bit < reachableCount && ((reachable[bit >> 5] >> (bit & 31)) & 1) != 0;
}
