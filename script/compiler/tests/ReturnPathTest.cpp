// The return-path check on hand-emitted words: labels, return points,
// branches around returns, jump tables and the common exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/tests/CompilerTestSupport.h"

namespace {

using ScriptTest::kLabel;
using ScriptTest::TestEngine;

const SourceLocation kReturnPathWhere{4, 2, String("paths.script")};

// After a word: that word ends a return of a value.
constexpr uint32_t kReturnPoint = 0xfffffffeu;
// Before a word: it is data (a jump-table entry), stored as it is.
constexpr uint32_t kData = 0xfffffffdu;

class ReturnPaths : public ::testing::Test {
protected:
    ReturnPaths() { compiler.fusion = 0; }
    ~ReturnPaths() override { delete function; }

    // A function of that result whose code is the words; true when the check passes.
    bool Check(bool returnsInt, const std::vector<uint32_t>& words)
    {
        delete function;
        function = NewAstNode<AstFunc>(AST_FUNC, kReturnPathWhere);
        function->AddChild(returnsInt ? static_cast<AstNode*>(NewAstNode<AstTypeInt>(kReturnPathWhere))
                                      : static_cast<AstNode*>(NewAstNode<AstTypeVoid>(kReturnPathWhere)));
        const int32_t entry = compiler.CodeSize();
        bool data = false;
        for (uint32_t word : words) {
            if (data)
                compiler.code.Add(word);
            else if (word == kReturnPoint)
                compiler.AddStateAnchor(-1);
            else if (word == kLabel)
                compiler.MarkLabel(false);
            else if (word != kData)
                compiler.Emit(word);
            data = word == kData;
        }
        return function->CheckReturnPaths(compiler, entry);
    }

