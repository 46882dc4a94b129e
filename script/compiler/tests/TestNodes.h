#pragma once
// Node classes for tests of the passes and the code-generation services:
// they record the operations they receive and emit a word that names them.
#include <cstdint>
#include <string>
#include <vector>

#include "script/compiler/AstNode.h"
#include "script/compiler/ScriptCompiler.h"

namespace ScriptTest {

// The calls every TestNode received, in order: "Name:pass".
struct PassLog {
    std::vector<std::string> calls;
    std::string Joined() const;
};

// A statement: GenerateCode emits chkstk with its id (a word no rule fuses)
// and records the call; the pass operations record themselves and answer
// as configured.
class TestNode : public AstNode {
public:
    static constexpr const char* kPoolName = "TestNode";
    using PoolRecord = TestNode;

    TestNode() = default;
    TestNode(int32_t nodeId, PassLog* passLog) : AstNode(AST_EMPTY, SourceLocation{1, nodeId, String()}), id(nodeId), log(passLog) {}

    AstNode* Clone() const override { return CloneAstNode(*this); }
    void CopyTo(AstNode& destination) const override;
    bool GenerateCode(ScriptCompiler& compiler) override;
    bool Declare(ScriptCompiler& compiler) override;
    bool FoldConstants(ScriptCompiler& compiler) override;
    bool ResolveTypedefs(ScriptCompiler& compiler) override;
    bool BuildTypes(ScriptCompiler& compiler) override;
    bool PrepareCodegen(ScriptCompiler& compiler) override;
    bool BuildVirtualTables(ScriptCompiler& compiler) override;
    bool GenerateGlobalInit(ScriptCompiler& compiler) override;

    int32_t id = 0;
    PassLog* log = nullptr;
    const char* failingPass = nullptr;        // this pass answers false
    int32_t foldsLeft = 0;                    // FoldConstants answers true this many times
    // GenerateCode also calls UnwindAll and records its answer ("unwind:0/1").
    bool unwindsAll = false;
    bool logsScopeKind = false;               // GenerateCode records "kind:N" of the current scope
    // BuildVirtualTables writes entry value into the vtable word at this
    // global offset (>= 0), so completion can be asked again.
    int32_t vtableWordOffset = -1;
    int32_t vtableWordValue = 0;
    int32_t vtableCallsBeforeWrite = 0;       // the word is written on the call after this many

private:
    bool Record(const char* pass);
};

// A node that resolves on a given attempt: Resolve sets the resolved flag on
// attempt number resolveOnAttempt (0: never); fatalOnAttempt makes Resolve
// fail there instead.
class TestResolveNode : public AstNode {
public:
    static constexpr const char* kPoolName = "TestResolveNode";
    using PoolRecord = TestResolveNode;

    TestResolveNode() = default;
    explicit TestResolveNode(const SourceLocation& where) : AstNode(AST_IDENT, where) {}

    AstNode* Clone() const override { return CloneAstNode(*this); }
    bool Resolve(ResolveContext& context) override;
    String& Dump(String& out) const override;

    int32_t attempts = 0;
    std::string secondTries;                  // the context's secondTry at each attempt
    int32_t resolveOnAttempt = 1;
    int32_t fatalOnAttempt = 0;
    const char* text = "x";
};

}  // namespace ScriptTest
