#pragma once
// A static function's frame built by hand, entered and ready for the code
// of expressions and statements: locals declared from type nodes, uses of
// them resolved, and values of any type from TestValueNode.
#include <cstdint>
#include <string>
#include <vector>

#include "script/compiler/AstNode.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/SymbolScope.h"
#include "script/compiler/tests/CompilerTestSupport.h"

namespace ScriptTest {

// A value of a given type: pushz_raw of its words and the type on the type
// stack. With declaredOnly, GenerateCode pushes nothing and
// GenerateDeclaredValue pushes the value (a declaration used as a condition).
class TestValueNode : public AstNode {
public:
    static constexpr const char* kPoolName = "TestValueNode";
    using PoolRecord = TestValueNode;

    TestValueNode() = default;
    TestValueNode(const QualType& valueType, const SourceLocation& where) : AstNode(AST_EMPTY, where), type(valueType) {}

    AstNode* Clone() const override { return CloneAstNode(*this); }
    void CopyTo(AstNode& destination) const override;
    bool GenerateCode(ScriptCompiler& compiler) override;
    void GenerateDeclaredValue(ScriptCompiler& compiler) override;
    QualType& GetResultType(QualType& out, ScriptCompiler& compiler) override;

    QualType type;
    bool declaredOnly = false;

private:
    void Push(ScriptCompiler& compiler);
};

class HandFrame {
public:
    explicit HandFrame(int32_t mode = 2);          // engine modes as TestEngine's
    ~HandFrame();
    HandFrame(const HandFrame&) = delete;
    HandFrame& operator=(const HandFrame&) = delete;

    AstNode* Keep(AstNode* node);                   // deleted with the frame
    // A local of the type node (taken), declared in the body scope.
    AstNode* Local(const char* name, AstNode* typeNode);
    // Enters the function and declares x, y (int), u (uint), l (long),
    // f (float), d (double), s (string), n (name).
    void Enter();
    AstNode* Use(const char* name);                 // a resolved identifier
    AstNode* Int(int32_t value);
    AstNode* Bool(bool value);
    AstNode* Value(const QualType& type);           // a TestValueNode
    AstNode* Binary(uint16_t kind, AstNode* left, AstNode* right);
    // The code of node (kept) from the mark on; expects success.
    std::string Code(AstNode* node);
    int32_t TopKind() const { return compiler.localTypes.Last().Kind(); }

    std::vector<AstNode*> nodes;
    TestEngine engine;
    ScriptCompiler& compiler;
    ResolveContext context;
    SymbolScope* global;
    SymbolScope* arguments;
    SymbolScope* body;
};

inline const SourceLocation kHandFrameWhere{8, 3, String("h.script")};

}  // namespace ScriptTest
