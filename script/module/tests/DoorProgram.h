#pragma once
// The program the module's symbol and hook tests read: a global function Fire
// (longer than one word, so an address inside it is no function's start) and
// a class Door whose open is virtual (slot 1, implemented by Door::open) and
// whose shut is a plain method.
#include <cstdint>

#include "script/vm/tests/ScriptTestProgram.h"

struct DoorProgramCode {
    VmAssembler code;
    DoorProgramCode()
    {
        code.Function("Fire");
        code.Op(VmOp::push_iconst, 1);
        code.Op(VmOp::pop, 1);
        code.Op(VmOp::ret, 0);
        code.Function("Door::open");
        code.Op(VmOp::ret, 0);
        code.Function("Door::shut");
        code.Op(VmOp::ret, 0);
    }
};

// The code comes first (base class), so the program is built from it.
struct DoorProgram : DoorProgramCode {
    ScriptTestProgram program{ScriptEngine::kModeDebug, code};
    DataType* door = program.AddClass("Door");
    uint32_t* vtable = nullptr;
    uint32_t fire = 0;
    uint32_t shut = 0;

    DoorProgram()
    {
        program.AddMethod(door, "open", -1);
        program.AddMethod(door, "shut", program.Function("Door::shut"));
        vtable = program.AddVtable(door, {-1, program.Function("Door::open")});
        fire = program.CodeAddress(program.Function("Fire"));
        shut = program.CodeAddress(program.Function("Door::shut"));
    }
};
