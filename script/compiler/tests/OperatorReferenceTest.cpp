// The rest of the operators on a hand-built frame: == and != on references,
// the branch condition, the type nodes of operators, and sizeof's code.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstStatements.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/tests/HandFrame.h"
#include "script/compiler/tests/TestNodes.h"

namespace {

using ScriptTest::HandFrame;
using ScriptTest::TestValueNode;

// Calls listed without their distance.
std::string WithoutCallDistances(const std::string& code)
{
    // The distance depends on where the code lands, so it would change with anything generated
    // earlier. The pattern needs a number after the word, so a bcall with its quoted name stays
    // intact. What is lost is which function gets called; the listings only show that a call
    // happens and on which slot.
    return std::regex_replace(code, std::regex("call -?[0-9]+"), "call");
}

// Supplies three pointer types to one class, differing in kind and destructor, so the rows can mix
// owned, borrowed and raw operands.
class ReferenceOperands : public HandFrame, public ::testing::Test {
protected:
    ReferenceOperands()
    {
        MakePointer(strong, DataType::KindStrongPtr, 2);
        MakePointer(weak, DataType::KindWeakPtr, 3);
        // A destructor of -1 means there is nothing to release: the row with a raw left operand
        // has a release call for the strong pointer only.
        MakePointer(raw, DataType::KindRawPtr, -1);
        target.kind = DataType::KindClass;
        target.name = "Door";
    }
    // A pointer takes 4 bytes, one word of the stack, which the slot numbers in the expected
    // listings depend on.
    void MakePointer(DataType& pointer, int32_t kind, int32_t destructor)
    {
        pointer.kind = kind;
        pointer.size = 4;
        pointer.alignment = 4;
        pointer.element = QualType(&target);
        pointer.destructorFunction = destructor;
    }
    AstNode* Null()
    {
        AstNode* constant = NewAstNode<AstConstNull>(AST_CONST_NULL, ScriptTest::kHandFrameWhere);
        // Set by hand, since the node goes to code generation without a resolving pass.
        constant->SetFlags(NodeResolved);
        return constant;
    }
    DataType* B(int32_t kind) { return compiler.BuiltinType(kind); }

