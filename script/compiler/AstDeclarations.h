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

    int32_t vtableSlot = -1;                              // function index
    Array<int32_t> callFixups;                            // forward calls waiting for the code position
    QualType functionType;                                // its signature, without owner node
};

// A parameter: children (type, name[, default value]).
// (script/compiler/DeclarationNodes.cpp)
class AstArg : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool GenerateCode(ScriptCompiler& compiler) override;     // the name only
    // The type's; a weak or strong pointer taken by value is nocopy, so it
    // is neither assigned to nor passed on as a non-const reference.
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;
    AstNode* GetTypeNode() override;                          // through one typedef
};

// GenerateInitializer's mode word: where the target lives. A global target's
// offset is its byte offset in global data; a local target's is the frame
// position of its first byte (a variable's frame end), so an element o bytes
// into it lies at position offset - o.
inline constexpr uint32_t kInitializeLocal = 0;
inline constexpr uint32_t kInitializeGlobal = 1;

// One variable: children (name[, initialiser]). Its index (codePosition) is
// its frame end (locals) or global-data offset (globals, statics).
// (script/compiler/VariableDeclarations.cpp)
class AstVarDecl : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool GenerateCode(ScriptCompiler& compiler) override;
    bool PrepareCodegen(ScriptCompiler& compiler) override;   // constant local tables become static
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;   // the list's type
    AstNode* GetTypeNode() override;
    AstNode* Initialiser() const;                             // null without one

private:
    bool CheckFrameSize(ScriptCompiler& compiler, const QualType& declared);
    bool GenerateLocal(ScriptCompiler& compiler, const QualType& declared, uint64_t words);
    bool GenerateInitialValue(ScriptCompiler& compiler, const QualType& declared);
    bool ReserveLocal(ScriptCompiler& compiler, const QualType& declared, uint64_t words);
    bool GenerateGlobal(ScriptCompiler& compiler, const QualType& declared);
    bool GenerateGlobalValue(ScriptCompiler& compiler, const QualType& declared, bool needsDestroy);
    bool RegisterGlobalDestroy(ScriptCompiler& compiler, const QualType& declared);
};

// Variables of one type: children (type, AST_VAR_DECL...).
class AstVarDeclList : public AstCustomType {
public:
    using AstCustomType::AstCustomType;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    // if (T x = ...): loads the first variable once it is declared.
    void GenerateDeclaredValue(ScriptCompiler& compiler) override;   // script/compiler/DeclarationNodes.cpp
};

// After a struct variable got its initial value: the struct's own __init
// member (not a base's), when it has one, runs on it. mode and offset as
// GenerateInitializer's. (script/compiler/InitHook.cpp)
bool CallInitHook(ScriptCompiler& compiler, AstNode* at, const QualType& type, uint32_t mode, int32_t offset);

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
