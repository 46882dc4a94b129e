#pragma once
// ScriptModule: the process-wide host of the game's script program. One
// module exists between Create and Destroy; Get returns it, or null.
//
// Object packages save and load script values through the module: a
// function pointer (value kind 19, a 32-bit code address) and a delegate
// (value kind 21, {object, function}) are written by name and bound again by
// name once a load has finished. InstallSerializerHooks puts the module's
// seven hooks into the context of one package save or load; a package's
// `hook` delegate calls it (the editor map binds both of its packages so).
//
// While the module has no engine (`symbols` null) only values without a
// target pass: a null function pointer and a delegate without an object save
// and load, anything else fails to save, and every recorded fix-up fails
// with its log line. With a null module every hooked value fails to save
// and to load.
#include <cstdint>

#include "core/text/Name.h"

class SerializeContext;
class ScriptSymbols;
class Stream;

namespace Core {
class Object;
}

// The stored form of a script delegate (value kind 21): the object its method
// runs on (not a counted reference) and the function value (even: a code
// address; odd 2k + 1: virtual slot k; 0: none).
struct ScriptDelegateValue {
    Core::Object* object;
    uint32_t function;
};
static_assert(sizeof(ScriptDelegateValue) == 2 * sizeof(void*));

class ScriptModule {
public:
    static ScriptModule* Create();                  // the global module, without an engine
    static void Destroy();                          // frees it; Get is null afterwards
    static ScriptModule* Get();

    // Binds the context's save, load and skip hooks of both value kinds and
    // its load-finished hook to the module's bodies (module null: bodies that
    // fail and a load-finished hook that does nothing).
    static void InstallSerializerHooks(ScriptModule* module, SerializeContext* context);
    // The same for the module that exists now; the editor map's packages call this.
    static void InstallCurrentSerializerHooks(SerializeContext* context);

    ScriptSymbols* symbols = nullptr;               // the built program's symbols; null: no engine

private:
    // Hook bodies (kind 19: function pointers, kind 21: delegates).
    bool SaveFunctionPointer(const void* value, Stream* stream);
    bool LoadFunctionPointer(void* destination, Stream* stream);
    bool SaveDelegate(const void* value, Stream* stream);
    bool LoadDelegate(void* destination, Stream* stream);
    bool SkipFunctionPointer(Stream* stream);
    bool SkipDelegate(Stream* stream);
    void ResolveScriptFixups(SerializeContext* context);

    uint32_t ResolveFunction(Name name);            // 0 when no function has the name
    bool ResolveDelegate(ScriptDelegateValue& delegate, Name method, bool isVirtual);
};
