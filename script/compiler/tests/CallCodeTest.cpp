// The code of calls in a hand-built frame: the call words of each kind of
// callee, argument conversion, temporaries for const references, variadic
// runs, format checks, intrinsics, latent calls, inlining limits and
// operator calls on struct operands.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/SymbolScope.h"
#include "script/compiler/tests/CompilerTestSupport.h"

namespace {

using ScriptTest::ListCode;
using ScriptTest::TestEngine;

// The column comes first and the line second, while messages print the line first. Nodes built
// here carry this place, which is why the expected errors begin with "4:6: ".
const SourceLocation kCallWhere{6, 4, String("c.script")};
// Set on a property's alias node, this flag makes a call through it answer with the array's
// element type instead of the native's return type.
constexpr uint16_t kPropertyReturnsElementForTest = 0x800;

// The tests compare generated code and do not run it, so a native needs no more than an address to
// register.
void CallTestNative(VmStack*) {}

// A class Actor with a method "caller" whose frame is entered; functions
// and namespaces are declared around it. Nodes made here are freed with it.
class CallCodeFrame : public ::testing::Test {
protected:
    // Builds the function the calls are made from. The member initializers have already made the
    // scopes and nodes; the body below links them. Tests later change caller->qualifiers to make
    // the caller a state, const or static function.
    CallCodeFrame()
    {
        global->AddRef();
        compiler.fusion = 0;                    // the listings show the calls' own words
        caller->qualifiers = QualMethod;
        caller->scope = arguments;
        // A function node's children have a fixed order: return type, name, argument list, and
        // then the body, which the inlining test adds as child 3. The name node's scope is the
        // class, and the latent call test finds the function under Actor::Tick.
        caller->AddChild(VoidType());
        caller->AddChild(NewAstNode<AstText>(AST_IDENT, kCallWhere, String("Tick")))->scope = actor;
        caller->AddChild(NewAstNode<AstNode>(AST_ARG_LIST, kCallWhere));
        body->owner = caller;
        actor->owner = actorClass;
        actorClass->scope = actor;
        actorClass->builtType = QualType(ActorType());
    }
    // Nodes are deleted first, then the fixture's reference to the scope tree is dropped. The
    // engine is a member and is destroyed after this body, so the compiler still exists while both
    // go.
    ~CallCodeFrame() override
    {
        for (AstNode* node : nodes)
            delete node;
        global->Release();
    }
    // Takes ownership of a root node. A node attached with AddChild is left to its parent and must
    // not be kept as well, or it would be freed twice.
    template <typename T>
    T* Keep(T* node)
    {
        nodes.push_back(node);
        return node;
    }
    DataType* ActorType()
    {
        DataType* type = new DataType();
        type->kind = DataType::KindClass;
        type->size = 16;
        type->alignment = 4;
        type->name = String("Actor");
        // This number turns up in the latent call's listing as push_iconst 77, pushed ahead of the
        // resume label.
        type->classId = 77;
        return compiler.RegisterType(type);
    }
    SymbolScope* Named(SymbolScope* parent, int32_t kind, const char* name)
    {
        SymbolScope* scope = parent->AddNamedChild(String(name), new SymbolScope(kind));
        scope->name = name;
        return scope;
    }
    // A parameter: type name [= default].
    AstNode* Param(AstNode* typeNode, const char* name, AstNode* defaultValue = nullptr)
    {
        AstNode* parameter = NewAstNode<AstArg>(AST_ARG, kCallWhere);
        parameter->AddChild(typeNode);
        parameter->AddChild(NewAstNode<AstText>(AST_IDENT, kCallWhere, String(name)));
        // The default is an optional third child, and a parameter without one is required. With
        // add(int a, int b = 5) that makes one or two arguments legal, which is where "expected 1"
        // in the count test comes from.
        if (defaultValue)
            parameter->AddChild(defaultValue);
        return parameter;
    }
    AstNode* Ellipsis() { return NewAstNode<AstLeaf>(AST_ARG_ELLIPSIS, kCallWhere); }
    // A function declared in where (its name node there too), with its own
    // arguments scope; qualifiers as given. No code position yet.
    AstFunc* Function(SymbolScope* where, const char* name, AstNode* returnType,
                      std::initializer_list<AstNode*> parameters, uint64_t qualifiers = 0)
    {
        // Kept as a root, since the symbol entry made below is a plain pointer to it. Declaring
        // the same name again in the same scope replaces that entry, so later uses bind to the
        // newer function.
        AstFunc* function = Keep(NewAstNode<AstFunc>(AST_FUNC, kCallWhere));
        function->qualifiers = qualifiers;
        function->scope = where->AddChild(new SymbolScope(SymbolScope::Arguments));
        function->AddChild(returnType);
        AstNode* nameNode = function->AddChild(NewAstNode<AstText>(AST_IDENT, kCallWhere, String(name)));
        nameNode->scope = where;
        AstNode* list = function->AddChild(NewAstNode<AstNode>(AST_ARG_LIST, kCallWhere));
        for (AstNode* parameter : parameters)
            list->AddChild(parameter);
        where->symbols.FindOrAdd(String(name)).Value() = function;
        return function;
    }
    void RegisterNative(const char* name) { compiler.tables.RegisterFunction(String(name), &CallTestNative); }
    // A local of the caller's body, allocated in its frame.
    AstNode* Local(const char* name, AstNode* typeNode)
    {
        AstNode* list = Keep(NewAstNode<AstVarDeclList>(AST_VAR_DECL_LIST, kCallWhere));
        list->AddChild(typeNode);
        AstNode* declaration = list->AddChild(NewAstNode<AstVarDecl>(AST_VAR_DECL, kCallWhere));
        declaration->AddChild(NewAstNode<AstText>(AST_IDENT, kCallWhere, String(name)));
        declaration->scope = body;
        body->symbols.FindOrAdd(String(name)).Value() = declaration;
        QualType type;
        typeNode->GetResultType(type, compiler);
        // For a local, codePosition holds its place in the frame and not a place in the code. The
        // type's size decides how far earlier locals move down.
        declaration->codePosition = body->AllocLocal(type, false);
        return declaration;
    }
    // The arguments scope is entered first so that the body ends up innermost, as it would be
    // while the body's statements are compiled. The scopes stay entered for the rest of the test.
    void Enter()
    {
        compiler.PushScope(arguments);
        compiler.PushScope(body);
        compiler.ResetScopeSerial();
    }
    // A name used in the caller's body, bound to what it finds there.
    AstIdent* Use(const char* name, uint64_t qualifiers = 0)
    {
        AstIdent* ident = NewAstNode<AstIdent>(AST_IDENT, kCallWhere, String(name));
        ident->scope = body;
        ident->qualifiers = qualifiers;
        EXPECT_TRUE(ident->Resolve(context)) << name;
        EXPECT_NE(ident->target, nullptr) << name;
        return ident;
    }
    // The constant is marked resolved by hand, as no resolve pass runs over trees built here. The
    // value is stored as its unsigned 32-bit pattern.
    AstNode* Int(int32_t value)
    {
        AstNode* constant = NewAstNode<AstConstInt>(kCallWhere, nullptr);
        constant->value = uint32_t(value);
        constant->SetFlags(NodeResolved);
        return constant;
    }
    // The underscore matters: a member named String would hide the String class that the other
    // helpers construct.
    AstNode* String_(const char* text)
    {
        AstNode* literal = NewAstNode<AstStringLit>(AST_STRING_LIT, kCallWhere, String(text));
        literal->SetFlags(NodeResolved);
        return literal;
    }
    // Child 0 is the callee and the arguments follow from child 1. The call is kept as a root, so
    // a test that puts a call under a statement has to build its own AstCall. Inside this function
    // the parameter hides the member scope also named arguments.
    AstCall* Call(AstNode* calleeNode, std::initializer_list<AstNode*> arguments)
    {
        AstCall* call = Keep(NewAstNode<AstCall>(AST_CALL, kCallWhere));
        call->scope = body;
        call->AddChild(calleeNode);
        for (AstNode* argument : arguments)
            call->AddChild(argument);
        return call;
    }
    // The call's code as a value (from the mark on); errors fail the test.
    std::string Code(AstNode* call)
    {
        // Code and stack values pile up over a test. A second call in the same test therefore
        // starts at a later position, and if the first left a result, the locals lie one value
        // deeper.
        const int32_t mark = compiler.CodeSize();
        EXPECT_TRUE(call->GenerateCode(compiler)) << engine.Messages();
        return ListCode(compiler, mark);
    }
    // The first error of a call's code generation.
    std::string Error(AstNode* call)
    {
        EXPECT_FALSE(call->GenerateCode(compiler));
        return engine.errors.empty() ? std::string() : engine.errors.front();
    }
    // These helpers make a new node on each call, because a node has one parent and cannot be
    // shared between two declarations.
    AstNode* IntType() { return NewAstNode<AstTypeInt>(kCallWhere); }
    AstNode* FloatType() { return NewAstNode<AstTypeFloat>(kCallWhere); }
    AstNode* VoidType() { return NewAstNode<AstTypeVoid>(kCallWhere); }
    AstNode* BoolType() { return NewAstNode<AstTypeBool>(kCallWhere); }
    AstNode* StringType() { return NewAstNode<AstTypeString>(kCallWhere); }
    // Changes the node it is given and hands the same one back; it does not copy.
    AstNode* ConstRef(AstNode* typeNode)
    {
        typeNode->qualifiers |= QualConst | QualReference;
        return typeNode;
    }
    // The type the compiler records for the value on top of the stack, which after a call with a
    // result is that result.
    int32_t TopKind() const { return compiler.localTypes.Last().Kind(); }

