// A class compiled by a real engine: its virtual table in global data with
// the header the engine writes, its methods by slot, and the engine's
// queries over them.
#include <gtest/gtest.h>

#include "core/text/HashedName.h"
#include "script/vm/ScriptEngine.h"
#include "script/vm/VmVtable.h"
#include "script/vm/tests/ScriptSourceRun.h"

namespace {

// Compiles a base class and a class derived from it, and examines their virtual tables first as
// data and then through calls. Gate covers three ways a slot can be filled: Open is overridden,
// Close is ignored and Lock is added behind the inherited slots. One test reads table words
// directly, the other appends a main to the same source and checks the positions the methods leave
// behind. The order of the methods in this text fixes the slot numbers the first test expects.
constexpr const char* kDoorSource =
    "class Door { int position; void Open() { position = 1; } void Close() { position = 0; } }\n"
    "class Gate : Door { override void Open() { position = 2; } void Lock() { } ignores Close; }\n";

class ClassVtables : public ::testing::TestWithParam<int32_t> {};

TEST_P(ClassVtables, TheEngineFillsTheHeaderAndTheSlotsHoldCode)
{
    ScriptSourceRun run(GetParam());
    ASSERT_TRUE(run.CompileAndBuild(kDoorSource)) << run.messages;
    ScriptEngine& engine = *run.engine;
    const uint32_t* door = engine.FindClassVtable(Name::FromString(String("Door")));
    const uint32_t* gate = engine.FindClassVtable(Name::FromString(String("Gate")));
    ASSERT_NE(door, nullptr);
    ASSERT_NE(gate, nullptr);
    for (const uint32_t* table : {door, gate}) {
        EXPECT_EQ(VmVtableEngine(table), &engine);
        // The words before slot 0 belong to the header: the finalizer at -2 and the class's
        // DataType at -1. Each is a 32-bit word, so the addresses stored there have to fit into 32
        // bits.
        EXPECT_EQ(table[-2], uint32_t(reinterpret_cast<uintptr_t>(&ScriptEngine::FinalizeObject)));
    }
    // Slot 1 is the root class's own virtual method, object::vtable.
    const DataType* doorType = reinterpret_cast<const DataType*>(uintptr_t(door[-1]));
    EXPECT_EQ(doorType->name, "Door");
    // Slot 0 for the destructor, slot 1 for object::vtable, then Open and Close.
    EXPECT_EQ(doorType->vtableLength, 4);
    EXPECT_EQ(reinterpret_cast<const DataType*>(uintptr_t(gate[-1]))->name, "Gate");
    EXPECT_STREQ(engine.GetFunctionNameAt(door[1]).CStr(), "object::vtable");
    EXPECT_STREQ(engine.GetFunctionNameAt(door[2]).CStr(), "Door::Open");
    EXPECT_STREQ(engine.GetFunctionNameAt(door[3]).CStr(), "Door::Close");
    EXPECT_STREQ(engine.GetFunctionNameAt(gate[1]).CStr(), "object::vtable");
    EXPECT_STREQ(engine.GetFunctionNameAt(gate[2]).CStr(), "Gate::Open");
    EXPECT_STREQ(engine.GetFunctionNameAt(gate[4]).CStr(), "Gate::Lock");
    // In the interpreted modes the slot holds an address inside the compiler's code. Four bytes
    // past its start is word 1, the return shared by ignored methods. The comparison does not
    // apply to the JIT mode.
    if (GetParam() != ScriptEngine::kModeJit) {
        const uint32_t sharedRet = uint32_t(reinterpret_cast<uintptr_t>(engine.compiler->code.items)) + 4;
        EXPECT_EQ(gate[3], sharedRet) << "an ignored method does nothing";
    }
    EXPECT_STREQ(engine.GetFunctionNameAt(door[0]).CStr(), "$dtor$Door");
    HashedName open("Open");
    // With virtual dispatch the answer is a negated slot number, here slot 2 for Open. Without it
    // the answer is a positive function index, which GetFunctionAddress turns into an address.
    EXPECT_EQ(engine.FindMethodIndex(open, Name::FromString(String("Gate")), true), -2);
    const int32_t own = engine.FindMethodIndex(open, Name::FromString(String("Gate")), false);
    ASSERT_GT(own, 0) << "without virtual dispatch: the class's own implementation";
    EXPECT_STREQ(engine.GetFunctionNameAt(engine.GetFunctionAddress(own)).CStr(), "Gate::Open");
}

// Calls through the tables: overrides, an ignored method that does nothing,
// a class created by the name it is given at run time (the constructor's
// address a machine address in mode 0). Every mode, as the corpus runs.
class ClassVtableRuns : public ::testing::TestWithParam<int32_t> {};

// The first line is 1 2, each class running its own Open. Close then sets door to 0 but leaves
// gate at 2, as Gate ignores it. The object made from the name 'Gate' is held in a Door variable,
// yet passes is('Gate') and gets position 2, so the call went through its own table.
TEST_P(ClassVtableRuns, VirtualCallsRunThroughTheTables)
{
    ScriptSourceRun run(GetParam());
    run.engine->RegisterNativeFunction(String("printf"), &ScriptSourceRunPrintf);
    ASSERT_TRUE(run.CompileAndBuild(std::string("native __format void printf(string format, ...);\n") + kDoorSource +
                                    "void main() {\n"
                                    "    Door door = new Door; Door gate = new Gate;\n"
                                    "    door.Open(); gate.Open(); printf(\"%d %d\\n\", door.position, gate.position);\n"
                                    "    door.Close(); gate.Close(); printf(\"%d %d\\n\", door.position, gate.position);\n"
                                    "    name which = 'Gate'; Door made = new which; made.Open();\n"
                                    "    printf(\"%d %d\\n\", made.is('Gate'), made.position);\n"
                                    "}\n"))
        << run.messages;
    ASSERT_EQ(run.RunGlobalConstructors(), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.Call("main"), VmResult::Halted) << run.vmErrors;
    EXPECT_EQ(run.output, "1 2\n0 2\n1 2\n");
    EXPECT_EQ(run.RunGlobalDestructors(), VmResult::Halted) << run.vmErrors;
    // All three script objects are held by locals of main, so none may remain once it has
    // returned.
    EXPECT_EQ(run.LiveObjects(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ClassVtables,
                         ::testing::Values(ScriptEngine::kModeJit, ScriptEngine::kModeRelease, ScriptEngine::kModeDebug));
INSTANTIATE_TEST_SUITE_P(Modes, ClassVtableRuns, ::testing::ValuesIn(kEveryScriptMode));

}  // namespace