    TestEngine engine;
    ScriptCompiler& compiler = engine.Compiler();
    AstFunc* function = nullptr;
};

uint32_t W(VmOp op, int32_t operand = 0) { return VmWord(op, operand); }

TEST_F(ReturnPaths, AReturnOnBothSidesOfABranchPasses)
{
    EXPECT_TRUE(Check(true, {kLabel, W(VmOp::lpush32, 1), W(VmOp::ibz_p, 2), W(VmOp::push_iconst, 1), W(VmOp::ret),
                             kReturnPoint, kLabel, W(VmOp::push_iconst, 2), W(VmOp::ret), kReturnPoint}));
    EXPECT_EQ(engine.Messages(), "");
}

TEST_F(ReturnPaths, AReturnOnOneSideOnlyIsReported)
{
    EXPECT_FALSE(Check(true, {kLabel, W(VmOp::lpush32, 1), W(VmOp::ibz_p, 2), W(VmOp::push_iconst, 1), W(VmOp::ret),
                              kReturnPoint, kLabel, W(VmOp::push_iconst, 0), W(VmOp::pop, 1)}));
    EXPECT_EQ(engine.Messages(), "2:4: not all paths return a value\n");
}

TEST_F(ReturnPaths, AVoidFunctionNeedsNoReturn)
{
    EXPECT_TRUE(Check(false, {kLabel, W(VmOp::lpush32, 1), W(VmOp::pop, 1), W(VmOp::ret)}));
}

TEST_F(ReturnPaths, ReturnsThroughTheCommonExitPassWhenEveryPathTakesOne)
{
    // Each return stores its value and jumps to the exit; nothing falls into it.
    EXPECT_TRUE(Check(true, {kLabel, W(VmOp::lpush32, 1), W(VmOp::ibz_p, 2), W(VmOp::push_iconst, 1),
                             W(VmOp::br, 2), kReturnPoint, kLabel, W(VmOp::push_iconst, 2), W(VmOp::br, 0),
                             kReturnPoint, kLabel, W(VmOp::pop, 1), W(VmOp::ret)}));
    EXPECT_EQ(engine.Messages(), "");
}

TEST_F(ReturnPaths, ABranchIntoTheCommonExitIsAPathWithoutReturn)
{
    // if (c) return 1; with the exit right after the return's jump: the
    // branch around the return lands on the exit as well.
    EXPECT_FALSE(Check(true, {kLabel, W(VmOp::lpush32, 1), W(VmOp::ibz_p, 2), W(VmOp::push_iconst, 1),
                              W(VmOp::br, 0), kReturnPoint, kLabel, W(VmOp::pop, 1), W(VmOp::ret)}));
    EXPECT_EQ(engine.Messages(), "2:4: not all paths return a value\n");
}

// A jump table of range 2: the default entry, then the cases 0 and 1, as
// distances from the first table word.
TEST_F(ReturnPaths, ASwitchWhoseEveryCaseReturnsPasses)
{
    // Table at e+2..e+4; the cases start at e+5 (distance 3), e+7 (5), e+9 (7).
    EXPECT_TRUE(Check(true, {kLabel, W(VmOp::lpush32, 1), W(VmOp::switch_, 2), kData, 3, kData, 5, kData, 7, kLabel, W(VmOp::push_iconst, 0),
                             W(VmOp::ret), kReturnPoint, kLabel, W(VmOp::push_iconst, 1), W(VmOp::ret), kReturnPoint,
                             kLabel, W(VmOp::push_iconst, 2), W(VmOp::ret), kReturnPoint, kLabel}));
    EXPECT_EQ(engine.Messages(), "");
}

TEST_F(ReturnPaths, ASwitchCaseThatLeavesWithoutAReturnIsReported)
{
    // The case at e+9 (distance 7) breaks to the end instead of returning.
    EXPECT_FALSE(Check(true, {kLabel, W(VmOp::lpush32, 1), W(VmOp::switch_, 2), kData, 3, kData, 5, kData, 7, kLabel, W(VmOp::push_iconst, 0),
                              W(VmOp::ret), kReturnPoint, kLabel, W(VmOp::push_iconst, 1), W(VmOp::ret), kReturnPoint,
                              kLabel, W(VmOp::br, 0), kLabel, W(VmOp::push_iconst, 9), W(VmOp::pop, 1)}));
    EXPECT_EQ(engine.Messages(), "2:4: not all paths return a value\n");
}

TEST_F(ReturnPaths, ALabelNoJumpReachesStaysUnreachable)
{
    EXPECT_TRUE(Check(true, {kLabel, W(VmOp::push_iconst, 1), W(VmOp::ret), kReturnPoint, kLabel, W(VmOp::pop, 1)}));
}

TEST_F(ReturnPaths, ABackwardJumpsTargetCountsAsReached)
{
    // A loop head reached again from its end, after a return: the loop's
    // body can fall out of the function without a value.
    EXPECT_FALSE(Check(true, {kLabel, W(VmOp::push_iconst, 1), W(VmOp::ret), kReturnPoint, kLabel,
                              W(VmOp::push_iconst, 0), W(VmOp::pop, 1), W(VmOp::lpush32, 1), W(VmOp::ibnz_p, -4)}));
}

TEST_F(ReturnPaths, AResumeEntryInsideTheFunctionIsReached)
{
    // A state function's resume label: the host enters there.
    compiler.Emit(W(VmOp::halt));
    const int32_t resumeAt = compiler.CodeSize() + 3;
    compiler.functionAt.FindOrAdd(resumeAt).Value() = 0;
    EXPECT_FALSE(Check(true, {kLabel, W(VmOp::push_iconst, 1), W(VmOp::ret), kReturnPoint, kLabel,
                              W(VmOp::push_iconst, 0), W(VmOp::pop, 1)}));
}

TEST_F(ReturnPaths, WithoutALabelAtOrAfterTheEntryTheStartIsBroken)
{
    compiler.Emit(W(VmOp::push_iconst, 1));
    compiler.Emit(W(VmOp::pop, 1));
    EXPECT_FALSE(Check(true, {W(VmOp::push_iconst, 1), W(VmOp::ret), kReturnPoint}));
    EXPECT_EQ(engine.Messages(), "2:4: broken start PC\n");
}

TEST_F(ReturnPaths, ReturnPointsBeforeTheEntryBelongToAnotherFunction)
{
    EXPECT_TRUE(Check(true, {kLabel, W(VmOp::push_iconst, 1), W(VmOp::ret), kReturnPoint}));
    EXPECT_FALSE(Check(true, {kLabel, W(VmOp::push_iconst, 1), W(VmOp::pop, 1)}));
}

}  // namespace