    std::vector<AstNode*> nodes;                // first: the members below keep nodes
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    ResolveContext context;
    // The order of these members matters: Actor is made in global, arguments in Actor and body in
    // arguments. Moving one up would have its initializer use a pointer that is not set yet.
    SymbolScope* global = new SymbolScope(SymbolScope::Global);
    SymbolScope* actor = Named(global, SymbolScope::Class, "Actor");
    SymbolScope* arguments = actor->AddChild(new SymbolScope(SymbolScope::Arguments));
    SymbolScope* body = arguments->AddChild(new SymbolScope(SymbolScope::Function));
    AstFunc* caller = Keep(NewAstNode<AstFunc>(AST_FUNC, kCallWhere));
    AstTypeClass* actorClass = Keep(NewAstNode<AstTypeClass>(AST_CLASS, kCallWhere));
};

// add(int a, int b = 5) at a known position.
TEST_F(CallCodeFrame, ADirectCallReservesTheResultAndPushesTheArgumentsLastFirst)
{
    AstFunc* add = Function(global, "add", IntType(), {Param(IntType(), "a"), Param(IntType(), "b", Int(5))});
    // Call operands are relative to the word after the call. Code in this fixture starts at
    // position 2, so the first call below is the word at 6 and its operand is 2 - 7 = -5. The
    // second call is the word at 12, giving 2 - 13 = -11.
    add->codePosition = 2;
    Enter();
    Local("x", IntType());
    Local("f", FloatType());
    // After push_raw 1 reserves the result, f is at 1 and x at 2. Pushing the converted f moves x
    // to 3, hence lpush32 1 and then lpush32 3. In the second call x is at 4, because the first
    // result is still on the stack below the new slot and the default 5.
    const int32_t values = compiler.LocalCount();
    // f converts to int; the result slot stays as the call's value.
    EXPECT_EQ(Code(Call(Use("add"), {Use("x"), Use("f")})), "push_raw 1; lpush32 1; conv_ftoi; lpush32 3; call -5; pop 1; pop 1");
    EXPECT_EQ(compiler.LocalCount(), values + 1);
    EXPECT_EQ(TopKind(), DataType::KindInt);
    // A missing argument takes the parameter's default.
    EXPECT_EQ(Code(Call(Use("add"), {Use("x")})), "push_raw 1; push_iconst 5; lpush32 4; call -11; pop 1; pop 1");
}

TEST_F(CallCodeFrame, AFunctionWithoutCodeGetsAForwardCallPatchedLater)
{
    AstFunc* later = Function(global, "later", VoidType(), {});
    Enter();
    AstCall* call = Call(Use("later"), {});
    const int32_t mark = compiler.CodeSize();
    EXPECT_TRUE(call->GenerateCode(compiler)) << engine.Messages();
    // The function has no position yet, so the call is recorded in the callee's fixup list. The
    // operand is not final at this point, and the test checks just the opcode.
    ASSERT_EQ(later->callFixups.count, 1);
    EXPECT_EQ(VmOpOf(compiler.code[mark]), VmOp::call);
    EXPECT_EQ(compiler.CodeSize(), mark + 1) << "a void call leaves nothing to pop";
}

// A number of arguments passed to add, and the error this count must give.
struct CountErrorRow {
    int32_t arguments;
    const char* message;
};

TEST_F(CallCodeFrame, ArgumentCountsAreChecked)
{
    Function(global, "add", IntType(), {Param(IntType(), "a"), Param(IntType(), "b", Int(5))});
    Enter();
    Local("x", IntType());
    const CountErrorRow rows[] = {
        {3, "too many arguments to call `add'"},
        {0, "not enough arguments to call `add'; got 0 expected 1"},
    };
    for (const CountErrorRow& row : rows) {
        // Error returns the first entry, so without this the second row would see the first row's
        // message.
        engine.errors.clear();
        AstCall* call = Call(Use("add"), {});
        for (int32_t i = 0; i < row.arguments; ++i)
            call->AddChild(Use("x"));
        EXPECT_EQ(Error(call), std::string("4:6: ") + row.message);
    }
}

TEST_F(CallCodeFrame, AConstReferenceGivenAValueGetsTheAddressOfATemporary)
{
    // A const reference accepts a plain value, unlike the non-const one in
    // AReferenceParameterNeedsItsOwnType, because the callee can be given the address of a
    // temporary.
    AstFunc* take = Function(global, "take", IntType(), {Param(ConstRef(IntType()), "v")});
    take->codePosition = 2;
    Enter();
    AstNode* sum = NewAstNode<AstBinaryOp>(AST_OP_ADD, kCallWhere);
    sum->AddChild(Int(1));
    sum->AddChild(Int(2));
    AstCall* call = Call(Use("take"), {sum});
    // Folding is run by hand ahead of code generation, so the argument is already the constant 3
    // and no add appears in the listing.
    EXPECT_TRUE(call->FoldConstants(compiler));
    const int32_t values = compiler.LocalCount();
    // The 3 lies under the result slot; the argument is its address; after
    // the call the result moves over it.
    EXPECT_EQ(Code(call), "push_iconst 3; push_raw 1; lpushadr 1; call -4; pop 1; lstoreptr 1");
    EXPECT_EQ(compiler.LocalCount(), values + 1);
    EXPECT_EQ(TopKind(), DataType::KindInt);
}

TEST_F(CallCodeFrame, AStringTemporaryIsReleasedAfterTheCall)
{
    AstFunc* length = Function(global, "length", VoidType(), {Param(ConstRef(StringType()), "s")});
    length->codePosition = 2;
    Enter();
    Local("s", StringType());
    AstNode* joined = NewAstNode<AstBinaryOp>(AST_OP_ADD, kCallWhere);
    joined->AddChild(Use("s"));
    joined->AddChild(Use("s"));
    // The second string push has operand 1 because the first copy now lies on top of s. The
    // function returns void, so there is no result slot and the joined string is at 0 when its
    // address is taken. The string must outlive the call, which is why its release comes after the
    // argument is popped.
    const std::string code = Code(Call(Use("length"), {joined}));
    // The joined string, its address as the argument, the call, then the
    // string released where it lies and popped.
    EXPECT_EQ(code,
              "push_iconst 0; bcall \"*LPUSHSTR\"; push_iconst 1; bcall \"*LPUSHSTR\"; bcall \"*LSTRADD\"; "
              "lpushadr 0; call -7; pop 1; bcall \"*LDELSTR0\"; pop 1");
}

// namespace __float { native float acos(float v); } called from the frame.
TEST_F(CallCodeFrame, ARegisteredNativeIsCalledByItsQualifiedName)
{
    SymbolScope* floats = Named(global, SymbolScope::Namespace, "__float");
    AstFunc* acos = Function(floats, "acos", FloatType(), {Param(FloatType(), "v")}, QualNative);
    RegisterNative("__float::acos");
    Enter();
    Local("x", FloatType());
    // Use binds names that can be found from the body, and acos lies in a namespace. An identifier
    // that does resolve is taken instead, then renamed and pointed at acos by hand.
    AstIdent* callee = Use("x");
    callee->name = String("acos");
    callee->target = acos;
    const std::string code = Code(Call(callee, {Use("x")}));
    EXPECT_EQ(code, "push_raw 1; lpush32 1; ncall \"__float::acos\"; pop 1");
    EXPECT_EQ(TopKind(), DataType::KindFloat);
}

TEST_F(CallCodeFrame, AnUnregisteredNativeFailsOnlyWhenCalled)
{
    // Declared but not registered. The declaration passes without complaint, and the lookup fails
    // when code for a call is generated.
    Function(global, "missing", VoidType(), {}, QualNative);
    Enter();
    EXPECT_EQ(Error(Call(Use("missing"), {})), "4:6: native function not found: `missing'");
}

TEST_F(CallCodeFrame, AnAssertCallVanishesInARelease)
{
    AstFunc* check = Function(global, "check", VoidType(), {Param(BoolType(), "b")}, QualAssert);
    check->codePosition = 2;
    Enter();
    Local("x", IntType());
    // The switch is read when the call is generated, so the same callee can be compiled both ways
    // in one test. In a release the argument is dropped together with the call, and generation
    // still reports success. Otherwise the int x is made a bool by icmpnz first.
    compiler.release = 1;
    EXPECT_EQ(Code(Call(Use("check"), {Use("x")})), "");
    compiler.release = 0;
    EXPECT_EQ(Code(Call(Use("check"), {Use("x")})), "lpush32 0; icmpnz; call -3; pop 1");
}

TEST_F(CallCodeFrame, SqrtOfAnIntConstantIsOneFsqrtOnAFloat)
{
    // No native is registered here, and none is needed: the intrinsic becomes an instruction of
    // its own instead of a call through the native table.
    Function(global, "sqrt", FloatType(), {Param(FloatType(), "v")}, QualNative | QualIntrinsic);
    Enter();
    Local("x", IntType());
    const int32_t values = compiler.LocalCount();
    AstCall* call = Call(Use("sqrt"), {Int(2)});
    EXPECT_EQ(Code(call), "push_fconst 2; fsqrt");
    // The int constant in the tree is replaced by a float one, which is why there is no conv_itof.
    // fsqrt works on the value on top of the stack, so no result slot is reserved and one value
    // remains.
    EXPECT_EQ(call->Child(1)->kind, AST_CONST_FLOAT);
    EXPECT_EQ(compiler.LocalCount(), values + 1);
    EXPECT_EQ(TopKind(), DataType::KindFloat);
    // A value converts at run time.
    EXPECT_EQ(Code(Call(Use("sqrt"), {Use("x")})), "lpush32 1; conv_itof; fsqrt");
    engine.errors.clear();
    // The intrinsic checks its own argument count, with a message that differs from the one
    // ordinary calls give.
    EXPECT_EQ(Error(Call(Use("sqrt"), {Use("x"), Use("x")})), "4:6: invalid number of arguments to sqrt");
}

TEST_F(CallCodeFrame, AnIntrinsicMustBeNative)
{
    // Marked as an intrinsic but not as native, which is the one thing wrong with this
    // declaration.
    Function(global, "bsf", IntType(), {Param(IntType(), "v")}, QualIntrinsic);
    Enter();
    EXPECT_EQ(Error(Call(Use("bsf"), {Int(1)})), "4:6: intrinsics must be native functions");
}

// native void printf(string format, ...) marked __format.
TEST_F(CallCodeFrame, AFormatLiteralMustMatchTheArgumentCount)
{
    Function(global, "printf", VoidType(), {Param(StringType(), "format"), Ellipsis()}, QualNative | QualFormat);
    // Registered so that the errors below come from the format check and not from a native that
    // cannot be found.
    RegisterNative("printf");
    Enter();
    Local("x", IntType());
    // The literal is checked against the arguments at compile time: first two conversions for one
    // value, then an integer conversion for a string.
    EXPECT_EQ(Error(Call(Use("printf"), {String_("%d %d"), Use("x")})),
              "4:6: format error: argument count mismatch (got 1 expected 2)");
    engine.errors.clear();
    Local("s", StringType());
    EXPECT_EQ(Error(Call(Use("printf"), {String_("%d"), Use("s")})), "4:6: format type mismatch");
}

TEST_F(CallCodeFrame, AVariadicValueIsFollowedByItsTypeAndTheRunByItsCount)
{
    Function(global, "printf", VoidType(), {Param(StringType(), "format"), Ellipsis()}, QualNative | QualFormat);
    RegisterNative("printf");
    Enter();
    Local("x", IntType());
    const int32_t values = compiler.LocalCount();
    const int32_t mark = compiler.CodeSize();
    ASSERT_TRUE(Call(Use("printf"), {String_("%d"), Use("x")})->GenerateCode(compiler)) << engine.Messages();
    const std::string code = ListCode(compiler, mark);
    // The function is void, so everything pushed for the call, the type and count words included,
    // has to be gone again.
    EXPECT_EQ(compiler.LocalCount(), values);
    // x, the type word, the count 1, the format, the call; the format
    // string released, then the four words popped.
    EXPECT_EQ(code, "lpush32 0; " + ScriptTest::ListWord(compiler, compiler.code[mark + 1]) +
                        "; push_iconst 1; push_iconst 0; bcall \"*LPUSHSTR_CONST\"; ncall \"printf\"; "
                        "bcall \"*LDELSTR0\"; pop 1; pop 1; pop 1; pop 1");
    // The type word holds the int record's address as an unsigned pattern,
    // whatever half of the address space it lies in.
    const uint32_t typeWord = compiler.code[mark + 1];
    const uint32_t expected = uint32_t(reinterpret_cast<uintptr_t>(compiler.BuiltinType(DataType::KindInt)));
    // The word either carries the value in its signed operand or has an operand that indexes
    // intPool. Casting both forms to uint32_t lets a negative operand compare equal to an address
    // pattern with its top bit set.
    const uint32_t pushed = VmOpOf(typeWord) == VmOp::push_iconst ? uint32_t(VmSignedOperand(typeWord))
                                                                   : uint32_t(compiler.tables.intPool[VmUnsignedOperand(typeWord)]);
    EXPECT_EQ(pushed, expected);
}

// latent bool Sleep(float t), a method of Actor, called from Actor::Tick.
TEST_F(CallCodeFrame, ALatentCallInAStateFunctionSetsItsResumeLabel)
{
    AstFunc* sleep = Function(actor, "Sleep", BoolType(), {Param(FloatType(), "t")}, QualMethod | QualLatent);
    sleep->codePosition = 2;
    // Latent calls are allowed in state functions, so the caller is made one before any code is
    // generated.
    caller->qualifiers |= QualState;
    Enter();
    const int32_t mark = compiler.CodeSize();
    const int32_t values = compiler.LocalCount();
    const std::string code = Code(Call(Use("Sleep"), {Int(1)}));
    // ibnz drops a false before the ret; a true stays as the call's value.
    EXPECT_EQ(compiler.LocalCount(), values + 1);
    EXPECT_EQ(TopKind(), DataType::KindBool);
    // The string was already added while the call was generated, and adding it again is expected
    // to give the same index.
    const int32_t label = compiler.tables.AddString(String("Actor::Tick#0"));
    // The call is the eighth word, at mark + 7, and its target is 2, so the operand is 2 - (mark +
    // 8). With mark at 2 that is -8. The formula writes the same number with its sign taken out.
    EXPECT_EQ(code, "push_iconst 77; push_iconst " + std::to_string(label) +
                        "; bcall \"*LPUSHSTR_CONST\"; bmcall \"*SETSTATELABEL\"; pushz_raw 1; push_fconst 1; pushthis; "
                        "call -" + std::to_string(mark + 7 + 1 - 2) + "; popthis; pop 1; ibnz 1; ret 0");
    // The resume label is an entry of its own, recorded in the class.
    const int32_t* resume = actorClass->builtType.type->stateLabels.FindValue(compiler.Intern("Actor::Tick#0"));
    ASSERT_NE(resume, nullptr);
    // The first four words set the label and the resume point lies right behind them, at the word
    // that reserves the result. Resuming there runs the call again without setting the label anew.
    EXPECT_EQ(*resume, mark + 4);
    EXPECT_NE(compiler.functions.FindValue(compiler.Intern("Actor::Tick#0")), nullptr);
}

TEST_F(CallCodeFrame, ALatentCallNeedsAStateFunctionWithoutLocals)
{
    Function(actor, "Sleep", BoolType(), {}, QualMethod | QualLatent);
    Enter();
    // The two cases break one condition each: first the caller is no state function, then it is
    // one but has a local on the stack.
    EXPECT_EQ(Error(Call(Use("Sleep"), {})), "4:6: latent function can only be called from state functions");
    engine.errors.clear();
    caller->qualifiers |= QualState;
    Local("x", IntType());
    EXPECT_EQ(Error(Call(Use("Sleep"), {})), "4:6: cannot call latent function here with locals on stack");
}

TEST_F(CallCodeFrame, AStateFunctionCannotBeCalled)
{
    Function(actor, "Idle", VoidType(), {}, QualMethod | QualState);
    Enter();
    // This is refused for an ordinary caller too; Tick is not a state function here.
    EXPECT_EQ(Error(Call(Use("Idle"), {})), "4:6: state functions cannot be called directly");
}

// void Touch() of Actor in virtual slot 3.
TEST_F(CallCodeFrame, AVirtualMethodIsCalledThroughItsSlotUnlessQualified)
{
    AstFunc* touch = Function(actor, "Touch", VoidType(), {}, QualMethod | QualVirtual);
    touch->vtableSlot = 3;
    // The method has a known position as well as a slot, so the vcall below is chosen because the
    // method is virtual and not for want of code to call.
    touch->codePosition = 2;
    Enter();
    EXPECT_EQ(Code(Call(Use("Touch"), {})), "pushthis; vcall 3; popthis");
    // Base::Touch() inside an override: the base's own code.
    const int32_t mark = compiler.CodeSize();
    // pushthis is the word at mark and the call the one after it, so the operand is 2 - (mark +
    // 2).
    EXPECT_EQ(Code(Call(Use("Touch", QualQualified), {})), "pushthis; call -" + std::to_string(mark + 1 + 1 - 2) + "; popthis");
    // In the JIT the object stays in its register.
    compiler.jitMode = 1;
    // Just the two ends of the code are compared: a reserved word at the start and its pop at the
    // end, where the listings above have pushthis and popthis.
    EXPECT_EQ(Code(Call(Use("Touch", QualQualified), {})).substr(0, 10), "push_raw 1");
    EXPECT_EQ(ListCode(compiler, compiler.CodeSize() - 1), "pop 1");
}

// A caller and a callee whose qualifiers do not go together, and the error for an implicit this
// between them.
struct ThisErrorRow {
    uint64_t callerQualifiers;
    uint64_t calleeQualifiers;
    const char* message;
};

TEST_F(CallCodeFrame, AnImplicitThisNeedsAMatchingMethod)
{
    const ThisErrorRow rows[] = {
        {QualMethod | QualConst, QualMethod, "cannot call non-const method"},
        {QualStatic, QualMethod, "illegal call of non-static method"},
    };
    for (const ThisErrorRow& row : rows) {
        SCOPED_TRACE(row.message);
        // Declares Touch anew for each row. The new function replaces the old one in the class's
        // symbols, so Use binds to the one with this row's qualifiers.
        Function(actor, "Touch", VoidType(), {}, row.calleeQualifiers)->codePosition = 2;
        // Replaces the caller's qualifiers instead of adding to them, so the static row does not
        // keep the method bit set in the constructor.
        caller->qualifiers = row.callerQualifiers;
        engine.errors.clear();
        EXPECT_EQ(Error(Call(Use("Touch"), {})), std::string("4:6: ") + row.message);
    }
}

// Builds a chain in which each function's body calls the next, then compiles it at the allowed
// depth and one level beyond it.
TEST_F(CallCodeFrame, ElevenNestedInlineCallsCompileAndATwelfthIsTooDeep)
{
    constexpr int32_t kChain = 12;
    AstFunc* chain[kChain];
    for (int32_t i = 0; i < kChain; ++i) {
        const std::string name = "inline" + std::to_string(i + 1);
        chain[i] = Function(global, name.c_str(), VoidType(), {}, QualInline);
        chain[i]->AddChild(NewAstNode<AstNode>(AST_FUNC_BODY, kCallWhere));
    }
    // inline_k's body calls inline_k+1; the last one is empty.
    for (int32_t i = 0; i + 1 < kChain; ++i) {
        // Child 3 is the body added above. The call is built by hand because Call would keep it as
        // a root while this statement also owns it.
        AstNode* statement = chain[i]->Child(3)->AddChild(NewAstNode<AstNode>(AST_EXPR, kCallWhere));
        const std::string next = "inline" + std::to_string(i + 2);
        AstCall* call = NewAstNode<AstCall>(AST_CALL, kCallWhere);
        call->scope = body;
        call->AddChild(Use(next.c_str()));
        statement->AddChild(call);
    }
    Enter();
    // Eleven deep: the chain cut after inline11.
    AstNode* twelfth = chain[10]->Child(3)->TakeChild(0);
    EXPECT_EQ(Code(Call(Use("inline1"), {})), "");
    EXPECT_EQ(compiler.inlineDepth, 0);
    chain[10]->Child(3)->SetChild(0, twelfth);
    EXPECT_EQ(Error(Call(Use("inline1"), {})), "4:6: inline nesting too deep");
    // The depth has to return to 0 after the failure as well. A count left standing would make
    // later inline calls fail too early.
    EXPECT_EQ(compiler.inlineDepth, 0);
}

TEST_F(CallCodeFrame, AFunctionPointerIsCalledThroughFcall)
{
    AstNode* pointerType = NewAstNode<AstTypeFuncPtr>(AST_TYPE_FUNC_PTR, kCallWhere);
    pointerType->AddChild(IntType());
    pointerType->AddChild(NewAstNode<AstNode>(AST_ARG_LIST, kCallWhere))->AddChild(Param(IntType(), "v"));
    // The type is built first because Local asks the node for its result type to allocate the
    // slot.
    ASSERT_TRUE(pointerType->BuildTypes(compiler)) << engine.Messages();
    Enter();
    Local("x", IntType());
    Local("fp", pointerType);
    const int32_t values = compiler.LocalCount();
    // With the result slot reserved, fp is at 1 and x at 2. Once x is pushed, fp is at 2 as well,
    // so both loads have the same operand. fcall takes the pointer off the stack, which leaves one
    // argument to pop.
    EXPECT_EQ(Code(Call(Use("fp"), {Use("x")})), "push_raw 1; lpush32 2; lpushptr 2; fcall; pop 1");
    EXPECT_EQ(compiler.LocalCount(), values + 1);
    EXPECT_EQ(TopKind(), DataType::KindInt);
}

// native void __da_push(int elem), reached through the alias push of
// array<int> (bits 0x200: the element is the first parameter; 0x80: the
// element type's index follows the arguments).
TEST_F(CallCodeFrame, ArrayPushCallsItsNativeWithTheArrayAsObject)
{
    Function(global, "__da_push", VoidType(), {Param(IntType(), "elem")}, QualNative);
    RegisterNative("__da_push");
    AstNode* alias = Keep(NewAstNode<AstText>(AST_NPROP_METHOD, kCallWhere, String("__da_push")));
    // Both bits at once, 0x200 and 0x80.
    alias->SetFlags(0x280);
    AstNode* arrayType = NewAstNode<AstTypeDynamicArray>(AST_TYPE_DYNAMIC_ARRAY, kCallWhere);
    arrayType->AddChild(IntType());
    ASSERT_TRUE(arrayType->BuildTypes(compiler)) << engine.Messages();
    Enter();
    Local("f", FloatType());
    Local("arr", arrayType);
    AstNode* member = NewAstNode<AstOpDot>(AST_OP_DOT, kCallWhere);
    member->AddChild(Use("arr"));
    AstIdent* push = NewAstNode<AstIdent>(AST_IDENT, kCallWhere, String("push"));
    // The alias is attached by hand, since push is not a name that can be found from the body.
    push->target = alias;
    member->AddChild(push);
    const int32_t values = compiler.LocalCount();
    const std::string index = std::to_string(compiler.BuiltinType(DataType::KindInt)->typeIndex);
    // f converted to the element type, the array's address as this, the
    // element type's index, the native, then everything popped.
    EXPECT_EQ(Code(Call(member, {Use("f")})), "lpush32 3; conv_ftoi; lpushadr 1; loadthis; push_iconst " + index +
                                                  "; nmcall \"__da_push\"; pop 1; popthis; pop 1");
    EXPECT_EQ(compiler.LocalCount(), values);
    // Without an object there is nothing to push to.
    AstIdent* bare = NewAstNode<AstIdent>(AST_IDENT, kCallWhere, String("push"));
    bare->target = alias;
    EXPECT_EQ(Error(Call(bare, {Use("f")})), "4:6: expected dot operator");
}

TEST_F(CallCodeFrame, APropertyMethodAnswersWithTheObjectsTypes)
{
    // Not registered, because this test asks for types and generates no code for the call.
    Function(global, "__da_pop", IntType(), {}, QualNative);
    AstNode* alias = Keep(NewAstNode<AstText>(AST_NPROP_METHOD, kCallWhere, String("__da_pop")));
    alias->SetFlags(kPropertyReturnsElementForTest);
    AstNode* arrayType = NewAstNode<AstTypeDynamicArray>(AST_TYPE_DYNAMIC_ARRAY, kCallWhere);
    AstNode* elementType = arrayType->AddChild(FloatType());
    ASSERT_TRUE(arrayType->BuildTypes(compiler)) << engine.Messages();
    Enter();
    Local("arr", arrayType);
    AstNode* member = NewAstNode<AstOpDot>(AST_OP_DOT, kCallWhere);
    member->AddChild(Use("arr"));
    AstIdent* pop = NewAstNode<AstIdent>(AST_IDENT, kCallWhere, String("pop"));
    pop->target = alias;
    member->AddChild(pop);
    AstCall* call = Call(member, {});
    // The native returns int; the element type float is the call's type.
    QualType type;
    EXPECT_EQ(call->GetResultType(type, compiler).Kind(), DataType::KindFloat);
    // The three queries differ on purpose: the result type and the target follow the array's
    // element, float, while the type node stays the one written in the native's declaration. Code
    // that mixes them up would take the popped value for an int.
    EXPECT_EQ(call->GetTarget(), elementType);
    EXPECT_EQ(call->GetTypeNode()->kind, AST_TYPE_INT) << "the native's return type node";
}

// statebreak void Stop() of Actor, called from the state function Tick.
TEST_F(CallCodeFrame, AStateBreakCallFromAStateFunctionLeavesIt)
{
    Function(actor, "Stop", VoidType(), {}, QualMethod | QualStateBreak)->codePosition = 2;
    caller->qualifiers |= QualState;
    Enter();
    const std::string code = Code(Call(Use("Stop"), {}));
    // The last 14 characters are compared, exactly "popthis; ret 0". The object is restored before
    // the caller returns, and there are no locals to pop in between.
    EXPECT_EQ(code.substr(code.size() - 14), "popthis; ret 0") << code;
    // From an ordinary function it is an ordinary call.
    caller->qualifiers &= ~uint64_t(QualState);
    const std::string plain = Code(Call(Use("Stop"), {}));
    EXPECT_EQ(plain.substr(plain.size() - 7), "popthis") << plain;
}

TEST_F(CallCodeFrame, ADelegateIsCalledOnItsObject)
{
    AstNode* delegateType = NewAstNode<AstTypeDelegate>(AST_TYPE_DELEGATE, kCallWhere);
    delegateType->AddChild(VoidType());
    delegateType->AddChild(NewAstNode<AstNode>(AST_ARG_LIST, kCallWhere))->AddChild(Param(IntType(), "v"));
    ASSERT_TRUE(delegateType->BuildTypes(compiler)) << engine.Messages();
    Enter();
    Local("x", IntType());
    Local("dg", delegateType);
    const int32_t values = compiler.LocalCount();
    const std::string code = Code(Call(Use("dg"), {Use("x")}));
    // The argument, this saved, the delegate's two words, its object made
    // this, its function called; this restored, the argument popped.
    EXPECT_EQ(code.substr(0, 20), "lpush32 2; pushthis;") << code;
    const std::string tail = "; loadthis_imm 0; pop 1; fcall_dg; popthis; pop 1";
    EXPECT_EQ(code.substr(code.size() - tail.size()), tail) << code;
    EXPECT_EQ(compiler.LocalCount(), values);
}

// int& at() returns a reference.
TEST_F(CallCodeFrame, AReturnedReferenceIsLoadedOrKeptAsALocation)
{
    AstNode* referenceType = IntType();
    referenceType->qualifiers |= QualReference;
    Function(global, "at", referenceType, {})->codePosition = 2;
    Function(global, "count", IntType(), {})->codePosition = 2;
    Enter();
    // As a value, the returned address is read through with pload32. As a location, below, the
    // code stops after the call and the reference itself stays on the stack.
    EXPECT_EQ(Code(Call(Use("at"), {})), "pushz_raw 1; call -2; push_iconst 0; pload32 1");
    EXPECT_EQ(TopKind(), DataType::KindInt);
    AstCall* location = Call(Use("at"), {});
    EXPECT_TRUE(location->IsLValue(compiler));
    const int32_t mark = compiler.CodeSize();
    ASSERT_TRUE(location->GenerateStore(compiler, 0, 0)) << engine.Messages();
    EXPECT_EQ(ListCode(compiler, mark), "pushz_raw 1; call -" + std::to_string(mark + 1 + 1 - 2));
    EXPECT_TRUE(compiler.localTypes.Last().IsReference());
    AstCall* value = Call(Use("count"), {});
    EXPECT_FALSE(value->IsLValue(compiler));
    EXPECT_FALSE(value->GenerateStore(compiler, 0, 0));
    // A plain int result has no address to hand out, so IsLValue says no and GenerateStore fails
    // with an error instead of leaving a wrong value.
    EXPECT_EQ(engine.errors.back(), "4:6: not an lvalue (reference expected)");
}

// A call as a location needs a callee that is a function or a variable of
// a function-pointer or delegate type.
TEST_F(CallCodeFrame, ACallUsedAsALocationNeedsAFunctionForItsCallee)
{
    Local("count", IntType());
    AstNode* item = Keep(NewAstNode<AstEnumItem>(AST_ENUM_ITEM, kCallWhere, String("Red")));
    body->symbols.FindOrAdd(String("Red")).Value() = item;
    Enter();
    // The three callees fail in different ways: a variable that is not callable, a symbol that is
    // neither function nor variable, and a name without a target. Each adds one error, and the
    // list below checks their order too.
    EXPECT_FALSE(Call(Use("count"), {})->GenerateStore(compiler, 0, 0));
    EXPECT_FALSE(Call(Use("Red"), {})->GenerateStore(compiler, 0, 0));
    // Built without Use, which would fail the test on a name that has no target.
    AstIdent* unbound = NewAstNode<AstIdent>(AST_IDENT, kCallWhere, String("missing"));
    unbound->scope = body;
    EXPECT_FALSE(Call(unbound, {})->GenerateStore(compiler, 0, 0));
    EXPECT_EQ(engine.errors, (std::vector<std::string>{"4:6: can only call a function",
                                                       "4:6: invalid type for reference to call",
                                                       "4:6: function not found:missing"}));
}

TEST_F(CallCodeFrame, AReferenceParameterNeedsItsOwnType)
{
    AstNode* referenceType = IntType();
    referenceType->qualifiers |= QualReference;
    Function(global, "bump", VoidType(), {Param(referenceType, "v")})->codePosition = 2;
    Enter();
    Local("x", IntType());
    Local("f", FloatType());
    // The argument is the address of x itself, so the callee can change it. f is refused because a
    // conversion would yield a temporary, and writes to that would not reach f.
    EXPECT_EQ(Code(Call(Use("bump"), {Use("x")})), "lpushadr 1; call -2; pop 1");
    EXPECT_EQ(Error(Call(Use("bump"), {Use("f")})), "4:6: reference types don't match");
}

TEST_F(CallCodeFrame, ADelegateParameterDefaultsToNullOnly)
{
    AstNode* delegateType = NewAstNode<AstTypeDelegate>(AST_TYPE_DELEGATE, kCallWhere);
    delegateType->AddChild(VoidType());
    delegateType->AddChild(NewAstNode<AstNode>(AST_ARG_LIST, kCallWhere));
    ASSERT_TRUE(delegateType->BuildTypes(compiler)) << engine.Messages();
    // The default is the int 1, which is not null. Declaring it is accepted; the error comes from
    // the call below, which leaves the argument out and so needs the default.
    Function(global, "later", VoidType(), {Param(delegateType, "then", Int(1))})->codePosition = 2;
    Enter();
    EXPECT_EQ(Error(Call(Use("later"), {})),
              "4:6: delegates can be default-initialized with null only (script limitation)");
}

TEST_F(CallCodeFrame, ADynamicArrayResultCannotStandAlone)
{
    AstNode* arrayType = NewAstNode<AstTypeDynamicArray>(AST_TYPE_DYNAMIC_ARRAY, kCallWhere);
    arrayType->AddChild(IntType());
    ASSERT_TRUE(arrayType->BuildTypes(compiler)) << engine.Messages();
    Function(global, "make", arrayType, {})->codePosition = 2;
    Enter();
    // The call is placed under an expression statement, which would drop its value. It is made by
    // hand, as a call from Call would be owned both by the fixture and by this statement.
    AstNode* statement = Keep(NewAstNode<AstNode>(AST_EXPR, kCallWhere));
    AstCall* call = NewAstNode<AstCall>(AST_CALL, kCallWhere);
    call->scope = body;
    call->AddChild(Use("make"));
    statement->AddChild(call);
    EXPECT_EQ(Error(call), "4:6: illegal expression construct");
}

// Structs V and W of two ints, with operator functions declared in them.
class StructOperatorFrame : public CallCodeFrame {
protected:
    // Eight bytes are two stack words, which the listings show as pushz_raw 2, pcopy 8 and pop 2.
    // definitionScope links the type to the scope that holds its operators.
    DataType* StructType(const char* name, SymbolScope* definition)
    {
        DataType* type = new DataType();
        type->kind = DataType::KindStruct;
        type->size = 8;
        type->alignment = 4;
        type->name = String(name);
        type->definitionScope = definition;
        return compiler.RegisterType(type);
    }
    // A type node with its type already filled in, so it can be used without a BuildTypes run.
    AstNode* TypeOf(DataType* type)
    {
        AstCustomType* node = NewAstNode<AstCustomType>(AST_TYPE_ARRAY_REF, kCallWhere);
        node->builtType = QualType(type);
        return node;
    }
    // static R operator symbol(L a, Rt b) in where.
    AstFunc* Operator(SymbolScope* where, const char* symbol, DataType* result, DataType* left, DataType* right)
    {
        AstFunc* function = Keep(NewAstNode<AstFunc>(AST_FUNC, kCallWhere));
        function->qualifiers = QualStatic;
        function->scope = where->AddChild(new SymbolScope(SymbolScope::Arguments));
        function->AddChild(TypeOf(result));
        function->AddChild(NewAstNode<AstText>(AST_NONE, kCallWhere, String(symbol)))->scope = where;
        AstNode* list = function->AddChild(NewAstNode<AstNode>(AST_ARG_LIST, kCallWhere));
        list->AddChild(Param(TypeOf(left), "a"));
        if (right)
            list->AddChild(Param(TypeOf(right), "b"));
        function->codePosition = 2;
        where->operators.Add(function);
        return function;
    }
    // Kept as a root, so its operands must be nodes that nothing else owns.
    AstNode* Binary(uint16_t kind, AstNode* left, AstNode* right)
    {
        AstNode* node = Keep(NewAstNode<AstBinaryOp>(kind, kCallWhere));
        node->scope = body;
        node->AddChild(left);
        node->AddChild(right);
        return node;
    }

