// Code of assignments, compound assignments, swaps and increments on the
// locals of a hand-built frame and one global, read back as listings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstStatements.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/SymbolScope.h"
#include "script/compiler/tests/CompilerTestSupport.h"

namespace {

using ScriptTest::ListCode;
using ScriptTest::TestEngine;

const SourceLocation kAssignmentWhere{12, 5, String("a.script")};

// A struct value held on the stack (as a call's result is): zeroed words.
class StructTemporaryNode : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool GenerateCode(ScriptCompiler& compiler) override
    {
        compiler.Emit(VmWord(VmOp::pushz_raw, (type->size + 3) / 4));
        compiler.AllocLocal(QualType(type));
        return true;
    }
    QualType& GetResultType(QualType& out, ScriptCompiler&) override
    {
        out = QualType(type);
        return out;
    }
    static DataType* type;                      // the struct of every such node in a test
};

DataType* StructTemporaryNode::type = nullptr;

DataType* NewAssignmentStruct(ScriptCompiler& compiler, const char* name, DataType* second)
{
    auto* type = new DataType;
    type->kind = DataType::KindStruct;
    type->name = name;
    type->size = 8;
    type->alignment = 4;
    type->members.Add(DataType::Member{String("a"), nullptr, QualType(compiler.BuiltinType(DataType::KindInt)), 0});
    type->members.Add(DataType::Member{String("b"), nullptr, QualType(second), 4});
    return compiler.RegisterType(type);
}

