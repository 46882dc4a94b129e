// The compile driver's resolving and generating halves: symbol resolution
// over the program list with its diagnostics, and the code-generation
// passes in their fixed order with the finishing steps.
#include "script/compiler/ScriptParser.h"

#include <climits>

#include "core/containers/StackArray.h"
#include "script/compiler/AstWalks.h"
#include "script/compiler/ScriptCompiler.h"

namespace {

bool InsideTemplateDefinition(const AstNode* node)
{
    for (const AstNode* at = node; at; at = at->parent)
        if (at->qualifiers & QualTemplateDefinition)
            return true;
    return false;
}

// The passes walk a tree recursively, a level of the machine stack for
// each level of the tree. Nesting costs the parser depth, but an operator
// chain (a + b + c ..., read in a loop) nests one level per operator: past
// this many levels the walks could overflow the stack, so such a program is
// refused before any pass runs.
constexpr int32_t kMaxTreeDepth = 4 * ScriptParser::kMaxDepth;

// The first inner node found deeper than limit below root, or null. Leaves
// are not visited: they add no level to walk below them.
const AstNode* NodeBeyondDepth(const AstNode* root, int32_t limit)
{
    struct Level {
        const AstNode* node;
        int32_t depth;
    };
    StackArray<Level, 64> stack;
    stack.Add(Level{root, 0});
    while (stack.count > 0) {
        const Level level = stack.Last();
        stack.SetCount(stack.count - 1);
        if (level.depth > limit)
            return level.node;
        const int32_t count = level.node->ChildCount();
        for (int32_t i = 0; i < count; ++i) {
            const AstNode* child = level.node->Child(i);
            if (child && child->ChildCount() > 0)
                stack.Add(Level{child, level.depth + 1});
        }
    }
    return nullptr;
}

}  // namespace

bool ScriptParser::ResolveSymbols(bool quiet)
{
    if (!programList_)
        return false;
    ResolveContext context;
    context.stringMembers = stringMembers;
    context.arrayRefMembers = arrayRefMembers;
    context.staticArrayMembers = staticArrayMembers;
    context.dynamicArrayMembers = dynamicArrayMembers;
    AstNode* root = programList_.get();
    if (!quiet) {
        context.errorDelegate = errorDelegate;
        context.warningDelegate = warningDelegate;
    }
    if (const AstNode* deep = NodeBeyondDepth(root, kMaxTreeDepth))
        return context.ReportError(deep, "maximum recursion depth reached");
    if (!quiet && !InstantiateTemplates(context))
        return false;
    int32_t passes = 1;
    int32_t step = root->ResolveChildrenParallel(context);
    while (step == 1) {
        ++passes;
        step = root->ResolveChildrenParallel(context);
    }
    bool fatal = step == 2;
    Array<PendingNode> pending;
    root->CollectPending(pending);
    // A fatal step ends the sweeps, also when the same pass made progress.
    for (bool progress = !fatal; progress && !fatal;) {
        ++passes;
        progress = false;
        for (const PendingNode& entry : pending) {
            const bool wasResolved = entry.node->IsResolved();
            context.secondTry = 0;
            int32_t result = entry.node->ResolveTree(context);
            if (result != 2) {
                context.secondTry = 1;
                result = entry.node->ResolveTree(context);
            }
            if (!wasResolved && entry.node->IsResolved())
                progress = true;
            if (result == 2) {
                fatal = true;
                break;
            }
        }
    }
    resolveHook.Invoke(passes);
    if (!fatal && root->IsResolved())
        return true;
    if (!quiet)
        ReportUnresolved(root);
    return false;
}

// Every unresolved leaf outside template definitions, breadth first.
void ScriptParser::ReportUnresolved(AstNode* root)
{
    AstQueue queue(root);
    while (AstNode* node = queue.NextMatch()) {
        if (node->ChildCount() > 0 || node->HasFlags(NodeResolved) || InsideTemplateDefinition(node))
            continue;
        String text;
        node->Dump(text);
        const String enclosing = node->EnclosingTemplateName();
        const String message = enclosing.IsEmpty()
                                   ? String::FromFormat("unresolved symbol [%s]", text.CStr())
                                   : String::FromFormat("unresolved symbol [%s] in `%s'", text.CStr(), enclosing.CStr());
        errorDelegate.Invoke(message, node->position);
    }
}

bool ScriptParser::GenerateCode(ScriptCompiler& compiler)
{
    AstNode* root = programList_.get();
    if (!root)
        return false;
    const auto passed = [&compiler](bool result) { return result && !compiler.codeFailed; };
    if (!passed(root->Declare(compiler)))
        return false;
    while (root->FoldConstants(compiler)) {
    }
    if (!passed(root->ResolveTypedefs(compiler)) || !passed(root->BuildTypes(compiler)) ||
        !passed(root->PrepareCodegen(compiler)) || !passed(root->GenerateGlobalConstructor(compiler)) ||
        !passed(root->GenerateCode(compiler)))
        return false;
    // The first round builds the tables; each later one must give code to
    // more of their entries, or the rounds would repeat forever.
    for (int32_t missing = INT32_MAX;;) {
        if (!passed(root->BuildVirtualTables(compiler)))
            return false;
        const int32_t left = compiler.IncompleteVtableEntries();
        if (left == 0)
            break;
        if (left >= missing)
            return compiler.ReportError(root, "%d virtual table entries have no code", left);
        missing = left;
    }
    compiler.ThreadJumps();
    compiler.RebaseVtables();
    return !compiler.codeFailed;
}
