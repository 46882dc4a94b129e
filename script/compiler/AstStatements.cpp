/*
 * Copies a block's name and closing position after the base node's part.
 */
#include "script/compiler/AstStatements.h"

void AstBlock::CopyTo(AstNode& destination) const
{
    AstNode::CopyTo(destination);
    AstBlock& copy = static_cast<AstBlock&>(destination);
    copy.blockName = blockName;
    copy.endPosition = endPosition;
}
