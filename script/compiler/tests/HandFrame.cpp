/*
 * Builds a function frame without parsing any source, so that a single node's code can be
 * generated and listed. Enter pushes the scopes and declares the standard locals; Use then
 * resolves names against the body scope, and Code generates a finished tree and lists its words.
 * The node builders return nodes that nobody owns yet, so each must end up under a parent or be
 * passed to Keep or Code.
 */
#include "script/compiler/tests/HandFrame.h"

#include <gtest/gtest.h>

#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/vm/VmOpcodes.h"

namespace ScriptTest {

void TestValueNode::CopyTo(AstNode& destination) const
{
    AstNode::CopyTo(destination);
    TestValueNode& copy = static_cast<TestValueNode&>(destination);
    copy.type = type;
    copy.declaredOnly = declaredOnly;
}

// Sizes round up to whole 4-byte words, so 5 bytes take (5 + 3) / 4 = 2. AllocLocal records the
// type to match the words just emitted.
void TestValueNode::Push(ScriptCompiler& compiler)
{
    // A bound method pointer carries its object: two words.
    const int32_t words = type.IsMethodPointer() ? 2 : (type.Size() + 3) / 4;
    compiler.Emit(VmWord(VmOp::pushz_raw, words));
    compiler.AllocLocal(type);
}

bool TestValueNode::GenerateCode(ScriptCompiler& compiler)
{
    if (!declaredOnly)
        Push(compiler);
    return true;
}

void TestValueNode::GenerateDeclaredValue(ScriptCompiler& compiler)
{
    if (declaredOnly)
        Push(compiler);
}

QualType& TestValueNode::GetResultType(QualType& out, ScriptCompiler&)
{
    out = type;
    return out;
}

HandFrame::HandFrame(int32_t mode)
    : engine(mode),
      compiler(engine.Compiler()),
      global(new SymbolScope(SymbolScope::Global)),
      arguments(global->AddChild(new SymbolScope(SymbolScope::Arguments))),
      body(arguments->AddChild(new SymbolScope(SymbolScope::Function)))
{
    global->AddRef();
    compiler.fusion = 0;                        // listings show each node's own words
}

// Runs before the members are destroyed, so the engine and the scopes still exist while the nodes
// are deleted.
HandFrame::~HandFrame()
{
    for (AstNode* node : nodes)
        delete node;
    global->Release();
}

// Add a node once only: the destructor deletes each entry, so a duplicate would be deleted twice.
AstNode* HandFrame::Keep(AstNode* node)
{
    nodes.push_back(node);
    return node;
}

AstNode* HandFrame::Local(const char* name, AstNode* typeNode)
{
    // Only the list is kept, since the type node and the declaration hang below it.
    AstNode* list = Keep(NewAstNode<AstVarDeclList>(AST_VAR_DECL_LIST, kHandFrameWhere));
    list->AddChild(typeNode);
    AstNode* declaration = list->AddChild(NewAstNode<AstVarDecl>(AST_VAR_DECL, kHandFrameWhere));
    declaration->AddChild(NewAstNode<AstText>(AST_IDENT, kHandFrameWhere, String(name)));
    declaration->scope = body;
    body->symbols.FindOrAdd(String(name)).Value() = declaration;
    QualType type;
    typeNode->GetResultType(type, compiler);
    // The frame position comes from the allocation order, so reordering the locals in Enter
    // changes the operands in listings.
    declaration->codePosition = body->AllocLocal(type, false);
    return declaration;
}

void HandFrame::Enter()
{
    compiler.PushScope(arguments);
    compiler.PushScope(body);
    Local("x", NewAstNode<AstTypeInt>(kHandFrameWhere));
    Local("y", NewAstNode<AstTypeInt>(kHandFrameWhere));
    Local("u", NewAstNode<AstTypeUInt>(kHandFrameWhere));
    Local("l", NewAstNode<AstTypeLong>(kHandFrameWhere));
    Local("f", NewAstNode<AstTypeFloat>(kHandFrameWhere));
    Local("d", NewAstNode<AstTypeDouble>(kHandFrameWhere));
    Local("s", NewAstNode<AstTypeString>(kHandFrameWhere));
    Local("n", NewAstNode<AstTypeName>(kHandFrameWhere));
}

AstNode* HandFrame::Use(const char* name)
{
    AstIdent* ident = NewAstNode<AstIdent>(AST_IDENT, kHandFrameWhere, String(name));
    ident->scope = body;
    EXPECT_TRUE(ident->Resolve(context)) << name;
    return ident;
}

AstNode* HandFrame::Int(int32_t value)
{
    AstNode* constant = NewAstNode<AstConstInt>(kHandFrameWhere, nullptr);
    // A negative value is stored as its unsigned bit pattern: -1 becomes 4294967295.
    constant->value = uint32_t(value);
    constant->SetFlags(NodeResolved);
    return constant;
}

AstNode* HandFrame::Bool(bool value)
{
    AstNode* constant = NewAstNode<AstConstBool>(AST_CONST_BOOL, kHandFrameWhere);
    constant->value = value ? 1 : 0;
    constant->SetFlags(NodeResolved);
    return constant;
}

AstNode* HandFrame::Value(const QualType& type)
{
    return NewAstNode<TestValueNode>(type, kHandFrameWhere);
}

AstNode* HandFrame::Binary(uint16_t kind, AstNode* left, AstNode* right)
{
    AstNode* node = NewAstNode<AstBinaryOp>(kind, kHandFrameWhere);
    node->AddChild(left);
    node->AddChild(right);
    return node;
}

std::string HandFrame::Code(AstNode* node)
{
    Keep(node);
    // Taken before generation, so the listing leaves out code emitted by earlier calls.
    const int32_t mark = compiler.CodeSize();
    EXPECT_TRUE(node->GenerateCode(compiler)) << engine.Messages();
    return ListCode(compiler, mark);
}

}  // namespace ScriptTest
