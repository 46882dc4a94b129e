// Subscripts compiled by the script compiler (peephole fusion on) and run on
// the three interpreter loops against a hand-built frame: the element read,
// and the range checks of a debug build that a release build leaves out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/text/String.h"
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"
#include "script/vm/VmBuiltins.h"
#include "script/vm/VmNative.h"
#include "script/vm/tests/VmTestSupport.h"

namespace {

// One location for all hand-made nodes.
const SourceLocation kRunWhere{2, 4, String("run.script")};

// The values of the frame: da holds {data, count 4, capacity 4} over these.
int32_t gSubscriptRunElements[4] = {5, 6, 7, 8};

// A static function's frame: array<int> da; int[3] arr; string s; int i.
// Slots, top first: i 0, s 1, arr 2-4, da 5-7.
class SubscriptRun {
public:
    // Sets up what a parser would have delivered: the scopes, then the four locals. Their order
    // fixes the frame, since the first declared lies deepest: da gets slots 5-7 and i gets slot 0,
    // the layout Run pushes.
    explicit SubscriptRun(bool release) : compiler(false)
    {
        global->AddRef();
        compiler.release = release ? 1 : 0;
        compiler.errorDelegate.BindLambda([this](const String& message, const SourceLocation&) {
            errors.push_back(message.CStr());
        });
        compiler.PushScope(arguments);
        compiler.PushScope(body);
        AstNode* dynamic = NewAstNode<AstTypeDynamicArray>(AST_TYPE_DYNAMIC_ARRAY, kRunWhere);
        dynamic->AddChild(NewAstNode<AstTypeInt>(kRunWhere));
        AstNode* array = NewAstNode<AstTypeArray>(AST_TYPE_ARRAY, kRunWhere);
        array->AddChild(NewAstNode<AstTypeInt>(kRunWhere));
        array->AddChild(Int(3));
        Local("da", dynamic);
        Local("arr", array);
        Local("s", NewAstNode<AstTypeString>(kRunWhere));
        Local("i", NewAstNode<AstTypeInt>(kRunWhere));
    }
    ~SubscriptRun()
    {
        // The list holds just the roots, that is the declaration lists and the subscripts; the
        // other nodes hang below them.
        for (AstNode* node : nodes)
            delete node;
        // Balances the AddRef in the constructor; the argument and body scopes are children of
        // this one.
        global->Release();
    }
    static AstNode* Int(int32_t value)
    {
        AstNode* constant = NewAstNode<AstConstInt>(kRunWhere, nullptr);
        constant->value = uint32_t(value);
        // Marked by hand because no resolve pass runs over these trees; Use resolves its
        // identifiers itself for the same reason.
        constant->SetFlags(NodeResolved);
        return constant;
    }
    // array[i], or array[constant] for a constant of 0 or more.
    AstNode* Subscript(const char* array, int32_t constant = -1)
    {
        AstNode* node = NewAstNode<AstOpSubscript>(AST_OP_SUBSCRIPT, kRunWhere);
        nodes.push_back(node);
        node->AddChild(Use(array));
        // Negative constants are taken to mean "use i", so a negative index can be tested only
        // through the frame's value of i.
        node->AddChild(constant < 0 ? Use("i") : Int(constant));
        return node;
    }
    // The words of the value (or of the address), run from word 2 with the
    // frame's values; answers the run's result and leaves S0 in top.
    int32_t Run(AstNode* node, bool address, int32_t loop, int32_t index, uint32_t& top,
                std::vector<std::string>& vmErrors)
    {
        const int32_t start = compiler.CodeSize();
        // The machine below is started at word 2, so the generated code has to begin there. A
        // second Run on the same object would start further on and fail here, which is why the
        // tests make a new SubscriptRun each time.
        EXPECT_EQ(start, 2);
        // The store form leaves the element's address on the stack, the other form its value.
        const bool generated = address ? node->GenerateStore(compiler, 0, 0) : node->GenerateCode(compiler);
        EXPECT_TRUE(generated);
        VmAssembler assembler;
        for (int32_t w = start; w < compiler.CodeSize(); ++w)
            assembler.Word(compiler.code[w]);
        // Stops right behind the expression, so its result is still on top of the stack.
        assembler.Op(VmOp::halt);
        VmTestMachine machine(assembler);
        for (const VmBuiltinEntry& builtin : kVmBuiltins)
            machine.functions.push_back(AsNativeEntry(builtin.handler));
        uint32_t textBits = 0;
        // Copies the String's handle without taking a reference; the member text keeps the
        // characters alive during the run.
        std::memcpy(&textBits, &text, sizeof textBits);
        // An index of -1 goes in as 0xFFFFFFFF. The values 10, 20 and 30 are arr[0] to arr[2], and
        // da is a pointer with count and capacity.
        machine.PushSlots({uint32_t(index), textBits, 10, 20, 30, VmAddress(gSubscriptRunElements), 4, 4});
        const int32_t result = machine.RunLoop(loop, 2);
        // Read whatever the result was, so after a failed run the value has no meaning for the
        // caller.
        top = machine.Stack().sp[0];
        vmErrors = machine.errors;
        return result;
    }

