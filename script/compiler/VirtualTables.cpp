// A class's virtual table in global data:
//
//   word -3  the script engine        (written by the engine's header binding)
//   word -2  its object finaliser     (written by the engine's header binding)
//   word -1  the class's DataType
//   word  0  slot 0: the destructor, then one code position per virtual slot
//
// An entry is -1 until its function has code; the finishing rounds fill the
// table again until every entry holds a position (1, the shared ret word,
// for an ignored method).
#include <cstring>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"

namespace {

constexpr int32_t kVtableHeaderWords = 3;
constexpr int32_t kVtableWordSize = 4;
constexpr int32_t kIgnoredMethodEntry = 1;        // the program's shared ret word
static_assert(sizeof(DataType*) == kVtableWordSize, "virtual table words hold pointers");

}  // namespace

int32_t* AstTypeClass::VtableEntries(ScriptCompiler& compiler) const
{
    return vtableOffset < 0 ? nullptr : reinterpret_cast<int32_t*>(compiler.tables.GlobalBase() + vtableOffset);
}

bool AstTypeClass::BuildVirtualTables(ScriptCompiler& compiler)
{
    if (IsTemplateDefinition())
        return true;
    AstTypeClass* base = BaseClass();
    if (base && base->vtableOffset < 0 && !base->BuildVirtualTables(compiler))
        return false;
    if (vtableOffset < 0 && !AllocateVtable(compiler))
        return false;
    return FillVtable(compiler) && AstNode::BuildVirtualTables(compiler);
}

bool AstTypeClass::AllocateVtable(ScriptCompiler& compiler)
{
    const QualType word(compiler.BuiltinType(DataType::KindUInt));
    const int32_t words = kVtableHeaderWords + virtualSlotCount;
    const int32_t header = compiler.tables.AllocGlobal(word);
    for (int32_t i = 1; header >= 0 && i < words; ++i)
        if (compiler.tables.AllocGlobal(word) != header + i * kVtableWordSize)
            return compiler.ReportError(this, "global data too large");
    if (header < 0)
        return compiler.ReportError(this, "global data too large");
    const int32_t typeWord = header + (kVtableHeaderWords - 1) * kVtableWordSize;
    DataType* type = builtType.type;
    std::memcpy(compiler.tables.GlobalBase() + typeWord, &type, sizeof(type));
    vtableOffset = typeWord + kVtableWordSize;
    type->vtableOffset = vtableOffset;
    type->vtableLength = virtualSlotCount;
    int32_t* entries = VtableEntries(compiler);
    for (int32_t slot = 0; slot < virtualSlotCount; ++slot)
        entries[slot] = -1;
    compiler.AddVtableRange(vtableOffset, virtualSlotCount);
    compiler.BindClassVtable(typeWord);
    return true;
}

bool AstTypeClass::FillVtable(ScriptCompiler& compiler)
{
    int32_t* entries = VtableEntries(compiler);
    if (AstTypeClass* base = BaseClass()) {
        vtableSlots = base->vtableSlots;
        std::memcpy(entries, base->VtableEntries(compiler), size_t(base->virtualSlotCount) * kVtableWordSize);
    }
    entries[0] = builtType.type->destructorFunction;
    for (AstNode* child : children) {
        if (!HasVirtualSlot(child))
            continue;
        const String& methodName = MethodNameOf(child);
        if (ignoredNames.IndexOf(methodName) >= 0)
            return compiler.ReportError(child, "method already tagged as ignored");
        const int32_t slot = static_cast<AstFunc*>(child)->vtableSlot;
        if (slot <= 0 || slot >= virtualSlotCount)
            continue;
        vtableSlots.FindOrAdd(methodName).Value() = slot;
        entries[slot] = child->codePosition;
    }
    for (const String& ignored : ignoredNames) {
        const int32_t* slot = vtableSlots.FindValue(ignored);
        if (!slot)
            return compiler.ReportError(this, "ignored method %s not found or final", ignored.CStr());
        entries[*slot] = kIgnoredMethodEntry;
    }
    return true;
}
