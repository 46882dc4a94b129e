// The facts the runtime needs around the code: where functions start, which
// line each code position came from, where the class vtables lie in the
// global data, and the breakpoint switch of the debug runtime.
#include "script/compiler/ScriptCompiler.h"

#include "script/compiler/AstNode.h"
#include "script/compiler/CodeWords.h"

// The function starts at the current end of the code, so this must run before its first word is
// emitted. Entering a name again overwrites its entry.
void ScriptCompiler::BeginFunction(const String& functionName, AstNode* node, const String& displayName)
{
    if (inlineDepth == 0)
        stateAnchors.Clear();
    const int32_t position = code.count;
    if (node)
        node->codePosition = position;
    auto entry = functions.FindOrAdd(functionName);
    entry.Value() = FunctionEntry{node, displayName, position};
    functionAt.FindOrAdd(position).Value() = entry.Index();
    MarkLabel(false);
}

void ScriptCompiler::AddLineInfo(const SourceLocation& position)
{
    linePosition = position;
    if (!lineTable.IsEmpty()) {
        LineEntry& last = lineTable.Last();
        if (last.codePosition == code.count) {
            last.line = position.line;
            last.file = position.file;
            return;
        }
        if (last.line == position.line && last.file == position.file)
            return;
    }
    lineTable.Add(LineEntry{code.count, position.line, position.file});
}

void ScriptCompiler::AddVtableRange(int32_t offset, int32_t count)
{
    // Ranges lie flat as pairs: range r has its byte offset at 2 * r and its entry count at 2 * r
    // + 1.
    vtableRanges.Add(offset);
    vtableRanges.Add(count);
}

int32_t* ScriptCompiler::VtableEntry(int32_t range, int32_t entry)
{
    return reinterpret_cast<int32_t*>(tables.GlobalBase() + vtableRanges[2 * range]) + entry;
}

// A negative entry has no code position yet. Count before RebaseVtables, since an address from
// 0x80000000 up would also read as negative.
int32_t ScriptCompiler::IncompleteVtableEntries()
{
    int32_t missing = 0;
    for (int32_t range = 0; range < vtableRanges.count / 2; ++range)
        for (int32_t entry = 0; entry < vtableRanges[2 * range + 1]; ++entry)
            if (*VtableEntry(range, entry) < 0)
                ++missing;
    return missing;
}

// From here on the code must not move: the vtables point into it.
void ScriptCompiler::RebaseVtables()
{
    // Entries go from word index to address: with base 0x1000, entry 3 becomes 0x100c. A second
    // run would shift them again.
    const uint32_t base = uint32_t(reinterpret_cast<uintptr_t>(code.items));
    for (int32_t range = 0; range < vtableRanges.count / 2; ++range)
        for (int32_t entry = 0; entry < vtableRanges[2 * range + 1]; ++entry) {
            int32_t* word = VtableEntry(range, entry);
            *word = int32_t(base + 4u * uint32_t(*word));
        }
}

void ScriptCompiler::RemapVtables(const int32_t* nativeOffsets, uint32_t nativeBase)
{
    // This undoes RebaseVtables first, so the code must still lie at the same base: 0x100c gives
    // index 3 again, which selects nativeOffsets[3], a byte offset from nativeBase.
    const uint32_t base = uint32_t(reinterpret_cast<uintptr_t>(code.items));
    for (int32_t range = 0; range < vtableRanges.count / 2; ++range)
        for (int32_t entry = 0; entry < vtableRanges[2 * range + 1]; ++entry) {
            int32_t* word = VtableEntry(range, entry);
            const uint32_t index = (uint32_t(*word) - base) / 4;
            *word = int32_t(nativeBase + uint32_t(nativeOffsets[index]));
        }
}

bool ScriptCompiler::IsInSwitchTable(int32_t position) const
{
    // The pairs of start and end must be sorted by start. The search counts the starts at or
    // before position; with (10, 14) and (30, 35), 12 lands in the first pair, while 14 is outside
    // because the end is exclusive.
    int32_t low = 0;
    int32_t high = switchTables.count / 2;
    while (low < high) {
        const int32_t middle = (low + high) / 2;
        if (switchTables[2 * middle] <= position)
            low = middle + 1;
        else
            high = middle;
    }
    return low > 0 && position < switchTables[2 * (low - 1) + 1];
}

bool ScriptCompiler::IsCodeAddress(uint32_t address) const
{
    const uint32_t base = uint32_t(reinterpret_cast<uintptr_t>(code.items));
    // An address below base wraps to a huge unsigned value, so one comparison covers both ends.
    return address - base < uint32_t(code.count) * 4u;
}

bool ScriptCompiler::SetBreakpoint(int32_t position, bool set)
{
    // Clearing a breakpoint needs the saved opcode, so without a copy for this position none is
    // set.
    if (opcodeCopy.IsEmpty() || position < 0 || position >= code.count || position >= opcodeCopy.count)
        return false;
    VmWriteOpcode(code[position], set ? uint8_t(VmOp::break_) : opcodeCopy[position]);
    return true;
}
