#pragma once
// ScriptCompiler: the code-generation state of one script engine and, after
// the build, the compiled program: code words, global data, constant pools,
// the function table with the natives, the type registry and the bookkeeping
// of functions, scopes and jumps.
//
// Type registry: the 27 builtin records (one per kind, builtinTypes) and
// every registered type in types, where a type's id is its index. Array,
// pointer, function-pointer and delegate types and enum-item ints are shared
// by name: registering a second record of an existing name destroys the new
// one and answers the first. Structs, classes and builtins always get a new id.
//
// Reporting: ReportError and ReportWarning (CompileReporter) at a node's
// position through the two delegates the engine binds.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/containers/HashSet.h"
#include "core/text/String.h"
#include "core/text/StringView.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/DataType.h"

class ScriptEngine;

class ScriptCompiler : public CompileReporter {
public:
    explicit ScriptCompiler(bool jit);
    ~ScriptCompiler();
    ScriptCompiler(const ScriptCompiler&) = delete;
    ScriptCompiler& operator=(const ScriptCompiler&) = delete;

    DataType* RegisterType(DataType* owned);            // the record to use from now on
    DataType* FindClass(const String& internedName) const;  // intern the text first (Intern)
    void AddClass(const String& internedName, DataType* type);
    String Intern(StringView text);                     // the one String of that spelling
    DataType* BuiltinType(int32_t kind) { return &builtinTypes[kind]; }

    Array<uint32_t> code;                               // instruction words
    Array<DataType*> types;                             // owned
    HashMap<String, DataType*> typesByName;
    HashMap<const char*, DataType*> classes;            // by the text address of the interned name
    HashSet<String> names;                              // interned texts
    DataType builtinTypes[DataType::KindCount];
    uint8_t release = 0;                                // engine modes 0 and 1
    uint8_t jitMode = 0;                                // engine mode 0
    uint8_t inlineEnabled = 1;                          // inline functions may be expanded in place
    ScriptEngine* engine = nullptr;                     // the owner; set by the engine

private:
    void RegisterBuiltinTypes();
};
