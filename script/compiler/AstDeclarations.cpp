/*
 * Copies a function node's own fields and finds its parameter list by child position.
 */
#include "script/compiler/AstDeclarations.h"

void AstFunc::CopyTo(AstNode& destination) const
{
    AstNode::CopyTo(destination);
    // Unchecked cast: destination must already be an AstFunc.
    AstFunc& copy = static_cast<AstFunc&>(destination);
    copy.vtableSlot = vtableSlot;
    copy.callFixups = callFixups;
    copy.functionType = functionType;
}

AstNode* AstFunc::GetArgList()
{
    return children.count > 2 ? children[2] : nullptr;
}
