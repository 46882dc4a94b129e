#pragma once
// Test support for dynamic arrays: __da_ natives called with the frame that
// compiled code builds, on a stub program whose stubs serve as the element
// types' script functions.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/text/String.h"
#include "script/vm/VmDynamicArray.h"
#include "script/vm/VmNatives.h"
#include "script/vm/tests/VmStubProgram.h"

class VmArrayRig {
public:
    VmStack& Stack() { return stubs.Stack(); }
    ScriptCompiler& Compiler() { return stubs.Compiler(); }
    const DataType* Builtin(int32_t kind) { return Compiler().types[Compiler().BuiltinType(kind)->typeIndex]; }

    // this = array, slot 0 the type index (or, for __da_slice, what the
    // caller gives), slot 1 a caller's this, the argument words from slot 2,
    // then resultSlots zeroed slots. Answers the result words.
    std::vector<uint32_t> Call(NativeFunction native, void* array, uint32_t slot0, const std::vector<uint32_t>& args,
                               int32_t resultSlots = 0)
    {
        VmStack& stack = Stack();
        uint32_t* mark = stack.sp;
        void* caller = stack.thisObject;
        stack.PushZeros(resultSlots);
        for (size_t i = args.size(); i-- > 0;)
            stack.Push(args[i]);
        stack.Push(0x5A5A5A5A);
        stack.thisObject = array;
        stack.Push(slot0);
        native(&stack);
        EXPECT_EQ(mark - stack.sp, int32_t(args.size()) + 2 + resultSlots) << "a native moved sp";
        EXPECT_EQ(stack.sp[1], 0x5A5A5A5Au);
        std::vector<uint32_t> results(stack.sp + 2 + args.size(), mark);
        stack.thisObject = caller;
        stack.sp = mark;
        return results;
    }
    std::vector<uint32_t> Call(NativeFunction native, void* array, const DataType* type,
                               const std::vector<uint32_t>& args, int32_t resultSlots = 0)
    {
        return Call(native, array, uint32_t(type->typeIndex), args, resultSlots);
    }
    int32_t CallInt(NativeFunction native, void* array, const DataType* type, const std::vector<uint32_t>& args)
    {
        return int32_t(Call(native, array, type, args, 1)[0]);
    }

    // An array of ints (or other 4-byte values) as a vector.
    static std::vector<int32_t> Ints(const DynamicArray& array)
    {
        return std::vector<int32_t>(reinterpret_cast<int32_t*>(array.items),
                                    reinterpret_cast<int32_t*>(array.items) + array.count);
    }
    // Takes over a String reference held in a word.
    static String Adopt(uint32_t word)
    {
        String text;
        std::memcpy(static_cast<void*>(&text), &word, sizeof(word));
        return text;
    }
    static uint32_t Handle(const String& text)
    {
        uint32_t word;
        std::memcpy(&word, static_cast<const void*>(&text), sizeof(word));
        return word;
    }
    // Frees an array's elements and storage through the natives.
    void Free(DynamicArray& array, const DataType* type)
    {
        Call(VmNativeOp::DaReset, &array, type, {});
        EXPECT_EQ(array.items, nullptr);
    }

    VmStubProgram stubs;
};