// A static function's frame, entered, with (first declared first)
//   byte b (a local's widened slot); void delegate() d; int x, y; long l, m;
//   float f; string s, t; Pt p, q; Named n, o; const int k
// where Pt is {int, int} and Named {int, string}; and the int global g at
// offset 8. With the type stack empty their slots are
//   b 20, d 18, x 17, y 16, l 14, m 12, f 11, s 10, t 9, p 7, q 5, n 3, o 1,
//   k 0.
class AssignmentCodeFrame : public ::testing::Test {
protected:
    explicit AssignmentCodeFrame(int32_t mode = 2) : engine(mode)
    {
        global->AddRef();
        compiler.fusion = 0;                    // the listings show the nodes' own words
        plain = NewAssignmentStruct(compiler, "Pt", compiler.BuiltinType(DataType::KindInt));
        named = NewAssignmentStruct(compiler, "Named", compiler.BuiltinType(DataType::KindString));
        EXPECT_TRUE(named->GenerateDestructors(compiler)) << engine.Messages();
        Global("g", 8);
        compiler.PushScope(arguments);
        compiler.PushScope(body);
        AstNode* small = NewAstNode<AstTypeByte>();
        small->qualifiers |= QualLocal;
        Local("b", small);
        auto* callback = new DataType;
        callback->kind = DataType::KindDelegate;
        callback->name = "void delegate()";
        callback->size = 8;
        callback->alignment = 4;
        Local("d", CustomType(compiler.RegisterType(callback)));
        Local("x", NewAstNode<AstTypeInt>());
        Local("y", NewAstNode<AstTypeInt>());
        Local("l", NewAstNode<AstTypeLong>());
        Local("m", NewAstNode<AstTypeLong>());
        Local("f", NewAstNode<AstTypeFloat>());
        Local("s", NewAstNode<AstTypeString>());
        Local("t", NewAstNode<AstTypeString>());
        Local("p", CustomType(plain));
        Local("q", CustomType(plain));
        Local("n", CustomType(named));
        Local("o", CustomType(named));
        AstNode* constant = NewAstNode<AstTypeInt>();
        constant->qualifiers |= QualConst;
        Local("k", constant);
    }
    ~AssignmentCodeFrame() override
    {
        for (AstNode* node : nodes)
            delete node;
        global->Release();
    }
    AstNode* Keep(AstNode* node)
    {
        nodes.push_back(node);
        return node;
    }
    AstNode* CustomType(DataType* type)
    {
        auto* node = NewAstNode<AstCustomType>(AST_STRUCT, kAssignmentWhere);
        node->builtType = QualType(type);
        return node;
    }
    AstNode* Declaration(const char* name, AstNode* typeNode, SymbolScope* where)
    {
        AstNode* list = Keep(NewAstNode<AstVarDeclList>(AST_VAR_DECL_LIST, kAssignmentWhere));
        list->AddChild(typeNode);
        AstNode* declaration = list->AddChild(NewAstNode<AstVarDecl>(AST_VAR_DECL, kAssignmentWhere));
        declaration->AddChild(NewAstNode<AstText>(AST_IDENT, kAssignmentWhere, String(name)));
        declaration->scope = where;
        where->symbols.FindOrAdd(String(name)).Value() = declaration;
        return declaration;
    }
    void Global(const char* name, int32_t offset)
    {
        Declaration(name, NewAstNode<AstTypeInt>(), global)->codePosition = offset;
    }
    void Local(const char* name, AstNode* typeNode)
    {
        AstNode* declaration = Declaration(name, typeNode, body);
        QualType type;
        typeNode->GetResultType(type, compiler);
        declaration->codePosition = body->AllocLocal(type, false);
    }
    AstNode* Use(const char* name)
    {
        AstIdent* ident = NewAstNode<AstIdent>(AST_IDENT, kAssignmentWhere, String(name));
        ident->scope = body;
        EXPECT_TRUE(ident->Resolve(context)) << name;
        return ident;
    }
    AstNode* Int(int32_t value)
    {
        AstNode* constant = NewAstNode<AstConstInt>(kAssignmentWhere, nullptr);
        constant->value = uint32_t(value);
        constant->SetFlags(NodeResolved);
        return constant;
    }
    AstNode* Double(double value)
    {
        AstNode* constant = NewAstNode<AstConstDouble>(AST_CONST_DOUBLE, kAssignmentWhere);
        std::memcpy(&constant->value, &value, sizeof(value));
        constant->SetFlags(NodeResolved);
        return constant;
    }
    template <typename Node>
    AstNode* Binary(uint16_t kind, AstNode* target, AstNode* value)
    {
        AstNode* node = NewAstNode<Node>(kind, kAssignmentWhere);
        node->AddChild(target);
        node->AddChild(value);
        return node;
    }
    AstNode* Assign(AstNode* target, AstNode* value) { return Binary<AstAssign>(AST_OP_ASSIGN, target, value); }
    AstNode* Compound(uint16_t kind, AstNode* target, AstNode* value)
    {
        return Binary<AstCompoundAssign>(kind, target, value);
    }
    template <typename Node>
    AstNode* Step(uint16_t kind, AstNode* operand)
    {
        AstNode* node = NewAstNode<Node>(kind, kAssignmentWhere);
        node->AddChild(operand);
        return node;
    }
    // The node as an expression statement: its value, if any, is not used.
    AstNode* Statement(AstNode* node)
    {
        AstNode* statement = NewAstNode<AstExpr>(AST_EXPR, kAssignmentWhere);
        statement->AddChild(node);
        Keep(statement);
        return node;
    }
    // The node's code from the mark on; the type stack must grow by values.
    std::string Code(AstNode* node, int32_t values)
    {
        if (!node->parent)
            Keep(node);
        const int32_t mark = compiler.CodeSize();
        const int32_t before = compiler.LocalCount();
        EXPECT_TRUE(node->GenerateCode(compiler)) << engine.Messages();
        EXPECT_EQ(compiler.LocalCount(), before + values);
        return ListCode(compiler, mark);
    }
    // The message of a refused node; nothing may be left on the type stack.
    std::string Refusal(AstNode* node)
    {
        if (!node->parent)
            Keep(node);
        engine.errors.clear();
        const int32_t before = compiler.LocalCount();
        EXPECT_FALSE(node->GenerateCode(compiler));
        compiler.ExitScope(before);
        return engine.errors.empty() ? std::string("<none>") : engine.errors[0];
    }
    int32_t TopKind() const { return compiler.localTypes.Last().Kind(); }
    // The code position the first call at or after from reaches; -1 without one.
    int32_t CallTarget(int32_t from) const
    {
        for (int32_t at = from; at < compiler.code.count; ++at)
            if (Is(compiler.code[at], VmOp::call))
                return at + 1 + OperandOf(compiler.code[at]);
        return -1;
    }

    std::vector<AstNode*> nodes;
    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    ResolveContext context;
    DataType* plain = nullptr;
    DataType* named = nullptr;
    SymbolScope* global = new SymbolScope(SymbolScope::Global);
    SymbolScope* arguments = global->AddChild(new SymbolScope(SymbolScope::Arguments));
    SymbolScope* body = arguments->AddChild(new SymbolScope(SymbolScope::Function));
};

