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
    // script/compiler/BlockCode.cpp: the block's scope around its
    // statements; statements after a return, break, continue or goto are
    // left out up to the next label, the first of them warned about as
    // "unreachable code".
    bool Resolve(ResolveContext& context) override;       // an empty block is resolved at once
    bool GenerateCode(ScriptCompiler& compiler) override;
    bool GenerateStatements(ScriptCompiler& compiler);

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
    // script/compiler/SwitchStatement.cpp: a constant switch generates its
    // matching case only; else a jump table or a compare chain.
    bool GenerateCode(ScriptCompiler& compiler) override;
};

class AstBreak : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    // script/compiler/JumpStatements.cpp: leaves the scopes to the nearest
    // loop or switch and jumps to its end.
    bool GenerateCode(ScriptCompiler& compiler) override;
};

class AstContinue : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    // script/compiler/JumpStatements.cpp: to the nearest loop's next test.
    bool GenerateCode(ScriptCompiler& compiler) override;
};

class AstReturn : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    // script/compiler/ReturnStatement.cpp: the value into the result slot,
    // then ret 0 where nothing is left to clean up, else a jump to the
    // function's common exit (the pending jumps of the compiler).
    bool GenerateCode(ScriptCompiler& compiler) override;
};

class AstDo : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool GenerateCode(ScriptCompiler& compiler) override;   // script/compiler/LoopStatements.cpp
};

class AstWhile : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool GenerateCode(ScriptCompiler& compiler) override;   // script/compiler/LoopStatements.cpp
};

class AstFor : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool GenerateCode(ScriptCompiler& compiler) override;   // script/compiler/LoopStatements.cpp
};

class AstIf : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    // script/compiler/IfStatement.cpp: only the branch a constant condition
    // takes; a chain of && without else as nested tests.
    bool GenerateCode(ScriptCompiler& compiler) override;
};

// An expression statement: its value, if any, is dropped.
class AstExpr : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool GenerateCode(ScriptCompiler& compiler) override;                        // script/compiler/BlockCode.cpp
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;   // the expression's
};

// defer statement: armed where it stands, run at every exit of its scope.
class AstDefer : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool GenerateCode(ScriptCompiler& compiler) override;                        // script/compiler/BlockCode.cpp
};

class AstProgram : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool Resolve(ResolveContext& context) override;       // an empty program is resolved at once
};
