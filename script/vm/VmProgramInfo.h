#pragma once
// VmProgramInfo: the tables of a compiled program that name and explain its
// code words, for the VM error report, the call-stack walk, the bytecode
// listing, the engine's queries and the profiler. The runner reads them
// through VmProgram::info; nothing here is needed to execute code.
//
// The records are copies of the compiler's tables, made once after the build
// (the compiler keeps them in shapes that serve code generation: hash maps by
// name and by position); tests fill them by hand. After that they are read
// by any thread without a lock, like the code.
//
//   functions   every generated function {name, type text, first word},
//               kept in ascending order of the first word
//   lines       {code word, line, file}, ascending, one per change of position
//   locals      {name, type, byte offset from the return-address slot, live
//               range [first, end)}: body locals negative, arguments positive
//   labels      ascending word indices where a label or a function begins
//   switch      [first, end) ranges of jump-table words, ascending
//   classes     the script classes by name (base link and fields in DataType)
//   globals     script globals by name: byte offset in the global data
//
// Values print through printValue (the compiler's DataType::FormatValue);
// without one a value prints as "?".
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/text/HashedName.h"
#include "core/text/String.h"
#include "core/text/StringView.h"
#include "script/compiler/DataType.h"

class ScriptCompiler;
class StringBuilder;

struct VmFunctionRecord {
    String name;
    String typeText;      // shown after the name in listing headers; may be empty
    int32_t start;        // first code word
};

struct VmLineRecord {
    int32_t codeIndex;
    int32_t line;
    String file;
};

struct VmLocalRecord {
    String name;
    QualType type;        // a reference type prints what it refers to
    int32_t offset;       // bytes from the slot that holds the function's return address
    int32_t first;        // first word at which the variable is live
    int32_t end;          // first word at which it no longer is
};

// Appends the text of the value of a type at an address, at most limit
// characters; the compiler (may be null) tells objects' classes apart.
using VmValuePrinter = void (*)(StringBuilder& out, const DataType* type, const void* value, int32_t limit,
                                const ScriptCompiler* compiler);

class VmProgramInfo {
public:
    // Filling. Lines, labels and switch ranges come in ascending order;
    // functions in any order.
    void AddFunction(const String& name, const String& typeText, int32_t start);
    void AddLine(int32_t codeIndex, int32_t line, const String& file);
    void AddLocal(const VmLocalRecord& local) { locals.Add(local); }
    void AddLabel(int32_t index) { labels.Add(index); }
    void AddSwitchTable(int32_t first, int32_t end);
    void AddClass(const DataType* type) { classes.FindOrAdd(type->name).Value() = type; }
    void AddGlobal(const String& name, int32_t offset) { globals.FindOrAdd(name).Value() = offset; }
    void Clear();

    const VmFunctionRecord* FunctionStartingAt(int32_t index) const;   // null when none starts there
    const VmFunctionRecord* FunctionContaining(int32_t index) const;   // the last start at or before index
    int32_t FindFunction(const HashedName& name) const;                 // first word, -1 when absent
    const VmLineRecord* LineAt(int32_t index) const;      // last record at or before; the first before all
    const VmLineRecord* LineStartingAt(int32_t index) const;
    bool IsLabel(int32_t index) const;
    bool IsDataWord(int32_t index) const;                 // inside a switch jump table
    const DataType* FindClass(StringView name) const;
    int32_t FindGlobal(StringView name) const;            // byte offset, -1 when absent

    Array<VmFunctionRecord> functions;
    HashMap<String, int32_t> functionStarts;              // name -> first word
    Array<VmLineRecord> lines;
    Array<VmLocalRecord> locals;
    Array<int32_t> labels;
    Array<int32_t> switchTables;                          // pairs {first, end}
    HashMap<String, const DataType*> classes;
    HashMap<String, int32_t> globals;
    VmValuePrinter printValue = nullptr;
};
