/*
 * Builds a script program whose functions all funnel into one native, which picks a C++ body by
 * the number on top of the stack. The constructor assembles the stubs, registers the dispatcher,
 * creates a context and then publishes the object through a global pointer. Dispatch has no other
 * way to the bodies, so one object at a time can be in use.
 */
#include "script/vm/tests/VmStubProgram.h"

#include <gtest/gtest.h>

#include "script/vm/VmNatives.h"

namespace {

VmStubProgram* g_vmStubProgram = nullptr;

// The engine holds the builtins and the language's natives; the dispatcher
// is the first native after them.
constexpr int32_t kVmStubDispatchIndex = kVmFirstLanguageNative + kVmLanguageNativeCount;

// Stub k starts at word 2 + 4k, for example stub 3 at word 14. The pop removes k again so that ret
// finds the return address.
VmAssembler VmStubCode(std::vector<int32_t>& stubs)
{
    VmAssembler code;
    for (int32_t k = 0; k < VmStubProgram::kStubCount; ++k) {
        stubs.push_back(code.Here());
        code.Function("stub" + std::to_string(k));
        code.Op(VmOp::push_iconst, k);
        code.Op(VmOp::ncall, kVmStubDispatchIndex);
        code.Op(VmOp::pop, 1);
        code.Op(VmOp::ret, 0);
    }
    return code;
}

}  // namespace

VmStubProgram::VmStubProgram(int32_t mode) : bodies_(kStubCount)
{
    program_ = std::make_unique<ScriptTestProgram>(mode, VmStubCode(stubs_));
    // The first native of the host dispatches to the bodies.
    EXPECT_EQ(program_->AddNative("stub_dispatch", &VmStubProgram::Dispatch), kVmStubDispatchIndex);
    context_ = Engine().CreateContext(4096);
    g_vmStubProgram = this;
}

VmStubProgram::~VmStubProgram()
{
    // The context goes before the program that owns its engine, and the pointer last, so a stub
    // run during teardown still finds its body.
    context_.Reset();
    program_.reset();
    g_vmStubProgram = nullptr;
}

int32_t VmStubProgram::NewStub(Body body)
{
    // Counts from stub 0 regardless of SetBody, and allows at most kStubCount calls.
    const int32_t k = used_++;
    bodies_[size_t(k)] = std::move(body);
    return Stub(k);
}

DataType* VmStubProgram::AddType(int32_t kind, int32_t size, int32_t alignment)
{
    auto* type = new DataType;
    type->kind = kind;
    type->size = size;
    type->alignment = alignment;
    type->name = String::FromFormat("test_type_%d", Compiler().types.count);
    return Compiler().RegisterType(type);
}

void VmStubProgram::Dispatch(VmStack* stack)
{
    const Body& body = g_vmStubProgram->bodies_[size_t(stack->sp[0])];
    if (body)
        body(stack);
}