TEST_F(AssignmentCodeFrame, ALocalIsStoredWithoutItsAddress)
{
    // The value lies on top: x's slot counts one more.
    EXPECT_EQ(Code(Statement(Assign(Use("x"), Use("y"))), 0), "lpush32 16; lstore32 18");
    EXPECT_EQ(Code(Assign(Use("x"), Use("y")), 1), "lpush32 16; lstore32_np 18");
    EXPECT_EQ(TopKind(), DataType::KindInt);
}

TEST_F(AssignmentCodeFrame, StoresByKindAndPlace)
{
    const struct {
        const char* what;
        const char* target;
        const char* value;
        const char* code;
    } rows[] = {
        {"int global", "g", nullptr, "push_iconst 1; gstore32 8"},
        {"long local", "l", "m", "push_iconst 12; bcall \"*LPUSH64\"; push_iconst 16; bcall \"*LSTORE64\""},
        {"string", "s", "t",
         "push_iconst 9; bcall \"*LPUSHSTR\"; lpushadr 11; push_iconst 0; bcall \"*PSTRSTORE_IMM\""},
        {"plain struct from a location", "p", "q", "lpushadr 5; lpushadr 8; pcopy 8"},
        // An int converts to the float's kind; the float store is the word
        // store in the interpreter modes.
        {"float from int", "f", "x", "lpush32 17; conv_itof; lstore32 12"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        AstNode* value = row.value ? Use(row.value) : Int(1);
        EXPECT_EQ(Code(Statement(Assign(Use(row.target), value)), 0), row.code);
    }
    EXPECT_TRUE(engine.errors.empty()) << engine.Messages();
}

// A struct temporary lies below its own address: discarded, its words move
// into the target (a destructible target's old contents destroyed first);
// kept, the target gets a copy and the temporary stays as the value.
TEST_F(AssignmentCodeFrame, AStructTemporaryMovesOrIsCopied)
{
    const auto temporary = [&](DataType* type) {
        StructTemporaryNode::type = type;
        return NewAstNode<StructTemporaryNode>(AST_CALL, kAssignmentWhere);
    };
    // The temporary and its address lie above p (7) and n (3).
    EXPECT_EQ(Code(Statement(Assign(Use("p"), temporary(plain))), 0),
              "pushz_raw 2; lpushadr 0; lpushadr 10; pcopy 8; pop 2");
    EXPECT_EQ(Code(Assign(Use("p"), temporary(plain)), 1), "pushz_raw 2; lpushadr 0; lpushadr 10; pcopy 8");
    EXPECT_EQ(TopKind(), DataType::KindStruct);
    compiler.PopLocal(true);
    int32_t mark = compiler.CodeSize();
    const std::string moved = Code(Statement(Assign(Use("n"), temporary(named))), 0);
    EXPECT_EQ(moved.rfind("pushz_raw 2; lpushadr 0; lpushadr 6; call ", 0), 0u) << moved;
    EXPECT_EQ(moved.substr(moved.size() - 16), "; pcopy 8; pop 2") << moved;
    EXPECT_EQ(CallTarget(mark), named->destructorFunction);
    mark = compiler.CodeSize();
    const std::string copied = Code(Assign(Use("n"), temporary(named)), 1);
    EXPECT_EQ(copied.rfind("pushz_raw 2; lpushadr 0; lpushadr 6; call ", 0), 0u) << copied;
    EXPECT_EQ(copied.substr(copied.size() - 7), "; pop 2") << copied;
    EXPECT_EQ(CallTarget(mark), named->copyFunction);
    EXPECT_EQ(TopKind(), DataType::KindStruct);
    EXPECT_FALSE(compiler.localTypes.Last().IsReference());
}

// A null delegate grows to its two words, which are copied from where
// they lie and popped.
TEST_F(AssignmentCodeFrame, ANullDelegateIsCopiedFromTheStack)
{
    const int32_t bytes = compiler.frameOffset;
    AstNode* null = NewAstNode<AstConstNull>(AST_CONST_NULL, kAssignmentWhere);
    null->SetFlags(NodeResolved);
    EXPECT_EQ(Code(Statement(Assign(Use("d"), null)), 0),
              "pushz_raw 1; pushz_raw 1; lpushadr 20; lpushadr 1; pcopy_rev 8; pop 2");
    EXPECT_EQ(compiler.frameOffset, bytes);
}

TEST_F(AssignmentCodeFrame, AStructWithAStringIsCopiedByItsCopyFunction)
{
    const std::string discarded = Code(Statement(Assign(Use("n"), Use("o"))), 0);
    EXPECT_EQ(discarded.rfind("lpushadr 1; lpushadr 4; call ", 0), 0u) << discarded;
    EXPECT_EQ(discarded.substr(discarded.size() - 7), "; pop 2") << discarded;
    EXPECT_EQ(CallTarget(compiler.CodeSize() - 2), named->copyFunction);
    // Kept, the store leaves the source address, and the value is loaded
    // from it through the copy function: the struct itself is the result.
    const std::string kept = Code(Assign(Use("n"), Use("o")), 1);
    const size_t stored = kept.find("; pop 1; ");
    ASSERT_NE(stored, std::string::npos) << kept;
    const std::string load = "; pop 1; pushz_raw 1; lpushptr 1; push_iconst 0; lstore32 3; lpushadr 1; call ";
    EXPECT_EQ(kept.substr(stored).rfind(load, 0), 0u) << kept;
    EXPECT_EQ(kept.substr(kept.size() - 7), "; pop 2") << kept;
    EXPECT_EQ(CallTarget(compiler.CodeSize() - 2), named->copyFunction);
    EXPECT_EQ(TopKind(), DataType::KindStruct);
    EXPECT_FALSE(compiler.localTypes.Last().IsReference());
}

TEST_F(AssignmentCodeFrame, AssignmentsRefuseWhatTheyCannotStore)
{
    EXPECT_NE(Refusal(Statement(Assign(Use("k"), Int(1)))).find("cannot modify constant"), std::string::npos);
    EXPECT_NE(Refusal(Statement(Assign(Use("p"), Use("n")))).find("incompatible types"), std::string::npos);
    EXPECT_NE(Refusal(Statement(Assign(Use("x"), Use("s")))).find("cannot convert from string to int"),
              std::string::npos);
    AstNode* assignment = Keep(Assign(Use("x"), Use("y")));
    EXPECT_FALSE(assignment->GenerateStore(compiler, 0, 0));
    EXPECT_NE(engine.errors.back().find("refs for assignment not supported"), std::string::npos);
}

// A class's this is no value to replace: refused before the target's code
// (the value is left, and the refusal's cleanup pops it).
TEST_F(AssignmentCodeFrame, ThisInsideAClassIsNoTarget)
{
    SymbolScope* classScope = global->AddChild(new SymbolScope(SymbolScope::Class));
    SymbolScope* method = classScope->AddChild(new SymbolScope(SymbolScope::Function));
    AstNode* self = NewAstNode<AstThis>(AST_THIS, kAssignmentWhere);
    self->scope = method;
    const int32_t mark = compiler.CodeSize();
    EXPECT_NE(Refusal(Statement(Assign(self, Int(0)))).find("cannot assign to this inside class"), std::string::npos);
    EXPECT_EQ(ListCode(compiler, mark), "push_iconst 0; pop 1");
}

TEST_F(AssignmentCodeFrame, TheInitialisationFormWritesAConstant)
{
    AstNode* init = Binary<AstInitAssign>(AST_OP_ASSIGN, Use("k"), Int(4));
    EXPECT_EQ(Code(Statement(init), 0), "push_iconst 4; lstore32 1");
}

TEST_F(AssignmentCodeFrame, ALossyConversionWarns)
{
    EXPECT_EQ(Code(Statement(Assign(Use("x"), Use("f"))), 0), "lpush32 11; conv_ftoi; lstore32 18");
    ASSERT_EQ(engine.warnings.size(), 1u);
    EXPECT_NE(engine.warnings[0].find("conversion may lose precision"), std::string::npos) << engine.warnings[0];
}

TEST_F(AssignmentCodeFrame, ACompoundAssignmentReadsOperatesAndStores)
{
    EXPECT_EQ(Code(Statement(Compound(AST_OP_ADD_ASSIGN, Use("x"), Use("y"))), 0),
              "lpush32 17; lpush32 17; iadd; lstore32 18");
    EXPECT_EQ(Code(Statement(Compound(AST_OP_SHL_ASSIGN, Use("l"), Use("x"))), 0),
              "push_iconst 14; bcall \"*LPUSH64\"; lpush32 19; bcall \"*LSHL\"; push_iconst 16; bcall \"*LSTORE64\"");
    EXPECT_EQ(Code(Statement(Compound(AST_OP_ADD_ASSIGN, Use("s"), Use("t"))), 0),
              "lpushadr 10; push_iconst 10; bcall \"*LPUSHSTR\"; bcall \"*PSTRADD_ASSIGN\"");
    EXPECT_EQ(Code(Compound(AST_OP_ADD_ASSIGN, Use("s"), Use("t")), 1),
              "lpushadr 10; push_iconst 10; bcall \"*LPUSHSTR\"; bcall \"*PSTRADD_ASSIGN_LOAD\"");
    EXPECT_EQ(TopKind(), DataType::KindString);
    EXPECT_TRUE(engine.errors.empty()) << engine.Messages();
}

// x += 1.5 computes in double and stores back with the loss warning (taking
// the target's kind early made x *= 0.5 multiply by 0); a whole-number
// constant still takes the target's kind before any code exists.
TEST_F(AssignmentCodeFrame, ACompoundConstantTakesTheTargetsKindUnlessItIsFloating)
{
    struct Row {
        uint16_t kind;
        const char* target;
        double value;
        const char* code;
        const char* warning;            // "" for none
    };
    const Row rows[] = {
        {AST_OP_ADD_ASSIGN, "x", 1.5, "lpush32 17; conv_itod; pushc_dconst 0; dadd; conv_dtoi; lstore32 18",
         "conversion may lose precision (double to int)"},
        {AST_OP_MUL_ASSIGN, "x", 0.5, "lpush32 17; conv_itod; pushc_dconst 1; dmul; conv_dtoi; lstore32 18",
         "conversion may lose precision (double to int)"},
        {AST_OP_ADD_ASSIGN, "x", 2.0, "lpush32 17; conv_itod; push_dconst 2; dadd; conv_dtoi; lstore32 18",
         "conversion may lose precision (double to int)"},
    };
    for (const Row& row : rows) {
        engine.warnings.clear();
        AstNode* node = Statement(Compound(row.kind, Use(row.target), Double(row.value)));
        ASSERT_TRUE(node->Declare(compiler)) << engine.Messages();
        EXPECT_EQ(node->Child(1)->kind, AST_CONST_DOUBLE) << row.code;
        EXPECT_EQ(Code(node, 0), row.code);
        ASSERT_FALSE(engine.warnings.empty()) << row.code;
        EXPECT_NE(engine.warnings.back().find(row.warning), std::string::npos) << engine.warnings.back();
    }
    // A whole-number constant takes a byte's kind, with its own loss warning.
    AstNode* small = Statement(Compound(AST_OP_ADD_ASSIGN, Use("b"), Int(300)));
    engine.warnings.clear();
    ASSERT_TRUE(small->Declare(compiler)) << engine.Messages();
    ASSERT_EQ(engine.warnings.size(), 1u);
    EXPECT_NE(engine.warnings[0].find("conversion loses precision"), std::string::npos) << engine.warnings[0];
    EXPECT_EQ(uint32_t(small->Child(1)->value), 44u);
    // A number stored into a string becomes its text.
    AstNode* text = Keep(Assign(Use("s"), Int(3)));
    ASSERT_TRUE(text->Declare(compiler));
    ASSERT_EQ(text->Child(1)->kind, AST_STRING_LIT);
    EXPECT_STREQ(static_cast<AstText*>(text->Child(1))->name.CStr(), "3");
}

TEST_F(AssignmentCodeFrame, SwapExchangesTwoLocationsOfOneType)
{
    EXPECT_EQ(Code(Statement(Compound(AST_OP_SWAP, Use("x"), Use("y"))), 0), "lpushadr 17; lpushadr 17; pswap 4");
    EXPECT_EQ(Code(Statement(Compound(AST_OP_SWAP, Use("p"), Use("q"))), 0), "lpushadr 7; lpushadr 6; pswap 8");
    EXPECT_NE(Refusal(Statement(Compound(AST_OP_SWAP, Use("x"), Use("f")))).find("invalid type for swap operator"),
              std::string::npos);
    EXPECT_NE(Refusal(Compound(AST_OP_SWAP, Use("x"), Use("y"))).find("swap operator must be a standalone expression"),
              std::string::npos);
}

TEST_F(AssignmentCodeFrame, AnIntLocalIsIncrementedInItsSlot)
{
    const struct {
        const char* what;
        bool pre;
        uint16_t kind;
        bool standalone;
        const char* code;
    } rows[] = {
        {"++x", true, AST_UOP_PREINC, true, "liadd_iconst a:17 b:17 c:1"},
        {"--x used", true, AST_UOP_PREDEC, false, "liadd_iconst a:17 b:17 c:-1; lpush32 17"},
        {"x++", false, AST_UOP_POSTINC, true, "liadd_iconst a:17 b:17 c:1"},
        // The old value shifts x one slot down.
        {"x-- used", false, AST_UOP_POSTDEC, false, "lpush32 17; liadd_iconst a:18 b:18 c:-1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        AstNode* node = row.pre ? Step<AstPreIncDec>(row.kind, Use("x")) : Step<AstPostIncDec>(row.kind, Use("x"));
        EXPECT_EQ(Code(row.standalone ? Statement(node) : node, row.standalone ? 0 : 1), row.code);
        if (!row.standalone) {
            EXPECT_EQ(TopKind(), DataType::KindInt);
            compiler.PopLocal(true);
        }
    }
}

TEST_F(AssignmentCodeFrame, OtherKindsIncrementThroughTheAddress)
{
    EXPECT_EQ(Code(Step<AstPreIncDec>(AST_UOP_PREINC, Use("l")), 1), "lpushadr 14; push_iconst 1; bcall \"*PINC64\"");
    EXPECT_EQ(TopKind(), DataType::KindLong);
    compiler.PopLocal(true);
    EXPECT_EQ(Code(Step<AstPostIncDec>(AST_UOP_POSTDEC, Use("l")), 1),
              "lpushadr 14; push_iconst -1; bcall \"*PINC64_POST\"");
    compiler.PopLocal(true);
    EXPECT_NE(Refusal(Step<AstPreIncDec>(AST_UOP_PREINC, Use("f"))).find("invalid type for pre-op"), std::string::npos);
    EXPECT_NE(Refusal(Step<AstPostIncDec>(AST_UOP_POSTINC, Use("s"))).find("invalid type for post-op"),
              std::string::npos);
    EXPECT_NE(Refusal(Step<AstPreIncDec>(AST_UOP_PREINC, Use("k"))).find("cannot modify constant"), std::string::npos);
}

// For auto declarations: an assignment has its target's type node, a
// compound one its operator's, an increment its operand's.
TEST_F(AssignmentCodeFrame, TypeNodesFollowTheTargetOrTheOperator)
{
    AstNode* x = Use("x");
    AstNode* f = Use("f");
    AstNode* intNode = x->GetTypeNode();
    AstNode* floatNode = f->GetTypeNode();
    ASSERT_NE(intNode, nullptr);
    ASSERT_NE(floatNode, nullptr);
    EXPECT_EQ(Keep(Assign(x, f))->GetTypeNode(), intNode);
    EXPECT_EQ(Keep(Compound(AST_OP_ADD_ASSIGN, Use("x"), Use("f")))->GetTypeNode(), floatNode);
    EXPECT_EQ(Keep(Compound(AST_OP_SWAP, Use("x"), Use("y")))->GetTypeNode(), nullptr);
    EXPECT_EQ(Keep(Step<AstPreIncDec>(AST_UOP_PREINC, Use("x")))->GetTypeNode(), intNode);
    EXPECT_EQ(Keep(Step<AstPostIncDec>(AST_UOP_POSTDEC, Use("x")))->GetTypeNode(), intNode);
    QualType type;
    EXPECT_EQ(Keep(Compound(AST_OP_ADD_ASSIGN, Use("x"), Use("f")))->GetResultType(type, compiler).Kind(),
              DataType::KindFloat);
}

// The JIT keeps a small local in a whole slot and stores it as an int; the
// interpreter writes its byte.
class JitAssignmentCodeFrame : public AssignmentCodeFrame {
protected:
    JitAssignmentCodeFrame() : AssignmentCodeFrame(0) {}
};

TEST_F(AssignmentCodeFrame, ASmallLocalStoresItsByte)
{
    EXPECT_EQ(Code(Statement(Assign(Use("b"), Int(7))), 0), "push_iconst 7; lstore8 21");
}

TEST_F(JitAssignmentCodeFrame, ASmallLocalStoresItsWholeSlot)
{
    EXPECT_EQ(Code(Statement(Assign(Use("b"), Int(7))), 0), "push_iconst 7; lstore32 21");
}

// ++(++x) steps x twice: the inner form's value is dropped, then x itself
// is stepped again.
TEST_F(AssignmentCodeFrame, NestedPreIncrementsStepTheInnermostOperand)
{
    AstNode* outer = Step<AstPreIncDec>(AST_UOP_PREINC, Step<AstPreIncDec>(AST_UOP_PREINC, Use("x")));
    EXPECT_EQ(Code(Statement(outer), 0), "liadd_iconst a:17 b:17 c:1; lpush32 17; pop 1; liadd_iconst a:17 b:17 c:1");
}

}  // namespace
