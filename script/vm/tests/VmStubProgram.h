#pragma once
// Test support: an engine whose program is a row of stub functions with
// C++ bodies. Stub k pushes k, calls the one native (function-table entry
// 0) and returns; the native hands the frame to the body the test set for
// k, which sees sp[0] = k, sp[1] = the return address and the stub's
// arguments from sp[2] (the stub's slot 0 is sp[2]). Element functions,
// comparators, constructors and destructors of test types are such stubs.
//
// The program's global data is shared with the compiler's tables, whose
// function table holds the builtins and the language's natives.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/object/RefCounted.h"
#include "script/vm/ScriptContext.h"
#include "script/vm/ScriptEngine.h"
#include "script/vm/tests/ScriptTestProgram.h"

class VmStubProgram {
public:
    using Body = std::function<void(VmStack* stack)>;
    static constexpr int32_t kStubCount = 24;

    explicit VmStubProgram(int32_t mode = ScriptEngine::kModeDebug);
    ~VmStubProgram();
    VmStubProgram(const VmStubProgram&) = delete;
    VmStubProgram& operator=(const VmStubProgram&) = delete;

    int32_t Stub(int32_t k) const { return stubs_[size_t(k)]; }   // first code word
    void SetBody(int32_t k, Body body) { bodies_[size_t(k)] = std::move(body); }
    // An unused stub with this body.
    int32_t NewStub(Body body);

    ScriptTestProgram& Program() { return *program_; }
    ScriptEngine& Engine() { return program_->Engine(); }
    ScriptCompiler& Compiler() { return *Engine().compiler; }
    ScriptContext& Context() { return *context_; }
    VmStack& Stack() { return context_->stack; }

    // A registered type record of the compiler (owned by it).
    DataType* AddType(int32_t kind, int32_t size, int32_t alignment);

    // Calls a native with a frame built by the caller on Stack().
    void CallNative(NativeFunction native) { native(&Stack()); }

    static void Dispatch(VmStack* stack);

private:
    std::unique_ptr<ScriptTestProgram> program_;
    Ref<ScriptContext> context_;
    std::vector<int32_t> stubs_;
    std::vector<Body> bodies_;
    int32_t used_ = 0;
};
