// Blocks, function bodies and programs: resolution of empty ones, and the
// code of a block's statements with the unreachable-code warning.
#include "script/compiler/AstStatements.h"

namespace {

// A node with nothing below it has nothing left to resolve; the tree walk
// only marks nodes whose children it saw resolved.
void MarkResolvedWhenChildless(AstNode& node)
{
    if (node.ChildCount() == 0)
        node.SetFlags(NodeResolved);
}

}  // namespace

bool AstBlock::Resolve(ResolveContext&)
{
    MarkResolvedWhenChildless(*this);
    return true;
}

bool AstProgram::Resolve(ResolveContext&)
{
    MarkResolvedWhenChildless(*this);
    return true;
}
