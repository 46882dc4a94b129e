#pragma once
// The node classes of statements and program structure: blocks and function
// bodies, flow statements, switch parts, expression statements, deferred
// statements, programs.
#include "core/lex/Token.h"
#include "core/text/String.h"
#include "script/compiler/AstNode.h"

// { statements }: also remembers where its closing '}' stands.
class AstBlock : public AstNode {
public:
    static constexpr const char* kPoolName = "AstBlock";
    using PoolRecord = AstBlock;
    using AstNode::AstNode;

    AstNode* Clone() const override { return CloneAstNode(*this); }
    void CopyTo(AstNode& destination) const override;
    // script/compiler/BlockCode.cpp
    bool Resolve(ResolveContext& context) override;       // an empty block is resolved at once

    String blockName;                                     // empty for an ordinary block
    SourceLocation endPosition{0, 0, String()};           // of the closing '}'
};

class AstFuncBody : public AstBlock {
public:
    using AstBlock::AstBlock;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

// AST_SWITCH_BODY, AST_CASE, AST_CASE_DEFAULT, AST_DEFAULT_INIT: the switch
// or class that contains them does their work.
class AstPlainNode : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstSwitch : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstBreak : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstContinue : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstReturn : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstDo : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstWhile : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstFor : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstIf : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstExpr : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstDefer : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

class AstProgram : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool Resolve(ResolveContext& context) override;       // an empty program is resolved at once
};
