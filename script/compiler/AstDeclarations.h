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

    ~AstFunc() override;                                  // also the definitions merged into it
    AstNode* Clone() const override { return CloneAstNode(*this); }
    void CopyTo(AstNode& destination) const override;
    virtual AstNode* GetArgList();                        // 34: the parameter list
    // The same argument count, result type and argument types as the
    // virtual method it overrides (script/compiler/OverrideCheck.cpp).
    bool CheckOverride(AstFunc* baseMethod, ScriptCompiler& compiler);

    // Definition (script/compiler/FunctionDefinition.cpp): an out-of-class
    // definition merges its body into the method it defines; the checks of
    // qualifiers and special names; the signature; member initialisers
    // hoisted into a constructor.
    int32_t ResolveTree(ResolveContext& context) override;
    bool BuildTypes(ScriptCompiler& compiler) override;   // [Check]
    AstNode* GetTarget() override;                        // the return type's declaration
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;  // functionType
    AstNode* GetTypeNode() override;                      // the return type's declaration
    // Moves the initialiser of member declaration `index` of container (an
    // AST_VAR_DECL_LIST or AST_DEFAULT_INIT) to the front of body as an
    // assignment statement.
    bool HoistMemberInitialiser(ScriptCompiler& compiler, AstNode* body, AstNode* container, int32_t index);
    // The arguments of a call (its children after the callee) fit the list,
    // defaults counted.
    bool MatchesCall(AstNode* call);
    void AddCallFixup(int32_t label) { callFixups.Add(label); }

    // Code (script/compiler/FunctionCode.cpp): the entry, the frame, the
    // stack check, the body or the call-through of a native.
    bool GenerateCode(ScriptCompiler& compiler) override;
    bool GenerateGlobalInit(ScriptCompiler& compiler) override;  // [GenerateStaticInit]
    // Every path through the words [entry, code end) ends in a return of a
    // value (script/compiler/ReturnPaths.cpp).
    bool CheckReturnPaths(ScriptCompiler& compiler, int32_t entry);

    AstNode* ReturnTypeNode() const { return children.count > 0 ? children[0] : nullptr; }
    AstNode* NameNode() const { return children.count > 1 ? children[1] : nullptr; }
    AstNode* Body() const { return children.count > 3 ? children[3] : nullptr; }
    bool ReturnsVoid() const;
    int32_t ArgumentCount() const;                        // AST_ARG children

    int32_t vtableSlot = -1;                              // function index
    Array<int32_t> callFixups;                            // forward calls waiting for the code position
    QualType functionType;                                // its signature, without owner node
    // Out-of-class definitions merged into this one: kept, not deleted, since
    // the resolve passes may still hold them; never copied.
    Array<AstFunc*> mergedDefinitions;

private:
    int32_t MergeIntoDeclaration(ResolveContext& context, AstNode* declaration);
    bool CheckQualifiers(ScriptCompiler& compiler);
    bool BuildFunctionType(ScriptCompiler& compiler);
    bool HoistMemberInitialisers(ScriptCompiler& compiler);
    bool CheckCompareFunction(ScriptCompiler& compiler);
    bool GenerateInArguments(ScriptCompiler& compiler, const String& functionName, int32_t entry);
    bool AnalyzeReturns(ScriptCompiler& compiler, bool& returnsValue, AstNode*& namedReturn);
    void AllocateFrame(ScriptCompiler& compiler);
    void RecordArguments(ScriptCompiler& compiler, AstNode* namedReturn);
    bool GenerateNativeStub(ScriptCompiler& compiler, const String& functionName);
    bool CompleteStackCheck(ScriptCompiler& compiler);
};

// A parameter: children (type, name[, default value]).
// (script/compiler/DeclarationNodes.cpp)
class AstArg : public AstNode {
public:
    using AstNode::AstNode;
    AstNode* Clone() const override { return CloneAstNode(*this); }
    // The type node's type; a weak or strong pointer passed by value is nocopy.
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;
    // script/compiler/DeclarationNodes.cpp
    bool GenerateCode(ScriptCompiler& compiler) override;     // the name only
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
