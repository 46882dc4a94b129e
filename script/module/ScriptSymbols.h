#pragma once
// ScriptSymbols: what the script module's serializer hooks ask of a built
// script program: the names behind code addresses and delegate functions
// when saving, and addresses for names when binding a load. The script
// engine answers these; a module without an engine has no symbols, and then
// no name can be given or found.
#include <cstdint>

#include "core/text/Name.h"

namespace Core {
class Object;
}

class ScriptSymbols {
public:
    virtual ~ScriptSymbols() = default;

    // The global function that starts at a code address; none when no function starts there.
    virtual Name FunctionNameAt(uint32_t codeAddress) = 0;
    // The method a delegate's function value names on its object (even: a code
    // address, odd 2k + 1: virtual slot k); none when it names none.
    virtual Name DelegateFunctionName(const Core::Object* object, uint32_t function) = 0;
    virtual int32_t FindFunction(Name name) = 0;                  // index >= 1, else below 1
    virtual uint32_t FunctionAddress(int32_t index) = 0;          // the value a function pointer or delegate stores
    // The index of a method of a script class (or of the global function
    // class::name): > 0 a function, < 0 a virtual slot, 0 absent.
    virtual int32_t FindMethodIndex(Name method, Name scriptClass, bool isVirtual) = 0;
    virtual Name ScriptClassName(const Core::Object* object) = 0;  // none for an object without a script class
};
