// The 64-bit increments of an array element whose index has a side effect
// (++la[i++], la[i++]++, --la[i++], la[i++]--, and la[i++] += 1, whose
// target is read and written at two indexes), compiled by the compiler's
// nodes as statements on a hand-built frame and run on every interpreter
// loop with the VM's builtins: the operand is evaluated twice, every value
// dropped on the way takes its two slots, and the stack ends where it began.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstStatements.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"
#include "script/vm/VmBuiltins.h"
#include "script/vm/VmNative.h"
#include "script/vm/VmSlots.h"
#include "script/vm/tests/VmTestSupport.h"

namespace {

const SourceLocation kLongStepWhere{3, 9, String("steps.script")};

// The frame of a static function: long la[4]; int i. Slots, top first: i 0,
// la[0] 1-2, la[1] 3-4, la[2] 5-6, la[3] 7-8. A debug build checks the
// index's range, a release build does not.
class LongStepFrame {
public:
    explicit LongStepFrame(bool release)
    {
        global->AddRef();
        compiler.release = release ? 1 : 0;
        compiler.errorDelegate.BindLambda([this](const String& message, const SourceLocation&) {
            errors.push_back(message.CStr());
        });
        compiler.PushScope(arguments);
        compiler.PushScope(body);
        AstNode* array = NewAstNode<AstTypeArray>(AST_TYPE_ARRAY, kLongStepWhere);
        array->AddChild(NewAstNode<AstTypeLong>());
        AstNode* count = array->AddChild(NewAstNode<AstConstInt>(kLongStepWhere, nullptr));
        count->value = 4;
        count->SetFlags(NodeResolved);
        Local("la", array);
        Local("i", NewAstNode<AstTypeInt>());
    }
    ~LongStepFrame()
    {
        for (AstNode* node : nodes)
            delete node;
        global->Release();
    }
    LongStepFrame(const LongStepFrame&) = delete;
    LongStepFrame& operator=(const LongStepFrame&) = delete;

    // la[i++]
    AstNode* Element()
    {
        AstNode* index = NewAstNode<AstPostIncDec>(AST_UOP_POSTINC, kLongStepWhere);
        index->AddChild(Use("i"));
        AstNode* element = NewAstNode<AstOpSubscript>(AST_OP_SUBSCRIPT, kLongStepWhere);
        element->AddChild(Use("la"));
        element->AddChild(index);
        return element;
    }
    // The step of la[i++] as a statement: its words. The type stack ends at
    // its starting height, and the value the statement drops is one long.
    std::vector<uint32_t> CompileStep(uint16_t kind)
    {
        const bool pre = kind == AST_UOP_PREINC || kind == AST_UOP_PREDEC;
        AstNode* step = pre ? static_cast<AstNode*>(NewAstNode<AstPreIncDec>(kind, kLongStepWhere))
                            : static_cast<AstNode*>(NewAstNode<AstPostIncDec>(kind, kLongStepWhere));
        step->AddChild(Element());
        return CompileStatement(step, 8);
    }
    // la[i++] += 1 as a statement: it leaves no value.
    std::vector<uint32_t> CompileCompound()
    {
        AstNode* sum = NewAstNode<AstCompoundAssign>(AST_OP_ADD_ASSIGN, kLongStepWhere);
        sum->AddChild(Element());
        AstNode* one = sum->AddChild(NewAstNode<AstConstInt>(kLongStepWhere, nullptr));
        one->value = 1;
        one->SetFlags(NodeResolved);
        return CompileStatement(sum, 0);
    }

    ScriptCompiler compiler{false};
    std::vector<std::string> errors;

private:
    std::vector<uint32_t> CompileStatement(AstNode* expression, int32_t valueBytes)
    {
        AstNode* statement = NewAstNode<AstExpr>(AST_EXPR, kLongStepWhere);
        statement->AddChild(expression);
        nodes.push_back(statement);
        const int32_t first = compiler.CodeSize();
        const int32_t height = compiler.LocalCount();
        const int32_t bytes = compiler.frameOffset;
        EXPECT_TRUE(expression->Declare(compiler));
        EXPECT_TRUE(expression->GenerateCode(compiler));
        EXPECT_EQ(compiler.LocalCount(), height + (valueBytes > 0 ? 1 : 0));
        EXPECT_EQ(compiler.frameOffset, bytes + valueBytes);
        // The expression statement cuts the stack back to its height.
        EXPECT_TRUE(compiler.ExitScope(height));
        EXPECT_EQ(compiler.frameOffset, bytes);
        return std::vector<uint32_t>(compiler.code.items + first, compiler.code.items + compiler.CodeSize());
    }
    void Local(const char* name, AstNode* typeNode)
    {
        AstNode* list = NewAstNode<AstVarDeclList>(AST_VAR_DECL_LIST, kLongStepWhere);
        nodes.push_back(list);
        list->AddChild(typeNode);
        AstNode* declaration = list->AddChild(NewAstNode<AstVarDecl>(AST_VAR_DECL, kLongStepWhere));
        declaration->AddChild(NewAstNode<AstText>(AST_IDENT, kLongStepWhere, String(name)));
        declaration->scope = body;
        body->symbols.FindOrAdd(String(name)).Value() = declaration;
        EXPECT_TRUE(typeNode->BuildTypes(compiler));
        QualType type;
        typeNode->GetResultType(type, compiler);
        declaration->codePosition = body->AllocLocal(type, false);
    }
    AstNode* Use(const char* name)
    {
        AstIdent* ident = NewAstNode<AstIdent>(AST_IDENT, kLongStepWhere, String(name));
        ident->scope = body;
        EXPECT_TRUE(ident->Resolve(context)) << name;
        return ident;
    }

