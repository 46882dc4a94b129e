#pragma once
// Test support for builtins, natives and dynamic arrays: a leak guard that
// counts String blocks and script objects, and a stack over a real
// compiler's tables on which builtins and natives are called directly.
#include <cstdint>
#include <initializer_list>

#include <gtest/gtest.h>

#include "core/memory/ObjectHeap.h"
#include "core/text/Name.h"
#include "core/text/StringData.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmBuiltins.h"
#include "script/vm/VmSlots.h"
#include "script/vm/VmStack.h"

// Declared first (in a test body or as a fixture's first member) so that it
// is destroyed last: then no String block and no object-heap block may be
// left over from what was made after it. Names are interned for good by the
// global name table, so the texts a test turns into Names are interned (and
// their full text cached) before the counts are taken.
class VmLeakGuard {
public:
    VmLeakGuard(std::initializer_list<const char*> names = {})
    {
        for (const char* text : names)
            Name(text).ToString();
        strings_ = StringLiveBlockCount();
        objects_ = ObjectHeap::LiveCount();
    }
    ~VmLeakGuard()
    {
        EXPECT_EQ(StringLiveBlockCount(), strings_) << "String blocks left behind";
        EXPECT_EQ(ObjectHeap::LiveCount(), objects_) << "script objects left behind";
    }
    VmLeakGuard(const VmLeakGuard&) = delete;
    VmLeakGuard& operator=(const VmLeakGuard&) = delete;

private:
    int32_t strings_ = 0;
    int32_t objects_ = 0;
};

// A stack of 256 slots over a compiler's tables, for calling builtins and
// natives by hand.
class VmBuiltinRig {
public:
    VmBuiltinRig() : compiler(false), stack(256)
    {
        stack.tables = &compiler.tables;
        stack.compiler = &compiler;
    }

    const char* Call(VmBuiltin builtin) { return kVmBuiltins[builtin].handler(&stack); }
    void Push(uint32_t value) { stack.Push(value); }
    void PushLong(uint64_t value)
    {
        stack.sp -= 2;
        VmSlot::SetULong(stack.sp, value);
    }
    void PushString(const char* text) { stack.PushString(String(text)); }
    uint32_t Slot(int32_t i) const { return stack.sp[i]; }
    uint64_t Long(int32_t i) const { return VmSlot::ULong(stack.sp + i); }
    String& StringSlot(int32_t i) { return VmSlot::StringAt(stack.sp + i); }
    int32_t Depth() const { return stack.Depth(); }
    // Releases a String slot and pops it.
    void PopString()
    {
        stack.DestroyStringAt(0);
        stack.Pop(1);
    }

    ScriptCompiler compiler;
    VmStack stack;
};
