#pragma once
// LuaJIT 2.1 (Debian's libluajit-5.1) loaded at run time as a yardstick:
// it exports the same lua_* names as the Lua 5.4 linked into the benchmark,
// so it is loaded self-bound (its own calls bind to itself) and its
// functions are resolved by name. Sanitizer runtimes refuse such loads: the
// benchmark then goes without it.
#include <cstdint>
#include <string>

class ScriptLuaJit {
public:
    static ScriptLuaJit* Get();                     // null when the library cannot be loaded

    // A state with the standard libraries and the source run; jitOn false
    // runs jit.off() first. Null with the error in error.
    void* NewState(const char* source, bool jitOn, std::string& error);
    // run() as a number (LuaJIT's integers are doubles).
    double Run(void* state);
    void Close(void* state);

private:
    using State = void*;
    State (*newState_)() = nullptr;
    void (*openLibs_)(State) = nullptr;
    int (*loadString_)(State, const char*) = nullptr;
    int (*pcall_)(State, int, int, int) = nullptr;
    void (*getField_)(State, int, const char*) = nullptr;
    void (*call_)(State, int, int) = nullptr;
    double (*toNumber_)(State, int) = nullptr;
    const char* (*toString_)(State, int, size_t*) = nullptr;
    void (*setTop_)(State, int) = nullptr;
    void (*close_)(State) = nullptr;
};