    // The scopes come before the types because StructType stores the scope it is given. The base
    // fixture is complete by now, so global exists.
    SymbolScope* vScope = Named(global, SymbolScope::Struct, "V");
    SymbolScope* wScope = Named(global, SymbolScope::Struct, "W");
    DataType* v = StructType("V", vScope);
    DataType* w = StructType("W", wScope);
};

TEST_F(StructOperatorFrame, AStructOperandCallsItsOperatorFunction)
{
    Operator(vScope, "+", v, v, v);
    Enter();
    Local("a", TypeOf(v));
    Local("b", TypeOf(v));
    const int32_t values = compiler.LocalCount();
    // The locals take two words each, b at 0 and a at 2. With the result and the space for b's
    // copy reserved, b is at 4; the target is at 1, below the address just pushed. After b's copy
    // and the space for a's, a is at 8. The call is the word at 11, so its operand is 2 - 12 =
    // -10.
    AstNode* sum = Binary(AST_OP_ADD, Use("a"), Use("b"));
    const std::string code = Code(sum);
    // The result's two words, b then a copied onto the stack, the call, both
    // arguments popped; the operands belong to the operator node again.
    EXPECT_EQ(code,
              "pushz_raw 2; push_raw 2; lpushadr 4; lpushadr 1; pcopy 8; push_raw 2; lpushadr 8; lpushadr 1; "
              "pcopy 8; call -10; pop 2; pop 2");
    // LocalCount counts values and not words: the two-word struct adds one.
    EXPECT_EQ(compiler.LocalCount(), values + 1);
    EXPECT_EQ(compiler.localTypes.Last().type, v);
    // The operands must come back to the node, which is the root the fixture deletes and which may
    // be asked for its children again.
    EXPECT_EQ(sum->Child(0)->parent, sum);
    EXPECT_EQ(sum->Child(1)->parent, sum);
}

TEST_F(StructOperatorFrame, OperatorsOfBothStructsAreAmbiguous)
{
    Operator(vScope, "+", v, v, w);
    Operator(wScope, "+", v, v, w);
    Enter();
    Local("a", TypeOf(v));
    Local("b", TypeOf(w));
    // Both V and W declare a + that takes a V and a W, and neither is preferred. For the minus
    // neither struct has an operator, which gives the other error.
    EXPECT_EQ(Error(Binary(AST_OP_ADD, Use("a"), Use("b"))), "4:6: ambiguous operator");
    engine.errors.clear();
    EXPECT_EQ(Error(Binary(AST_OP_SUB, Use("a"), Use("b"))), "4:6: matching operator not found!");
}

TEST_F(StructOperatorFrame, AUnaryOperatorOnAStructIsACallToo)
{
    Operator(vScope, "-", v, v, nullptr);
    Enter();
    Local("a", TypeOf(v));
    AstNode* negated = Keep(NewAstNode<AstUnaryOp>(AST_UOP_MINUS, kCallWhere));
    negated->scope = body;
    negated->AddChild(Use("a"));
    const std::string code = Code(negated);
    // The result's two words come first, as for a binary operator, and a single two-word argument
    // is popped at the end.
    EXPECT_EQ(code.substr(0, 11), "pushz_raw 2") << code;
    EXPECT_EQ(code.substr(code.size() - 5), "pop 2") << code;
    EXPECT_EQ(compiler.localTypes.Last().type, v);
}
}  // namespace
