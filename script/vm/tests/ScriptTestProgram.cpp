/*
 * Builds an engine around hand-assembled code instead of compiled source. One high-memory block
 * holds the code words and behind them the global data, and the compiler's arrays and the program
 * view are both pointed into it. Classes, vtables, objects and strings are added after
 * construction; vtables are carved from the global data, while the other records are owned by this
 * class. The engine borrows all of these, so it is torn down before them.
 */
#include "script/vm/tests/ScriptTestProgram.h"

#include <cstring>

#include "core/text/StringBuilder.h"

namespace {

// Rounds up to a multiple of 16: 20 becomes 32, and 32 stays 32.
size_t ScriptTestAlign16(size_t n) { return (n + 15) & ~size_t(15); }

}  // namespace

void ScriptTestPrintValue(StringBuilder& out, const DataType* type, const void* value, int32_t, const ScriptCompiler*)
{
    switch (type->kind) {
    case DataType::KindInt:
    case DataType::KindUInt:
    case DataType::KindEnum: {
        int32_t v;
        std::memcpy(&v, value, 4);
        out.AppendFormat("%d", v);
        break;
    }
    default:
        out.AppendFormat("[%s]", DataType::KindName(type->kind));
        break;
    }
}

// Ten code words take 40 bytes, rounded to 48, so the globals start at byte 48 of a block of 48 +
// 8192 bytes.
ScriptTestProgram::ScriptTestProgram(int32_t mode, const VmAssembler& code)
    : memory_(ScriptTestAlign16(size_t(code.Here()) * 4) + kGlobalBytes), engine_(new ScriptEngine(mode))
{
    std::vector<uint32_t> words = code.Finish();
    auto* base = reinterpret_cast<uint32_t*>(memory_.Data());
    ScriptCompiler& compiler = *engine_->compiler;
    // The code words stay on the block above 2 GiB (the array does not own it).
    compiler.code.Free();
    std::memcpy(base, words.data(), words.size() * sizeof(uint32_t));
    compiler.code.items = base;
    compiler.code.count = int32_t(words.size());
    // The negative capacity marks borrowed storage, so the array does not free memory that memory_
    // owns.
    compiler.code.capacity = -int32_t(words.size());
    engine_->PublishProgram();

    VmProgram& program = engine_->program;
    // The opcode copy is the compiler's, as a build makes it: the engine's
    // breakpoints restore words from it.
    if (mode == ScriptEngine::kModeDebug || mode == ScriptEngine::kModeDebugCodeFastLoop) {
        // One byte per word, operands included, so an index into the code is also an index into
        // the copy.
        for (uint32_t w : words)
            compiler.opcodeCopy.Add(uint8_t(w));
        program.opcodeCopy = compiler.opcodeCopy.items;
    }
    // The compiler's tables own no global data here: they and the program
    // view both use the block above 2 GiB, as builtins read it through the tables.
    program.globalData = memory_.Data() + ScriptTestAlign16(words.size() * 4);
    // (Set field by field: assigning an array on foreign storage moves its
    // elements into storage of the array's own.)
    compiler.tables.globalData.items = program.globalData;
    compiler.tables.globalData.count = kGlobalBytes;
    compiler.tables.globalData.capacity = -kGlobalBytes;
    program.tables = &compiler.tables;
    engine_->GetDefaultContext()->runner.SetProgram(&program);   // the stack takes the tables now set
    functions_ = code.Functions();
    for (const auto& [name, start] : functions_)
        Info().AddFunction(String(name.c_str()), String(), start);
    // The constructor and destructor entries are set only if the test assembled functions under
    // these names.
    if (auto ctor = functions_.find("$$global_ctor"); ctor != functions_.end())
        program.globalCtor = ctor->second;
    if (auto dtor = functions_.find("$$global_dtor"); dtor != functions_.end())
        program.globalDtor = dtor->second;
    Info().printValue = ScriptTestPrintValue;
}

ScriptTestProgram::~ScriptTestProgram()
{
    // The engine goes first, while the class records it refers to still exist; memory_ is released
    // after this body.
    engine_.Reset();
    for (DataType* type : types_)
        delete type;
}

uint32_t ScriptTestProgram::GlobalWord(int32_t offset)
{
    uint32_t value;
    std::memcpy(&value, Globals() + offset, 4);
    return value;
}

void ScriptTestProgram::SetGlobalWord(int32_t offset, uint32_t value) { std::memcpy(Globals() + offset, &value, 4); }

int32_t ScriptTestProgram::AddNative(const char* name, NativeFunction function)
{
    engine_->RegisterNativeFunction(String(name), function);
    return engine_->compiler->tables.FindFunction(StringView(name));
}

DataType* ScriptTestProgram::AddClass(const char* name, DataType* base)
{
    auto* type = new DataType;
    type->kind = DataType::KindClass;
    type->name = name;
    // The size of the four header words that AddObject writes; AddField does not enlarge it.
    type->size = 16;
    type->alignment = 4;
    if (base != nullptr)
        type->base = QualType(base);
    types_.push_back(type);
    Info().AddClass(type);
    ScriptCompiler& compiler = *engine_->compiler;
    compiler.AddClass(compiler.Intern(StringView(name)), type);
    // Needs the base link, which is set above.
    type->BuildAncestorIds();
    return type;
}

void ScriptTestProgram::AddField(DataType* type, const char* name, int32_t offset)
{
    type->members.Add(DataType::Member{String(name), nullptr, QualType(engine_->compiler->BuiltinType(DataType::KindInt)),
                                       offset});
}

void ScriptTestProgram::AddMethod(DataType* type, const char* name, int32_t index)
{
    type->methods.FindOrAdd(String(name)).Value() = index;
}

// Takes the next free stretch of global data. The first table with two slots starts at offset 256,
// has its type word at 264 and slot 0 at 268, and the next table starts at 276. All tables
// together have to fit in kGlobalBytes.
uint32_t* ScriptTestProgram::AddVtable(DataType* type, const std::vector<int32_t>& slotFunctions)
{
    auto* words = reinterpret_cast<uint32_t*>(Globals() + globalsUsed_);
    uint32_t* typeWord = words + 2;
    *typeWord = VmAddress(type);
    engine_->InitVtableHeader(typeWord);
    uint32_t* vtable = typeWord + 1;
    // A negative index leaves the slot zero; any other becomes the address of that code word.
    for (size_t i = 0; i < slotFunctions.size(); ++i)
        vtable[i] = slotFunctions[i] < 0 ? 0 : CodeAddress(slotFunctions[i]);
    type->vtableOffset = int32_t(reinterpret_cast<uint8_t*>(vtable) - Globals());
    type->vtableLength = int32_t(slotFunctions.size());
    globalsUsed_ += int32_t(3 + slotFunctions.size()) * 4;
    return vtable;
}

void* ScriptTestProgram::AddObject(const uint32_t* vtable, const std::vector<uint32_t>& fields)
{
    std::vector<uint32_t> words = {0, VmAddress(vtable), 1, 1};
    words.insert(words.end(), fields.begin(), fields.end());
    objects_.push_back(std::move(words));
    // The pointer survives later additions: when objects_ grows, the inner vectors are moved and
    // keep their buffers.
    return objects_.back().data();
}

void ScriptTestProgram::SetStrings(const std::vector<std::string>& texts)
{
    strings_.clear();
    for (const std::string& text : texts)
        strings_.push_back(String(text.c_str()));
    // Taken only after the loop, since push_back may move the elements. A further call replaces
    // the whole set.
    engine_->program.stringConstants = strings_.data();
    engine_->program.stringConstantCount = int32_t(strings_.size());
}
