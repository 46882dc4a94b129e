// The node model: child lists, dumps, copies, pools, and the default
// behaviour of the virtual operations.
#include <gtest/gtest.h>

#include <string>

#include "core/memory/Pool.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/compiler/tests/ScriptTestSupport.h"

namespace {

using ScriptTest::PrintTree;
using ScriptTest::RecordingParser;

// Checks the tree nodes directly: small trees are assembled by hand at one shared location, or
// parsed from source by a RecordingParser, and then examined through their dumps, links, flags and
// pool counts. An AstPtr holds a root or a detached node, while a node added to a parent is kept
// only as a raw pointer. A test that moves a node between the two releases or wraps it at that
// moment, so that it keeps a single owner.
const SourceLocation kHere{4, 2, String("n.script")};

AstIdent* Ident(const char* name)
{
    return NewAstNode<AstIdent>(AST_IDENT, kHere, String(name));
}

// Sums over the shards because a node may come from any of them. Callers compare against an
// earlier count, since other live nodes may share the pool.
int32_t LiveIn(PoolShards& shards)
{
    int32_t live = 0;
    for (uint32_t i = 0; i < Pool::kShardCount; ++i)
        live += shards.Shard(i).LiveCount();
    return live;
}

TEST(AstNode, ReplaceChildRows)
{
    AstPtr parent(NewAstNode<AstBinaryOp>(AST_OP_ADD, kHere));
    AstNode* a = parent->AddChild(Ident("a"));
    AstNode* b = parent->AddChild(Ident("b"));
    AstNode* c = parent->AddChild(Ident("c"));
    AstPtr stranger(Ident("x"));
    // A node that is not among the children is refused, and the dump after it shows the list
    // unchanged.
    EXPECT_FALSE(parent->ReplaceChild(stranger.get(), nullptr));
    EXPECT_EQ(PrintTree(parent.get()), "ADD(a, b, c)");

    AstPtr replacement(NewAstNode<AstIdent>(AST_IDENT, SourceLocation{9, 9, String("other")}, String("r")));
    EXPECT_TRUE(parent->ReplaceChild(b, replacement.get()));
    EXPECT_EQ(replacement->parent, parent.get());
    EXPECT_EQ(replacement->position.line, 2);
    EXPECT_EQ(replacement->position.column, 4);
    EXPECT_EQ(std::string(replacement->position.file.CStr()), "n.script");
    // The parent holds the replacement now, so the AstPtr must let go of it or it would be deleted
    // twice.
    replacement.release();
    AstPtr old(b);                             // neither freed nor unlinked by the call
    EXPECT_EQ(PrintTree(parent.get()), "ADD(a, r, c)");

    // A null replacement closes the gap instead of leaving an empty slot, so c moves from index 2
    // to index 1.
    EXPECT_TRUE(parent->ReplaceChild(a, nullptr));
    delete a;
    EXPECT_EQ(PrintTree(parent.get()), "ADD(r, c)");
    EXPECT_EQ(parent->Child(1), c);
    AstPtr empty(NewAstNode<AstNode>(AST_BLOCK, kHere));
    EXPECT_FALSE(empty->ReplaceChild(c, nullptr));
}

TEST(AstNode, TakeAndSetChildKeepParentLinks)
{
    AstPtr parent(NewAstNode<AstNode>(AST_EXPR, kHere));
    AstNode* child = parent->AddChild(Ident("a"));
    EXPECT_EQ(child->parent, parent.get());
    // Taking a child hands it to the caller and leaves its slot in place as null, so SetChild can
    // refill the same index. Removal through ReplaceChild would shorten the list.
    AstPtr taken(parent->TakeChild(0));
    EXPECT_EQ(taken->parent, nullptr);
    EXPECT_EQ(parent->Child(0), nullptr);
    parent->SetChild(0, taken.release());
    EXPECT_EQ(parent->Child(0)->parent, parent.get());
    // Depth counts levels, the node itself included: the parent and its one child make 2.
    EXPECT_EQ(parent->Depth(), 2);
}

TEST(AstNode, DumpShowsTheKindAndAConstantOrName)
{
    String text;
    AstPtr constant(NewAstNode<AstConstInt>(AST_CONST_INT, kHere));
    // The cast gives 4294967291, yet the dump prints the value as signed, hence -5.
    constant->value = uint32_t(-5);
    EXPECT_EQ(std::string(constant->Dump(text).CStr()), "[AST_CONST_INT] -5");
    AstPtr block(NewAstNode<AstBlock>(AST_BLOCK, kHere));
    EXPECT_EQ(std::string(block->Dump(text).CStr()), "[AST_BLOCK]");
    AstPtr ident(Ident("speed"));
    EXPECT_EQ(std::string(ident->Dump(text).CStr()), "[AST_IDENT] speed");
}

TEST(AstNode, ClonesKeepTargetsAndShareNameBuffers)
{
    RecordingParser recorder;
    AstPtr program = recorder.Parse("int x; void f() { x = 1; }");
    ASSERT_TRUE(program);
    AstNode* use = const_cast<AstNode*>(ScriptTest::FindKind(ScriptTest::FirstFunctionBody(program.get()), AST_IDENT));
    // The target is set by hand to the declaration of x, so the copy has a link to keep without
    // the resolver having run.
    use->target = program->Child(0);
    AstPtr copy(use->Clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->target, use->target);
    EXPECT_EQ(copy->parent, nullptr);
    // Two char pointers are compared by address here, not by text, so this passes only if the copy
    // shares the name's buffer.
    EXPECT_EQ(static_cast<AstText*>(copy.get())->name.CStr(), static_cast<AstText*>(use)->name.CStr());
    EXPECT_EQ(copy->scope, use->scope);
    AstPtr whole(program->Clone());
    EXPECT_EQ(PrintTree(whole.get()), PrintTree(program.get()));
}

TEST(AstNode, AClonedStructLeavesItsNestedClassesEmpty)
{
    AstPtr node(NewAstNode<AstTypeStruct>(AST_STRUCT, kHere));
    AstTypeStruct* source = static_cast<AstTypeStruct*>(node.get());
    // Any entry serves to make the list non-empty, so the struct lists itself; the clone must not
    // carry it over.
    source->nestedClasses.Add(node.get());
    source->explicitName = "optional<int>";
    source->alignValue = 16;
    source->alignExpression = NewAstNode<AstConstInt>(AST_CONST_INT, kHere);
    source->alignExpression->value = 16;
    AstPtr copy(node->Clone());
    AstTypeStruct* cloned = static_cast<AstTypeStruct*>(copy.get());
    EXPECT_TRUE(cloned->nestedClasses.IsEmpty());
    EXPECT_EQ(std::string(cloned->explicitName.CStr()), "optional<int>");
    EXPECT_EQ(cloned->alignValue, 16);
    ASSERT_NE(cloned->alignExpression, nullptr);
    // Different addresses with equal values show that the alignment expression is copied as a node
    // of its own, not shared between the two structs.
    EXPECT_NE(cloned->alignExpression, source->alignExpression);
    EXPECT_EQ(cloned->alignExpression->value, 16u);
}

TEST(AstNode, ClassesComeFromTheirPools)
{
    // Counts taken before the scope below, so that the checks measure only the nodes made there.
    const int32_t blocks = LiveIn(gAstNodePool<AstBlock>);
    const int32_t funcPointers = LiveIn(gAstNodePool<AstTypeFuncPtr>);
    {
        AstPtr body(NewAstNode<AstFuncBody>(AST_FUNC_BODY, kHere));
        AstPtr block(NewAstNode<AstBlock>(AST_BLOCK, kHere));
        AstPtr delegate(NewAstNode<AstTypeDelegate>(AST_TYPE_DELEGATE, kHere));
        // The function body is counted in the AstBlock pool along with the block, hence two; the
        // delegate is likewise counted in the AstTypeFuncPtr pool.
        EXPECT_EQ(LiveIn(gAstNodePool<AstBlock>), blocks + 2);
        EXPECT_EQ(LiveIn(gAstNodePool<AstTypeFuncPtr>), funcPointers + 1);
    }
    EXPECT_EQ(LiveIn(gAstNodePool<AstBlock>), blocks);
    EXPECT_EQ(LiveIn(gAstNodePool<AstTypeFuncPtr>), funcPointers);
    EXPECT_STREQ(gAstNodePool<AstBlock>.Shard(0).Name(), "AstBlock");
    EXPECT_EQ(gAstNodePool<AstText>.Shard(0).ElementSize(), sizeof(AstText));
}

TEST(AstNode, DefaultOperations)
{
    ScriptCompiler compiler(false);
    std::vector<std::string> errors;
    compiler.errorDelegate.BindLambda(
        [&errors](const String& message, const SourceLocation&) { errors.push_back(message.CStr()); });
    // A plain AstNode, whatever its kind says, so that the base class's own versions of the
    // operations answer.
    AstPtr node(NewAstNode<AstNode>(AST_CAST_OR_CALL, kHere));
    EXPECT_FALSE(node->GenerateStore(compiler, 0, 0));
    EXPECT_EQ(errors, std::vector<std::string>{"not an lvalue"});
    QualType type;
    EXPECT_EQ(node->GetResultType(type, compiler).type, compiler.BuiltinType(DataType::KindVoid));
    // Here -1 stands apart from 0 and 1, so a caller must not use the answer as a plain bool.
    EXPECT_EQ(node->ConstantTruth(compiler), -1);
    EXPECT_EQ(node->ConvertConstant(DataType::KindInt, compiler), node.get());
    EXPECT_EQ(node->GetTypeNode(), nullptr);
    // With the flag already set, GenerateCode has to succeed without asking the node for code
    // again.
    node->SetFlags(NodeCodeGenerated);
    EXPECT_TRUE(node->GenerateCode(compiler));
    // A leaf whose Resolve succeeds answers 0 and keeps its flag as it was.
    ResolveContext context;
    AstPtr leaf(Ident("a"));
    EXPECT_EQ(leaf->ResolveTree(context), 0);
    EXPECT_FALSE(leaf->HasFlags(NodeResolved));
    // A parent whose children are all resolved becomes resolved once.
    AstPtr parent(NewAstNode<AstNode>(AST_EXPR, kHere));
    // AddChild returns the child, so the flag lands on the leaf and the parent is still unresolved
    // when the walk starts.
    parent->AddChild(NewAstNode<AstLeaf>(AST_EMPTY, kHere))->SetFlags(NodeResolved);
    EXPECT_EQ(parent->ResolveTree(context), 1);
    EXPECT_TRUE(parent->IsResolved());
    EXPECT_EQ(parent->ResolveTree(context), 0);
}

TEST(AstNode, LvaluesOfCallsAndMemberAccess)
{
    ScriptCompiler compiler(false);
    AstPtr dot(NewAstNode<AstOpDot>(AST_OP_DOT, kHere));
    dot->AddChild(Ident("a"));
    dot->AddChild(Ident("b"));
    EXPECT_TRUE(dot->IsLValue(compiler));               // a member variable is one
    // Same operator, but with a name literal on the right instead of an identifier, which makes it
    // no longer assignable.
    AstPtr text(NewAstNode<AstOpDot>(AST_OP_DOT, kHere));
    text->AddChild(Ident("a"));
    text->AddChild(NewAstNode<AstNameLit>(String("b"), kHere));
    EXPECT_FALSE(text->IsLValue(compiler));
    AstPtr call(NewAstNode<AstCall>(AST_CALL, kHere));
    call->AddChild(Ident("f"));
    EXPECT_FALSE(call->IsLValue(compiler));
}

TEST(AstNode, StateFlagsChangeOnlyTheirBits)
{
    AstPtr node(Ident("a"));
    node->SetFlags(NodeReferenced | NodeHasTemplateArgs);
    // A second SetFlags adds to the bits already there, so NodeHasTemplateArgs survives both this
    // call and the clearing below.
    node->SetFlags(NodeResolved);
    node->ClearFlags(NodeReferenced);
    EXPECT_EQ(node->flags, NodeResolved | NodeHasTemplateArgs);
}

TEST(AstNode, LongOperatorChainsAreDeletedWithoutDeepRecursion)
{
    RecordingParser recorder;
    std::string source = "void f() { x = 0";
    // Each turn adds another operator to the chain. A destructor that recursed once per operator
    // would go 200000 calls deep and could exhaust the stack.
    for (int i = 0; i < 200000; ++i)
        source += "+a";
    source += "; }";
    AstPtr program = recorder.Parse(source);
    ASSERT_TRUE(program) << recorder.Messages();
    // Deleted explicitly, so that the deletion under test happens inside the test body.
    program.reset();
}

TEST(AstNode, QualifiedNameTextsJoinTheNamedScopes)
{
    RecordingParser recorder;
    AstPtr program = recorder.Parse("namespace N { class C { void M() {} } } void G() {}");
    ASSERT_TRUE(program) << recorder.Messages();
    // The search goes through the namespace and the class down to the method. Child 1 of a
    // function is its name node, which is the one asked for the text.
    const AstNode* method = ScriptTest::FindKind(program->Child(0), AST_FUNC);
    EXPECT_EQ(std::string(static_cast<const AstText*>(method->Child(1))->QualifiedNameText().CStr()), "N::C::M");
    const AstNode* global = program->Child(1);
    EXPECT_EQ(std::string(static_cast<const AstText*>(global->Child(1))->QualifiedNameText().CStr()), "G");
}

}  // namespace