    std::vector<AstNode*> nodes;
    ResolveContext context;
    SymbolScope* global = new SymbolScope(SymbolScope::Global);
    SymbolScope* arguments = global->AddChild(new SymbolScope(SymbolScope::Arguments));
    SymbolScope* body = arguments->AddChild(new SymbolScope(SymbolScope::Function));
};

uint32_t LowWord(uint64_t value) { return uint32_t(value); }
uint32_t HighWord(uint64_t value) { return uint32_t(value >> 32); }

struct LongStepRow {
    const char* what;
    uint16_t kind;              // AST_OP_ADD_ASSIGN: la[i++] += 1
    uint64_t before;            // la[2], the element the second evaluation reaches
    uint64_t after;
};

// The carry and the borrow cross the word boundary.
const LongStepRow kLongStepRows[] = {
    {"++la[i++]", AST_UOP_PREINC, 0xFFFFFFFFull, 0x100000000ull},
    {"la[i++]++", AST_UOP_POSTINC, 0xFFFFFFFFull, 0x100000000ull},
    {"--la[i++]", AST_UOP_PREDEC, 0x100000000ull, 0xFFFFFFFFull},
    {"la[i++]--", AST_UOP_POSTDEC, 0x100000000ull, 0xFFFFFFFFull},
    // The target is read at la[1] and stored at la[2].
    {"la[i++] += 1", AST_OP_ADD_ASSIGN, 0, 0x3333333344444445ull},
};

// la[2] and i after the row's statement, compiled in a debug or release
// build, on every loop; the other elements stay as they were.
void ExpectLongStepRun(const LongStepRow& row, bool release)
{
    const uint64_t kOther[] = {0x1111111122222222ull, 0x3333333344444444ull, 0, 0x5555555566666666ull};
    LongStepFrame frame(release);
    const std::vector<uint32_t> words =
        row.kind == AST_OP_ADD_ASSIGN ? frame.CompileCompound() : frame.CompileStep(row.kind);
    EXPECT_TRUE(frame.errors.empty()) << frame.errors.front();
    for (int32_t loop : kVmTestLoops) {
        SCOPED_TRACE(std::string(row.what) + (release ? " release" : " debug") + " on " + VmTestLoopName(loop));
        VmAssembler assembler;
        for (uint32_t word : words)
            assembler.Word(word);
        assembler.Op(VmOp::halt);
        VmTestMachine machine(assembler);
        for (int32_t builtin = 0; builtin < BuiltinCount; ++builtin)
            machine.functions.push_back(AsNativeEntry(kVmBuiltins[builtin].handler));
        std::vector<uint64_t> la(std::begin(kOther), std::end(kOther));
        la[2] = row.before;
        std::vector<uint32_t> before = {1};          // i
        for (uint64_t element : la) {
            before.push_back(LowWord(element));
            before.push_back(HighWord(element));
        }
        machine.PushSlots(before);

        EXPECT_EQ(machine.RunLoop(loop, 2), VmResult::Halted);
        la[2] = row.after;
        std::vector<uint32_t> expected = {3};        // i advanced twice
        for (uint64_t element : la) {
            expected.push_back(LowWord(element));
            expected.push_back(HighWord(element));
        }
        EXPECT_EQ(machine.Slots(), expected);
    }
}

TEST(VmLongIncrements, TheElementStepsOnceTheIndexTwiceAndTheStackComesBack)
{
    for (const LongStepRow& row : kLongStepRows) {
        ExpectLongStepRun(row, false);
        ExpectLongStepRun(row, true);
    }
}

}  // namespace
