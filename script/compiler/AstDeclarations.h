#pragma once
// The node classes of declarations: functions with their parameters,
// variable declaration lists and typedefs.
#include <cstdint>

#include "core/containers/Array.h"
#include "script/compiler/AstNode.h"
#include "script/compiler/AstTypes.h"

// A function: children (return type, name, AST_ARG_LIST[, AST_FUNC_BODY]).
class AstFunc : public AstNode {
public:
    static constexpr const char* kPoolName = "AstFunc";
    using PoolRecord = AstFunc;
    using AstNode::AstNode;

    AstNode* Clone() const override { return CloneAstNode(*this); }
    void CopyTo(AstNode& destination) const override;
    virtual AstNode* GetArgList();                        // 34: the parameter list
    // The same argument count, result type and argument types as the
    // virtual method it overrides (script/compiler/OverrideCheck.cpp).
    bool CheckOverride(AstFunc* baseMethod, ScriptCompiler& compiler);

    int32_t vtableSlot = -1;                              // function index
    Array<int32_t> callFixups;                            // forward calls waiting for the code position
    QualType functionType;                                // its signature, without owner node
};

// A parameter: children (type, name[, default value]).
class AstArg : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

// One variable: children (name[, initialiser]).
class AstVarDecl : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

// Variables of one type: children (type, AST_VAR_DECL...).
class AstVarDeclList : public AstCustomType {
public:
    using AstCustomType::AstCustomType;
    AstNode* Clone() const override { return CloneAstNode(*this); }
};

// typedef T N; using N = T;: children (type, name). Answers as the type it
// names (script/compiler/TypeNodes.cpp); a chain that comes back to itself
// is "typedef recursion".
class AstTypedef : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool Declare(ScriptCompiler& compiler) override;          // [Analyze] the recursion check
    bool ResolveTypedefs(ScriptCompiler& compiler) override;  // [PreCheck] the aliased type first
    bool IsTypeKeyword() const override;
    AstNode* GetTarget() override;
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;
    AstNode* GetTypeNode() override;
};
