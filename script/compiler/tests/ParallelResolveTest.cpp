// The parallel resolve step over a program list of many sources: the same
// results and node flags with one worker, two and all; errors raised on
// workers reach the delegate. Every node marks a declaration shared by all
// sources as referenced, so the flag words see concurrent updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/threads/JobSystem.h"
#include "script/compiler/AstStatements.h"
#include "script/compiler/CompileReporter.h"

namespace {

// Resolves on a given attempt (0: fails instead), marking its declaration
// referenced at every attempt.
class SharedRefNode : public AstNode {
public:
    static constexpr const char* kPoolName = "SharedRefNode";
    using PoolRecord = SharedRefNode;

    SharedRefNode() = default;
    // The second SourceLocation field is the line. It is the node's identity in this test, because
    // the error delegate reads it back as where.line.
    SharedRefNode(int32_t line, int32_t attempt, AstNode* shared)
        : AstNode(AST_IDENT, SourceLocation{1, line, String("p.script")}), resolveOnAttempt(attempt), declaration(shared)
    {
    }

    AstNode* Clone() const override { return CloneAstNode(*this); }
    // Has three outcomes: false is an error, true without NodeResolved means try again in a later
    // step, and true with the flag means done. With resolveOnAttempt 3, the first two calls leave
    // the node unresolved and the third sets the flag.
    bool Resolve(ResolveContext&) override
    {
        declaration->SetFlags(NodeReferenced);
        if (resolveOnAttempt == 0)
            return false;
        if (++attempts == resolveOnAttempt)
            SetFlags(NodeResolved);
        return true;
    }

    int32_t resolveOnAttempt = 1;
    int32_t attempts = 0;
    // Not owned: it points at a node in the same tree, held by the list's first program.
    AstNode* declaration = nullptr;
};

// What one run shows to the outside, in a form that can be compared between worker counts: the
// result of each step in order, the flags in build order with the list last, and the errors
// sorted.
struct ResolveRun {
    std::vector<int32_t> steps;
    std::vector<uint16_t> flags;
    std::vector<std::string> errors;
};

constexpr int32_t kSources = 48;
constexpr int32_t kNodesPerSource = 12;

// Builds the same tree each time, then steps until nothing more changes.
ResolveRun RunWithWorkers(int32_t workers, bool withErrors)
{
    // The worker count is set before any node is built; 0 asks for all workers.
    JobSystem::Global()->Start(workers);
    AstPtr list(NewAstNode<AstNode>(AST_PROGRAM_LIST, SourceLocation{0, 0, String()}));
    AstNode* shared = list->AddChild(NewAstNode<AstProgram>(AST_PROGRAM, SourceLocation{0, 0, String()}));
    AstNode* declaration = shared->AddChild(NewAstNode<SharedRefNode>(0, 1, nullptr));
    // The declaration refers to itself, because its own Resolve marks it too and would otherwise
    // go through a null pointer. The link can only be set once the node exists.
    static_cast<SharedRefNode*>(declaration)->declaration = declaration;
    // The declaration goes in first, so flags.front() is its flag word.
    std::vector<AstNode*> nodes{declaration};
    for (int32_t source = 0; source < kSources; ++source) {
        AstNode* program = list->AddChild(NewAstNode<AstProgram>(AST_PROGRAM, SourceLocation{0, 0, String()}));
        AstNode* block = program->AddChild(NewAstNode<AstBlock>(AST_BLOCK, SourceLocation{0, 0, String()}));
        for (int32_t i = 0; i < kNodesPerSource; ++i) {
            const int32_t line = source * 100 + i;
            // Spreads the attempts over 1 to 4 within every source; source 2 with i 3 gives 1 + 5
            // % 4 = 2.
            int32_t attempt = 1 + (source + i) % 4;
            if (withErrors && i == 5 && source % 7 == 3)
                attempt = 0;
            // A leaf that resolves reports no progress; its statement does.
            AstNode* statement = block->AddChild(NewAstNode<AstExpr>(AST_EXPR, SourceLocation{0, 0, String()}));
            nodes.push_back(statement->AddChild(NewAstNode<SharedRefNode>(line, attempt, declaration)));
            nodes.push_back(statement);
        }
        nodes.push_back(block);
        nodes.push_back(program);
    }
    std::mutex lock;
    ResolveRun run;
    ResolveContext context;
    // Workers may report at the same time, hence the lock around the shared vector.
    context.errorDelegate.BindLambda([&](const String& message, const SourceLocation& where) {
        std::lock_guard<std::mutex> hold(lock);
        run.errors.push_back(std::to_string(where.line) + ": " + message.CStr());
    });
    // A step returns 1 while something changed; any other value, 0 for nothing left or 2 for an
    // error, ends the loop and is recorded as well.
    for (int32_t step = 1; step == 1;) {
        step = list->ResolveChildrenParallel(context);
        run.steps.push_back(step);
    }
    for (AstNode* node : nodes)
        run.flags.push_back(node->flags);
    run.flags.push_back(list->flags);
    // The order in which workers report is not fixed, so only the sorted list can be compared.
    std::sort(run.errors.begin(), run.errors.end());
    return run;
}

class ParallelResolve : public ::testing::Test {
protected:
    // Puts the global job system back to one worker, so the last count used does not carry over to
    // other tests.
    void TearDown() override { JobSystem::Global()->Start(1); }
};

TEST_F(ParallelResolve, SameResultsWithOneTwoAndAllWorkers)
{
    const ResolveRun single = RunWithWorkers(1, false);
    // The slowest leaves need four attempts, which makes four steps with progress; the fifth finds
    // nothing to do.
    EXPECT_EQ(single.steps, (std::vector<int32_t>{1, 1, 1, 1, 0}));
    EXPECT_EQ(single.flags.back() & NodeResolved, NodeResolved);
    EXPECT_EQ(single.flags.front(), NodeReferenced | NodeResolved);
    EXPECT_TRUE(single.errors.empty());
    for (int32_t workers : {2, 0}) {
        const ResolveRun run = RunWithWorkers(workers, false);
        EXPECT_EQ(run.steps, single.steps) << workers;
        EXPECT_EQ(run.flags, single.flags) << workers;
    }
}

TEST_F(ParallelResolve, ErrorsOnWorkersReachTheDelegate)
{
    const ResolveRun single = RunWithWorkers(1, true);
    EXPECT_EQ(single.steps.back(), 2);
    std::vector<std::string> expected;
    // Sources 3, 10, 17, 24, 31, 38 and 45 each hold one failing leaf, at i 5. Both lists are
    // sorted as text, so "1005" comes before "305" in each.
    for (int32_t source = 0; source < kSources; ++source)
        if (source % 7 == 3)
            expected.push_back(std::to_string(source * 100 + 5) + ": cannot resolve node");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(single.errors, expected);
    for (int32_t workers : {2, 0}) {
        const ResolveRun run = RunWithWorkers(workers, true);
        EXPECT_EQ(run.steps, single.steps) << workers;
        EXPECT_EQ(run.errors, expected) << workers;
        EXPECT_EQ(run.flags, single.flags) << workers;
    }
}

}  // namespace