    DataType target, strong, weak, raw;
};

TEST_F(ReferenceOperands, EqualityOfReferencesComparesTheOperandsAsTheyAre)
{
    Enter();
    const QualType owned(&strong);
    const QualType borrowed(&strong, QualBorrowed);
    const QualType ownedWeak(&weak);
    // With QualMethod a function pointer occupies two words, as a delegate does, which is why its
    // row pushes two words per side and uses the delegate comparison.
    const QualType method(B(DataType::KindFunctionPtr), QualMethod);
    // In the pointer rows the compare leaves both operands in place and pushes its result above
    // them: result in slot 0, right in 1, left in 2. Owned operands are released while the result
    // sits on top; lpushadr adds a word that pop 1 removes again. Finally lmoveptr a:2 b:0 copies
    // the result over the left operand and pop 2 drops the rest, leaving one word. The delegate
    // rows need no such cleanup after their bcall.
    const struct {
        const char* what;
        uint16_t op;
        QualType left;
        QualType right;            // none: the null constant
        const char* code;
    } rows[] = {
        {"an owned pointer is released under the result", AST_OP_EQ, owned, borrowed,
         "pushz_raw 1; pushz_raw 1; pcmpeq; lpushadr 2; call; pop 1; lmoveptr a:2 b:0; pop 2"},
        {"both owned: left at slot 2, right at slot 1", AST_OP_NEQ, owned, ownedWeak,
         "pushz_raw 1; pushz_raw 1; pcmpne; lpushadr 2; call; pop 1; lpushadr 1; call; pop 1; lmoveptr a:2 b:0; pop 2"},
        {"a raw pointer against an owned strong one is not converted", AST_OP_EQ, QualType(&raw), owned,
         "pushz_raw 1; pushz_raw 1; pcmpeq; lpushadr 1; call; pop 1; lmoveptr a:2 b:0; pop 2"},
        {"a borrowed weak pointer against null", AST_OP_EQ, QualType(&weak, QualBorrowed), QualType(),
         "pushz_raw 1; pushz_raw 1; pcmpeq; lmoveptr a:2 b:0; pop 2"},
        {"function pointers", AST_OP_NEQ, QualType(B(DataType::KindFunctionPtr)), QualType(B(DataType::KindFunctionPtr)),
         "pushz_raw 1; pushz_raw 1; pcmpne; lmoveptr a:2 b:0; pop 2"},
        {"delegates", AST_OP_EQ, QualType(B(DataType::KindDelegate)), QualType(B(DataType::KindDelegate)),
         "pushz_raw 2; pushz_raw 2; bcall \"*CMPDG_EQ\""},
        {"a delegate against null: null widens to two words", AST_OP_NEQ, QualType(B(DataType::KindDelegate)), QualType(),
         "pushz_raw 2; pushz_raw 1; pushz_raw 1; bcall \"*CMPDG_NE\""},
        {"bound method pointers compare as delegates", AST_OP_EQ, method, method,
         "pushz_raw 2; pushz_raw 2; bcall \"*CMPDG_EQ\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Both counts are taken before generating, so the checks below measure only what this row
        // adds.
        const int32_t values = compiler.LocalCount();
        const int32_t bytes = compiler.frameOffset;
        // A row without a right type gets the null constant instead of a typed value.
        AstNode* right = row.right.type == DataType::None() ? Null() : Value(row.right);
        EXPECT_EQ(WithoutCallDistances(Code(Binary(row.op, Value(row.left), right))), row.code);
        EXPECT_TRUE(engine.errors.empty()) << engine.Messages();
        ASSERT_EQ(compiler.LocalCount(), values + 1);
        EXPECT_EQ(TopKind(), DataType::KindBool);
        EXPECT_EQ(compiler.frameOffset, bytes + 4);   // one word, as the VM stack holds
        // Removes the result so that the next row starts from the same frame; without it the type
        // stack would grow with each row.
        compiler.PopLocal(true);
    }
}

TEST_F(ReferenceOperands, OrderingOfPointersIsRefused)
{
    Enter();
    const int32_t values = compiler.LocalCount();
    EXPECT_FALSE(Keep(Binary(AST_OP_LT, Value(QualType(&strong)), Value(QualType(&strong))))->GenerateCode(compiler));
    // Exactly one error is expected, and the assertion also protects the index on the next line.
    ASSERT_EQ(engine.errors.size(), 1u);
    EXPECT_NE(engine.errors[0].find("invalid operator for specified type"), std::string::npos) << engine.errors[0];
    // A refused operator must leave the type stack as it found it, although both operands are
    // pointers that would otherwise need releasing.
    EXPECT_EQ(compiler.LocalCount(), values);
}

class ConditionCode : public HandFrame, public ::testing::Test {
protected:
    // The condition's code; the type stack grows by one.
    std::string Condition(AstNode* condition, bool declarationValue = true)
    {
        Keep(condition);
        // The listing starts at this mark, so code generated by earlier conditions in the same
        // test does not appear in it.
        const int32_t mark = compiler.CodeSize();
        const int32_t values = compiler.LocalCount();
        EXPECT_TRUE(GenerateCondition(compiler, condition, declarationValue)) << engine.Messages();
        EXPECT_EQ(compiler.LocalCount(), values + 1);
        return ScriptTest::ListCode(compiler, mark);
    }
};

TEST_F(ConditionCode, WhatTheBranchCannotTestBecomesABool)
{
    Enter();
    DataType strong;
    strong.kind = DataType::KindStrongPtr;
    strong.size = 4;
    strong.alignment = 4;
    // Having a destructor is what makes the owned pointer produce a release call in the last row.
    strong.destructorFunction = 2;
    // The kind column is what remains on the type stack for the branch to choose by. Int and
    // double stay as they are. A long is compared as a whole because a value such as 1 << 32 has a
    // zero low word and would wrongly count as false. For the owned pointer the truth is in slot 0
    // and the pointer in slot 1: the pointer is released first, and only then is the truth moved
    // over it.
    const struct {
        const char* what;
        AstNode* condition;
        const char* code;
        int32_t kind;
    } rows[] = {
        {"an int is tested as it is", Use("x"), "lpush32 9", DataType::KindInt},
        {"a double has its own branch", Use("d"), "lpush64d 2", DataType::KindDouble},
        {"a long is tested whole, not by its low word", Use("l"),
         "push_iconst 5; bcall \"*LPUSH64\"; bcall \"*LCMPNZ\"", DataType::KindBool},
        {"a string", Use("s"), "push_iconst 1; bcall \"*LPUSHSTR\"; bcall \"*CONV_STOBOOL\"", DataType::KindBool},
        {"a name's normalising compare gives way to a no-op", Use("n"), "lpush32 0; push_raw 0", DataType::KindBool},
        // The truth takes the pointer's slot, which keeps its type marked borrowed.
        {"an owned pointer is released under its truth", Value(QualType(&strong)),
         "pushz_raw 1; pcmpnz; lpushadr 1; call; pop 1; lmove32 a:1 b:0; pop 1", DataType::KindStrongPtr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(WithoutCallDistances(Condition(row.condition)), row.code);
        EXPECT_EQ(TopKind(), row.kind);
        // Drops the tested value so that the next condition is generated on an unchanged type
        // stack.
        compiler.PopLocal(true);
    }
}

TEST_F(ConditionCode, ACompareAfterAJumpTargetStays)
{
    Enter();
    AstNode* both = NewAstNode<AstLogicalOp>(AST_OP_LAND, ScriptTest::kHandFrameWhere);
    both->AddChild(Use("x"));
    both->AddChild(Use("f"));
    const std::string code = Condition(both);
    // The && lands its jump after its own normalising compare, which the branch's
    // shortcut must not remove.
    EXPECT_EQ(code.substr(code.size() - 6), "fcmpnz") << code;
    // The same rule with || and two ints: here the compare that must survive at the end is the
    // integer one.
    AstNode* ints = NewAstNode<AstLogicalOp>(AST_OP_LOR, ScriptTest::kHandFrameWhere);
    ints->AddChild(Use("x"));
    ints->AddChild(Use("y"));
    // The first condition's value is still on the type stack at this point. That does no harm,
    // since Condition checks the growth and not the absolute count.
    const std::string intCode = Condition(ints);
    EXPECT_EQ(intCode.substr(intCode.size() - 6), "icmpnz") << intCode;
}

TEST_F(ConditionCode, ADeclarationLoadsItsVariableOnlyWhenAsked)
{
    Enter();
    TestValueNode* declared = static_cast<TestValueNode*>(Value(QualType(compiler.BuiltinType(DataType::KindInt))));
    // Makes the node act as a declaration. The same node is used twice below, so only the last
    // argument of GenerateCondition decides between a loaded value and an error.
    declared->declaredOnly = true;
    EXPECT_EQ(Condition(declared), "pushz_raw 1");
    compiler.PopLocal(true);
    const int32_t values = compiler.LocalCount();
    EXPECT_FALSE(GenerateCondition(compiler, declared, false));
    ScriptTest::PassLog log;
    // A node that is no value at all is refused even with declarationValue true.
    AstNode* statement = Keep(NewAstNode<ScriptTest::TestNode>(5, &log));
    EXPECT_FALSE(GenerateCondition(compiler, statement, true));
    // One error from each of the two refused calls; neither may leave an entry on the type stack,
    // as the last check confirms.
    ASSERT_EQ(engine.errors.size(), 2u);
    for (const std::string& error : engine.errors)
        EXPECT_NE(error.find("conditional expression must return a value"), std::string::npos) << error;
    EXPECT_EQ(compiler.LocalCount(), values);
}

class OperatorTypeNodes : public HandFrame, public ::testing::Test {
protected:
    // Builds a new use of the name on each call, yet the tests compare the returned nodes by
    // address. That works only because uses of one variable answer with the same type node and not
    // with a copy.
    AstNode* TypeNodeOf(const char* name) { return Keep(Use(name))->GetTypeNode(); }
    AstNode* Unary(uint16_t kind, AstNode* operand)
    {
        AstNode* node = NewAstNode<AstUnaryOp>(kind, ScriptTest::kHandFrameWhere);
        node->AddChild(operand);
        return Keep(node);
    }
};

TEST_F(OperatorTypeNodes, TheOperandOfThePromotedKindGivesTheNode)
{
    Enter();
    // Operand order varies on purpose: x + f and f + x must both give the float's node, so the
    // choice follows the promoted kind and not the side. When both sides have the same kind the
    // left one wins, as y * x shows by giving y's node.
    const struct {
        const char* what;
        uint16_t op;
        const char* left;
        const char* right;
        const char* answer;        // whose type node; null: the shared bool node
    } rows[] = {
        {"int + float is the float's", AST_OP_ADD, "x", "f", "f"},
        {"float + int is the float's", AST_OP_ADD, "f", "x", "f"},
        {"int + int is the left one's", AST_OP_MUL, "y", "x", "y"},
        {"uint + int is the uint's", AST_OP_ADD, "x", "u", "u"},
        {"long << int is the long's", AST_OP_SHL, "l", "x", "l"},
        {"string + int is the string's", AST_OP_ADD, "x", "s", "s"},
        {"name + int does not promote: the left one's", AST_OP_ADD, "x", "n", "x"},
        {"a comparison is bool, as its type", AST_OP_LT, "x", "d", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        AstNode* node = Keep(Binary(row.op, Use(row.left), Use(row.right)));
        AstNode* expected = row.answer ? TypeNodeOf(row.answer) : SharedTypeNode(AST_TYPE_BOOL);
        EXPECT_EQ(node->GetTypeNode(), expected);
    }
    // Of the unary operators, ! gives bool whatever its operand, while - and ~ pass on the
    // operand's own node.
    EXPECT_EQ(Unary(AST_UOP_LNOT, Use("f"))->GetTypeNode(), SharedTypeNode(AST_TYPE_BOOL));
    EXPECT_EQ(Unary(AST_UOP_MINUS, Use("d"))->GetTypeNode(), TypeNodeOf("d"));
    EXPECT_EQ(Unary(AST_UOP_NOT, Use("u"))->GetTypeNode(), TypeNodeOf("u"));
}

TEST_F(OperatorTypeNodes, AStructOperandAsksItsOperatorFunctions)
{
    Enter();
    // struct V { static float operator +(V a, V b); static V operator -(V a); }
    AstNode* definition = Keep(NewAstNode<AstTypeStruct>(AST_STRUCT, ScriptTest::kHandFrameWhere));
    SymbolScope* members = global->AddChild(new SymbolScope(SymbolScope::Struct));
    // Links the struct to the scope holding its operators; without it the lookup from an operand
    // of type V would have no functions to search.
    definition->scope = members;
    // Creates a separate name node for each use, because a node sits under one parent only. Target
    // and flag are filled in by hand, as a resolving pass would otherwise do.
    const auto nameOfV = [&] {
        AstNode* ident = NewAstNode<AstIdent>(AST_IDENT, ScriptTest::kHandFrameWhere, String("V"));
        ident->target = definition;
        ident->SetFlags(NodeResolved);
        return ident;
    };
    // The children must be added in this order: return type, symbol, argument list. The return
    // type is read back as child 0 below, and the argument count is what separates a unary
    // operator from a binary one.
    const auto operatorFunction = [&](const char* symbol, AstNode* returnType, int32_t arguments) {
        AstFunc* function = static_cast<AstFunc*>(Keep(NewAstNode<AstFunc>(AST_FUNC, ScriptTest::kHandFrameWhere)));
        function->AddChild(returnType);
        function->AddChild(NewAstNode<AstText>(AST_IDENT, ScriptTest::kHandFrameWhere, String(symbol)));
        AstNode* list = function->AddChild(NewAstNode<AstPlainNode>(AST_ARG_LIST, ScriptTest::kHandFrameWhere));
        for (int32_t i = 0; i < arguments; ++i) {
            AstNode* argument = list->AddChild(NewAstNode<AstArg>(AST_ARG, ScriptTest::kHandFrameWhere));
            argument->AddChild(nameOfV());
        }
        // Only functions in this list are candidates for an operator on V.
        members->operators.Add(function);
        return function;
    };
    AstFunc* plus = operatorFunction("+", NewAstNode<AstTypeFloat>(ScriptTest::kHandFrameWhere), 2);
    AstFunc* minus = operatorFunction("-", nameOfV(), 1);
    Local("v", nameOfV());
    Local("w", nameOfV());
    // The answer is the return type node of the matching function itself, here the float, and not
    // the type of either operand.
    EXPECT_EQ(Keep(Binary(AST_OP_ADD, Use("v"), Use("w")))->GetTypeNode(), plus->Child(0));
    // This operator returns V through a name, and the answer is the struct definition behind that
    // name, not the name node.
    EXPECT_EQ(Unary(AST_UOP_MINUS, Use("v"))->GetTypeNode(), definition);
    EXPECT_EQ(minus->Child(0)->GetTypeNode(), definition);
    // No function for *, none taking (V, int), and ! has none either.
    EXPECT_EQ(Keep(Binary(AST_OP_MUL, Use("v"), Use("w")))->GetTypeNode(), nullptr);
    EXPECT_EQ(Keep(Binary(AST_OP_ADD, Use("v"), Use("x")))->GetTypeNode(), nullptr);
    EXPECT_EQ(Unary(AST_UOP_LNOT, Use("v"))->GetTypeNode(), nullptr);
}

class SizeofCode : public HandFrame, public ::testing::Test {
protected:
    AstNode* Sizeof(AstNode* operand)
    {
        AstNode* node = NewAstNode<AstSizeof>(AST_SIZEOF, ScriptTest::kHandFrameWhere);
        node->AddChild(operand);
        return node;
    }
};

TEST_F(SizeofCode, AnUnfoldedSizeofPushesTheSizeWithoutEvaluatingItsOperand)
{
    Enter();
    // Only the constant appears: no load of the variable, although it is an operand that could be
    // evaluated.
    EXPECT_EQ(Code(Sizeof(Use("l"))), "push_iconst 8");
    EXPECT_EQ(TopKind(), DataType::KindInt);
    EXPECT_EQ(Code(Sizeof(Use("f"))), "push_iconst 4");
    // No type node: the operand's type, and no code of the operand.
    EXPECT_EQ(Code(Sizeof(Value(QualType(compiler.BuiltinType(DataType::KindDouble))))), "push_iconst 8");
    // A reference to a double counts as the reference itself, 4 bytes, and not as the 8 bytes it
    // refers to.
    EXPECT_EQ(Code(Sizeof(Value(QualType(compiler.BuiltinType(DataType::KindDouble), QualReference)))),
              "push_iconst 4");
    ScriptTest::PassLog log;
    const int32_t values = compiler.LocalCount();
    // The test node records the passes it receives in log, so an empty log shows that the operand
    // was not asked to generate code even on the failing path.
    AstNode* typeless = Keep(Sizeof(NewAstNode<ScriptTest::TestNode>(3, &log)));
    EXPECT_FALSE(typeless->GenerateCode(compiler));
    EXPECT_TRUE(log.calls.empty()) << log.Joined();
    ASSERT_EQ(engine.errors.size(), 1u);
    EXPECT_NE(engine.errors[0].find("sizeof operand has no type"), std::string::npos) << engine.errors[0];
    // The failed sizeof pushes no type, so the stack is as deep as before the attempt.
    EXPECT_EQ(compiler.LocalCount(), values);
}

}  // namespace
