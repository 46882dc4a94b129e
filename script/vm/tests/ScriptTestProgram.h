#pragma once
// Test support for the engine and its contexts: an engine whose program is
// assembled by the test (the compiler's code generation is not part of
// these tests), with its code words and global data above 2 GiB, class
// records, script vtables and objects.
//
// Natives registered here land after any earlier ones; a test reaches its
// context inside a native through VmStack::context.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "script/compiler/DataType.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/ScriptEngine.h"
#include "script/vm/tests/VmTestSupport.h"

// Prints ints in decimal and any other type as its kind name in brackets.
void ScriptTestPrintValue(StringBuilder& out, const DataType* type, const void* value, int32_t limit,
                          const ScriptCompiler* compiler);

class ScriptTestProgram {
public:
    static constexpr int32_t kGlobalBytes = 8192;
    static constexpr int32_t kTestGlobalBytes = 256;   // the test's own; vtables follow

    ScriptTestProgram(int32_t mode, const VmAssembler& code);
    ~ScriptTestProgram();
    ScriptTestProgram(const ScriptTestProgram&) = delete;
    ScriptTestProgram& operator=(const ScriptTestProgram&) = delete;

    ScriptEngine& Engine() { return *engine_; }
    VmProgramInfo& Info() { return engine_->programInfo; }
    uint32_t* Word(int32_t index) { return engine_->program.code + index; }
    uint32_t CodeAddress(int32_t index) { return VmAddress(Word(index)); }
    int32_t Function(const std::string& name) const { return functions_.at(name); }
    uint8_t* Globals() { return engine_->program.globalData; }
    uint32_t GlobalWord(int32_t offset);
    void SetGlobalWord(int32_t offset, uint32_t value);

    // The native's function-table index, for ncall operands.
    int32_t AddNative(const char* name, NativeFunction function);
    // A class record registered in the program info; methods by name map to
    // a function index (positive) or minus a vtable slot.
    DataType* AddClass(const char* name, DataType* base = nullptr);
    void AddField(DataType* type, const char* name, int32_t offset);
    void AddMethod(DataType* type, const char* name, int32_t index);
    // A vtable in the global data: the three header words (engine and
    // finaliser written by InitVtableHeader), then the given code words'
    // addresses, slot 0 first. Answers the address of slot 0.
    uint32_t* AddVtable(DataType* type, const std::vector<int32_t>& slotFunctions);
    // An object: native vtable word 0, the script vtable, strong 1, weak 1,
    // then the field words.
    void* AddObject(const uint32_t* vtable, const std::vector<uint32_t>& fields);
    // String constants of the program (profile names, listing).
    void SetStrings(const std::vector<std::string>& texts);

private:
    VmHighMemory memory_;
    Ref<ScriptEngine> engine_;
    std::map<std::string, int32_t> functions_;
    std::vector<DataType*> types_;
    std::vector<std::vector<uint32_t>> objects_;
    std::vector<String> strings_;
    int32_t globalsUsed_ = kTestGlobalBytes;
};
