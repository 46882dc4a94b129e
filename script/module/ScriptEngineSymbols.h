#pragma once
// ScriptEngineSymbols: the symbols of the program a ScriptEngine holds, as
// the script module's serializer hooks ask for them. Names come back as
// Names (none when the engine knows none); function indices are the
// engine's (first code word of a function, minus a vtable slot for a
// virtual method). An engine without a built program answers none to
// everything, so every fix-up then fails with its message.
#include "script/module/ScriptSymbols.h"

class ScriptEngine;

class ScriptEngineSymbols final : public ScriptSymbols {
public:
    explicit ScriptEngineSymbols(ScriptEngine* engine) : engine_(engine) {}  // the engine outlives this

    Name FunctionNameAt(uint32_t codeAddress) override;
    Name DelegateFunctionName(const Core::Object* object, uint32_t function) override;
    int32_t FindFunction(Name name) override;
    uint32_t FunctionAddress(int32_t index) override;
    int32_t FindMethodIndex(Name method, Name scriptClass, bool isVirtual) override;
    Name ScriptClassName(const Core::Object* object) override;  // from the object's script vtable

private:
    ScriptEngine* engine_;
};