    std::vector<AstNode*> nodes;
    ScriptCompiler compiler;
    std::vector<std::string> errors;
    String text{"abc"};

private:
    // Builds the declaration tree, enters the name in the body scope so that Use can resolve it,
    // and reserves its slots.
    void Local(const char* name, AstNode* typeNode)
    {
        AstNode* list = NewAstNode<AstVarDeclList>(AST_VAR_DECL_LIST, kRunWhere);
        nodes.push_back(list);
        list->AddChild(typeNode);
        AstNode* declaration = list->AddChild(NewAstNode<AstVarDecl>(AST_VAR_DECL, kRunWhere));
        declaration->AddChild(NewAstNode<AstText>(AST_IDENT, kRunWhere, String(name)));
        declaration->scope = body;
        body->symbols.FindOrAdd(String(name)).Value() = declaration;
        // The type has to be built before AllocLocal, which sizes the local by it.
        EXPECT_TRUE(typeNode->BuildTypes(compiler));
        QualType type;
        typeNode->GetResultType(type, compiler);
        declaration->codePosition = body->AllocLocal(type, false);
    }
    AstNode* Use(const char* name)
    {
        AstIdent* ident = NewAstNode<AstIdent>(AST_IDENT, kRunWhere, String(name));
        // Set before Resolve, which looks the name up from this scope.
        ident->scope = body;
        EXPECT_TRUE(ident->Resolve(context));
        return ident;
    }

    ResolveContext context;
    // Each scope is created as a child of the one before it, so these three members have to stay
    // in this order.
    SymbolScope* global = new SymbolScope(SymbolScope::Global);
    SymbolScope* arguments = global->AddChild(new SymbolScope(SymbolScope::Arguments));
    SymbolScope* body = arguments->AddChild(new SymbolScope(SymbolScope::Function));
};

struct SubscriptRunRow {
    const char* what;
    const char* array;
    int32_t constant;           // -1: the index i
    int32_t index;              // the value of i
    bool release;
    int32_t value;              // the element read
};

// The rows with a constant set i to 0, so code that wrongly read i would return element 0, 10 or
// 5, instead of the expected value.
const SubscriptRunRow kSubscriptReads[] = {
    {"static, computed", "arr", -1, 2, false, 30},
    {"static, constant", "arr", 1, 0, false, 20},
    {"dynamic, computed", "da", -1, 3, false, 8},
    {"dynamic, constant", "da", 2, 0, false, 7},
    {"dynamic, computed, release", "da", -1, 1, true, 6},
    {"dynamic, constant, release", "da", 3, 0, true, 8},
    {"string character", "s", -1, 1, false, 'b'},
};

TEST(SubscriptRuns, EachKindReadsItsElementOnEveryLoop)
{
    for (const SubscriptRunRow& row : kSubscriptReads) {
        for (int32_t loop : kVmTestLoops) {
            SCOPED_TRACE(std::string(row.what) + " on " + VmTestLoopName(loop));
            SubscriptRun run(row.release);
            uint32_t top = 0;
            std::vector<std::string> vmErrors;
            EXPECT_EQ(run.Run(run.Subscript(row.array, row.constant), false, loop, row.index, top, vmErrors), 0);
            EXPECT_EQ(int32_t(top), row.value);
            EXPECT_TRUE(vmErrors.empty());
            EXPECT_TRUE(run.errors.empty());
        }
    }
}

// For each kind tries -1 and the first index past the end: 3 for arr, 4 for da, and 3 for the
// string "abc".
TEST(SubscriptRuns, DebugBuildsStopAnIndexOutsideTheSequence)
{
    const struct {
        const char* array;
        int32_t index;
    } outside[] = {{"arr", 3}, {"arr", -1}, {"da", 4}, {"da", -1}, {"s", 3}, {"s", -1}};
    for (const auto& row : outside) {
        for (int32_t loop : kVmTestLoops) {
            SCOPED_TRACE(std::string(row.array) + "[" + std::to_string(row.index) + "] on " + VmTestLoopName(loop));
            SubscriptRun run(false);
            uint32_t top = 0;
            std::vector<std::string> vmErrors;
            EXPECT_NE(run.Run(run.Subscript(row.array), false, loop, row.index, top, vmErrors), 0);
            // Exactly one error is expected, so execution must not go on and report again.
            EXPECT_EQ(vmErrors, std::vector<std::string>{"array index out of bounds"});
        }
    }
}

TEST(SubscriptRuns, AStoreFindsTheElementsAddress)
{
    for (bool release : {false, true}) {
        SCOPED_TRACE(release ? "release" : "debug");
        SubscriptRun run(release);
        uint32_t top = 0;
        std::vector<std::string> vmErrors;
        // Index 2 has to give the address two elements, 8 bytes, past the start of the data, in
        // both kinds of build.
        EXPECT_EQ(run.Run(run.Subscript("da"), true, kLoopDebug, 2, top, vmErrors), 0);
        EXPECT_EQ(top, VmAddress(&gSubscriptRunElements[2]));
    }
}

}  // namespace
