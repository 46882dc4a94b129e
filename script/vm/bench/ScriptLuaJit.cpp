/*
 * Loads LuaJIT at run time and drives it through resolved function pointers, so nothing here links
 * against it. Get yields the one shared instance, or null when LuaJIT cannot be used. NewState
 * runs a source in a new state, Run calls the global function run which that source must define,
 * and Close ends the state.
 */
#include "script/vm/bench/ScriptLuaJit.h"

#include "core/os/OsDynamicLibrary.h"

namespace {

constexpr int kLuaJitGlobalsIndex = -10002;        // LUA_GLOBALSINDEX of Lua 5.1

bool ScriptLuaJitSanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

template <typename F>
bool ScriptLuaJitResolve(OsDynamicLibrary::Handle library, const char* name, F& function)
{
    function = reinterpret_cast<F>(OsDynamicLibrary::FindSymbol(library, name));
    return function != nullptr;
}

}  // namespace

ScriptLuaJit* ScriptLuaJit::Get()
{
    // The static initialiser runs once, so a failed load is remembered as well and not tried
    // again.
    static ScriptLuaJit* loaded = []() -> ScriptLuaJit* {
        if (ScriptLuaJitSanitized())
            return nullptr;
        OsDynamicLibrary::Handle library = OsDynamicLibrary::LoadSelfBound("libluajit-5.1.so.2");
        if (library == nullptr)
            library = OsDynamicLibrary::LoadSelfBound("libluajit-5.1.so");
        if (library == nullptr)
            return nullptr;
        static ScriptLuaJit api;
        // The chain stops at the first missing symbol, and a partly filled table is never handed
        // out.
        const bool complete = ScriptLuaJitResolve(library, "luaL_newstate", api.newState_) &&
                              ScriptLuaJitResolve(library, "luaL_openlibs", api.openLibs_) &&
                              ScriptLuaJitResolve(library, "luaL_loadstring", api.loadString_) &&
                              ScriptLuaJitResolve(library, "lua_pcall", api.pcall_) &&
                              ScriptLuaJitResolve(library, "lua_getfield", api.getField_) &&
                              ScriptLuaJitResolve(library, "lua_call", api.call_) &&
                              ScriptLuaJitResolve(library, "lua_tonumber", api.toNumber_) &&
                              ScriptLuaJitResolve(library, "lua_tolstring", api.toString_) &&
                              ScriptLuaJitResolve(library, "lua_settop", api.setTop_) &&
                              ScriptLuaJitResolve(library, "lua_close", api.close_);
        return complete ? &api : nullptr;
    }();
    return loaded;
}

void* ScriptLuaJit::NewState(const char* source, bool jitOn, std::string& error)
{
    State state = newState_();
    if (state == nullptr) {
        error = "no LuaJIT state";
        return nullptr;
    }
    openLibs_(state);
    // jit.off() needs the libraries opened above and must come before the source, so that the
    // compiler is already off when the source runs.
    for (const char* chunk : {jitOn ? "" : "jit.off()", source}) {
        if (loadString_(state, chunk) != 0 || pcall_(state, 0, 0, 0) != 0) {
            const char* message = toString_(state, -1, nullptr);
            // Copied before the state closes, since Lua owns the text; an error value that is not
            // a string or number gives null.
            error = message != nullptr ? message : "LuaJIT error";
            close_(state);
            return nullptr;
        }
    }
    return state;
}

double ScriptLuaJit::Run(void* state)
{
    // lua_getglobal is only a macro in Lua 5.1, with no symbol to resolve, so the globals table is
    // read through its pseudo-index.
    getField_(state, kLuaJitGlobalsIndex, "run");
    call_(state, 0, 1);
    const double value = toNumber_(state, -1);
    // Index -2 drops just the result, so repeated runs leave the stack level unchanged.
    setTop_(state, -2);
    return value;
}

void ScriptLuaJit::Close(void* state) { close_(state); }
