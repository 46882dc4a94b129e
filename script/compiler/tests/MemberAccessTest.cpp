// Member access, this and new on hand-built scopes: resolution of the
// member in the object's type, folding of a static array's size, the words
// that reach a field, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/Name.h"
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/SymbolScope.h"
#include "script/compiler/tests/CompilerTestSupport.h"
#include "script/compiler/tests/ScriptTestSupport.h"

namespace {

using ScriptTest::ListCode;
using ScriptTest::TestEngine;

// Checks the code generator's handling of `object.member`, `this` and `new` by building syntax
// nodes, scopes and type records directly instead of parsing them. The fixture fills a global
// scope with a struct, a class and an enum, then Enter lays out locals whose slots appear in the
// expected listings. The tests make an access with Dot, resolve it in the object's type, and fold
// it, read it or take its address through Read and Address. Generated values stay on the
// compiler's model of the stack, so they must be popped before another slot-dependent access. The
// closing test resolves parsed source instead.
const SourceLocation kMemberWhere{3, 11, String("m.script")};

// struct Vec { float x; int y; const int c; static int count; }
// class Actor { int hp; } at offset 16, its pointer types made by hand;
// enum class Color { Red = 3 }; and a method of Actor whose body holds the
// locals. Slots, top first once entered: v 0-2, a 3, w 4, big 5-12, da 13-15.
class MemberFrame : public ::testing::Test {
protected:
    // The scopes, definitions and method node already exist here, because their member
    // initialisers run first. The extra references taken on the three root scopes are given back
    // in the destructor.
    MemberFrame()
    {
        global->AddRef();
        dynamicMembers->AddRef();
        staticMembers->AddRef();
        compiler.fusion = 0;                    // the listings show the accesses' own words
        context.dynamicArrayMembers = dynamicMembers;
        context.staticArrayMembers = staticMembers;
        // The number is the property's codePosition. 4 is a byte offset inside the dynamic array's
        // own words, while -1 marks a size that has no address and must come from the array's
        // type.
        AddProperty(dynamicMembers, 4);
        AddProperty(staticMembers, -1);
        MakeVec();
        MakeActor();
        MakeColor();
        // The body's owner is what `this` is judged by. The tests of `this` later rewrite these
        // qualifiers to turn the same function const or static.
        method->qualifiers = QualMethod;
        body->owner = method;
    }
    // This body runs before any member is destroyed, so the nodes go while the engine and the
    // scopes they point to still exist.
    ~MemberFrame() override
    {
        for (AstNode* node : nodes)
            delete node;
        global->Release();
        dynamicMembers->Release();
        staticMembers->Release();
    }
    // Takes ownership for the destructor, so pass roots only. A node handed over twice, or one
    // that also belongs to a kept parent, would be deleted twice.
    AstNode* Keep(AstNode* node)
    {
        nodes.push_back(node);
        return node;
    }
    SymbolScope* Named(SymbolScope* parent, int32_t kind, const char* name)
    {
        SymbolScope* scope = parent->AddNamedChild(String(name), new SymbolScope(kind));
        scope->name = name;
        return scope;
    }
    void AddProperty(SymbolScope* members, int32_t offset)
    {
        AstNode* size = Keep(NewAstNode<AstIdent>(AST_NPROP, kMemberWhere, String("size")));
        size->codePosition = offset;
        members->symbols.FindOrAdd(String("size")).Value() = size;
    }
    // "type name;" declared in scope, the list kept.
    AstNode* Variable(SymbolScope* scope, const char* name, AstNode* typeNode, uint64_t listQualifiers = 0)
    {
        AstNode* list = Keep(NewAstNode<AstVarDeclList>(AST_VAR_DECL_LIST, kMemberWhere));
        list->qualifiers = listQualifiers;
        // The type must be added first: it becomes child 0 of the list and the declaration child
        // 1, an order MakeVec relies on when it reaches the type through the declaration's parent.
        list->AddChild(typeNode);
        AstNode* declaration = list->AddChild(NewAstNode<AstVarDecl>(AST_VAR_DECL, kMemberWhere));
        declaration->AddChild(NewAstNode<AstText>(AST_IDENT, kMemberWhere, String(name)));
        declaration->scope = scope;
        scope->symbols.FindOrAdd(String(name)).Value() = declaration;
        return declaration;
    }
    // Lookup starts in the body and climbs through arguments and Actor to the global scope, where
    // the type names are. The qualifiers are set before resolving, and QualWeak is what makes the
    // local `w` a weak pointer.
    AstNode* TypeName(const char* name, uint64_t qualifiers = 0)
    {
        AstIdent* ident = NewAstNode<AstIdent>(AST_IDENT, kMemberWhere, String(name));
        ident->scope = body;
        ident->qualifiers = qualifiers;
        EXPECT_TRUE(ident->Resolve(context));
        return ident;
    }
    // Records the field twice: as a declaration in the scope, where a name lookup finds it, and as
    // a member of the type, which supplies its offset. Both carry the same qualifiers. Kinds other
    // than float get an int type node, so callers should pass just KindFloat or KindInt.
    void Field(DataType* record, SymbolScope* scope, const char* name, int32_t kind, int32_t offset,
               uint64_t qualifiers = 0)
    {
        AstNode* typeNode = kind == DataType::KindFloat ? static_cast<AstNode*>(NewAstNode<AstTypeFloat>(kMemberWhere))
                                                        : NewAstNode<AstTypeInt>(kMemberWhere);
        typeNode->qualifiers = qualifiers;
        AstNode* declaration = Variable(scope, name, typeNode);
        const QualType type(compiler.BuiltinType(kind), qualifiers);
        record->members.Add(DataType::Member{String(name), declaration, type, offset});
    }
    void MakeVec()
    {
        vec->owner = vecDefinition;
        vecDefinition->scope = vec;
        global->symbols.FindOrAdd(String("Vec")).Value() = vecDefinition;
        DataType* record = new DataType();
        record->kind = DataType::KindStruct;
        // Three four-byte fields at 0, 4 and 8 make 12. The statics added below have no entry in
        // the record's members and so take no room in it.
        record->size = 12;
        record->alignment = 4;
        record->name = String("Vec");
        record->definitionScope = vec;
        Field(record, vec, "x", DataType::KindFloat, 0);
        Field(record, vec, "y", DataType::KindInt, 4);
        Field(record, vec, "c", DataType::KindInt, 8, QualConst);
        AstNode* count = Variable(vec, "count", NewAstNode<AstTypeInt>(kMemberWhere), QualStatic);
        count->codePosition = 20;               // global data offset
        AstNode* limit = Variable(vec, "kMax", NewAstNode<AstTypeInt>(kMemberWhere), QualStatic);
        // The declaration's parent is its list, whose child 0 is the type, so this makes the type
        // itself const int. Together with the initialiser added next, it is what allows kMax to
        // fold to 5.
        limit->parent->Child(0)->qualifiers = QualConst;
        limit->AddChild(Int(5));
        limit->codePosition = 24;
        vecDefinition->builtType = QualType(compiler.RegisterType(record));
    }
    // A pointer is four bytes whatever its kind, so `a` and `w` take one slot apiece.
    DataType* PointerTo(DataType* target, int32_t kind, const char* name)
    {
        DataType* pointer = new DataType();
        pointer->kind = kind;
        pointer->size = pointer->alignment = 4;
        pointer->element = QualType(target);
        pointer->name = String(name);
        return compiler.RegisterType(pointer);
    }
    void MakeActor()
    {
        actor->owner = actorDefinition;
        actorDefinition->scope = actor;
        global->symbols.FindOrAdd(String("Actor")).Value() = actorDefinition;
        DataType* record = new DataType();
        record->kind = DataType::KindClass;
        // The single field sits at 16 and is four bytes wide, hence 20. Reads of hp must therefore
        // add 16 to the pointer.
        record->size = 20;
        record->alignment = 4;
        record->name = String("Actor");
        record->definitionScope = actor;
        // A position in code words. The test of `new` works out its relative call from this 2, so
        // the two have to change together.
        record->constructorFunction = 2;
        Field(record, actor, "hp", DataType::KindInt, 16);
        DataType* type = compiler.RegisterType(record);
        actorDefinition->builtType = QualType(type);
        actorDefinition->className = Name("Actor");
        // The definition holds one pointer type per use: strong for the result of `new`, weak for
        // a local declared with QualWeak, and raw for `this` in a method.
        actorDefinition->strongPointer = QualType(PointerTo(type, DataType::KindStrongPtr, "^Actor"));
        actorDefinition->weakPointer = QualType(PointerTo(type, DataType::KindWeakPtr, "w^Actor"));
        actorDefinition->rawPointer = QualType(PointerTo(type, DataType::KindRawPtr, "r^Actor"));
    }
    void MakeColor()
    {
        AstNode* color = Keep(NewAstNode<AstEnum>(AST_ENUM, kMemberWhere));
        color->qualifiers = QualScopedEnum;
        color->scope = global;
        color->AddChild(NewAstNode<AstText>(AST_IDENT, kMemberWhere, String("Color")));
        global->symbols.FindOrAdd(String("Color")).Value() = color;
        // The enum's name leads to two things: the node entered as a symbol of the global scope,
        // and this named child scope that holds the items. An access such as Color.Red needs both.
        SymbolScope* items = Named(global, SymbolScope::Placeholder, "Color");
        AstEnumItem* red = NewAstNode<AstEnumItem>(AST_ENUM_ITEM, kMemberWhere, String("Red"));
        red->AddChild(Int(3));
        red->itemType = QualType(compiler.BuiltinType(DataType::KindInt));
        red->scope = items;
        color->AddChild(red);
        items->symbols.FindOrAdd(String("Red")).Value() = red;
    }
    // Types are built before the result type is asked for, since the slot count depends on the
    // finished size. The ASSERT leaves just this helper when it fails, so the calling test carries
    // on.
    void Local(const char* name, AstNode* typeNode)
    {
        AstNode* declaration = Variable(body, name, typeNode);
        ASSERT_TRUE(typeNode->BuildTypes(compiler)) << engine.Messages();
        QualType type;
        typeNode->GetResultType(type, compiler);
        declaration->codePosition = body->AllocLocal(type, false);
    }
    // The scopes are pushed outermost first. The last local allocated lies on top, so the
    // declarations run in reverse slot order: v is allocated last and takes 0-2, while da,
    // allocated first, ends up below the 3 + 1 + 1 + 8 = 13 words of the others, at 13-15.
    void Enter()
    {
        compiler.PushScope(arguments);
        compiler.PushScope(body);
        AstNode* dynamic = NewAstNode<AstTypeDynamicArray>(AST_TYPE_DYNAMIC_ARRAY, kMemberWhere);
        dynamic->AddChild(NewAstNode<AstTypeInt>(kMemberWhere));
        Local("da", dynamic);
        Local("big", IntArray(Int(8)));
        Local("w", TypeName("Actor", QualWeak));
        Local("a", TypeName("Actor"));
        Local("v", TypeName("Vec"));
    }
    // Child 0 is the element type and child 1 the dimension, which may be an unfolded expression.
    // The array node takes over the dimension passed in.
    static AstNode* IntArray(AstNode* dimension)
    {
        AstNode* array = NewAstNode<AstTypeArray>(AST_TYPE_ARRAY, kMemberWhere);
        array->AddChild(NewAstNode<AstTypeInt>(kMemberWhere));
        array->AddChild(dimension);
        return array;
    }
    // Unlike TypeName, this leaves the name unresolved, so that Dot can have the member looked up
    // in the object's type rather than in the body's scope.
    AstIdent* Use(const char* name)
    {
        AstIdent* ident = NewAstNode<AstIdent>(AST_IDENT, kMemberWhere, String(name));
        ident->scope = body;
        return ident;
    }
    static AstNode* Int(int32_t value)
    {
        AstNode* constant = NewAstNode<AstConstInt>(kMemberWhere, nullptr);
        constant->value = uint32_t(value);
        // A constant has no name to look up, so it is marked resolved by hand for use in trees
        // that never go through ResolveTree.
        constant->SetFlags(NodeResolved);
        return constant;
    }
    // object.member under a statement node, resolved.
    AstNode* Dot(const char* object, const char* member)
    {
        // The statement gives the access a parent, because folding swaps the access for a constant
        // in the parent's child list. The tests look at the statement's child 0 afterwards.
        AstNode* statement = Keep(NewAstNode<AstNode>(AST_EXPR, kMemberWhere));
        AstNode* dot = statement->AddChild(NewAstNode<AstOpDot>(AST_OP_DOT, kMemberWhere));
        dot->AddChild(Use(object));
        dot->AddChild(Use(member));
        // Anything but 2 is accepted, so a member that stays pending also gets through, and the
        // caller has to check IsResolved itself.
        EXPECT_NE(statement->ResolveTree(context), 2);
        return dot;
    }
    // Lists just the words generated for this node, from the mark onwards. One entry stays on the
    // modelled stack, counted as a value and not in words: a copied 12-byte struct also adds one.
    // Pop it before the next read, or the slot numbers shift; one int left behind would move v
    // from slot 0 to slot 1.
    std::string Read(AstNode* node)
    {
        const int32_t mark = compiler.CodeSize();
        const int32_t values = compiler.LocalCount();
        EXPECT_TRUE(node->GenerateCode(compiler)) << engine.Messages();
        EXPECT_EQ(compiler.LocalCount(), values + 1);
        return ListCode(compiler, mark);
    }
    // With allowConst at 0 the address must be writable. Passing 1 asks for a const reference,
    // which da.size permits although it cannot be written. The address stays on the modelled stack
    // until the caller pops it.
    std::string Address(AstNode* node, uint32_t allowConst = 0)
    {
        const int32_t mark = compiler.CodeSize();
        EXPECT_TRUE(node->GenerateStore(compiler, allowConst, 0)) << engine.Messages();
        return ListCode(compiler, mark);
    }
    const QualType& Top() const { return compiler.localTypes.Last(); }

    std::vector<AstNode*> nodes;                // first: the members below keep nodes
    TestEngine engine;
    // A reference into the engine, so engine has to be declared above it.
    ScriptCompiler& compiler = engine.Compiler();
    ResolveContext context;
    SymbolScope* global = new SymbolScope(SymbolScope::Global);
    SymbolScope* dynamicMembers = new SymbolScope(SymbolScope::Struct);
    SymbolScope* staticMembers = new SymbolScope(SymbolScope::Struct);
    SymbolScope* vec = Named(global, SymbolScope::Struct, "Vec");
    SymbolScope* actor = Named(global, SymbolScope::Class, "Actor");
    // Arguments and body hang under Actor's scope, which is how `this` in the body finds Actor as
    // its type.
    SymbolScope* arguments = actor->AddChild(new SymbolScope(SymbolScope::Arguments));
    SymbolScope* body = arguments->AddChild(new SymbolScope(SymbolScope::Function));
    AstTypeStruct* vecDefinition = static_cast<AstTypeStruct*>(Keep(NewAstNode<AstTypeStruct>(AST_STRUCT, kMemberWhere)));
    AstTypeClass* actorDefinition = static_cast<AstTypeClass*>(Keep(NewAstNode<AstTypeClass>(AST_CLASS, kMemberWhere)));
    AstNode* method = Keep(NewAstNode<AstFunc>(AST_FUNC, kMemberWhere));
};

TEST_F(MemberFrame, TheMemberIsResolvedInTheObjectsType)
{
    Enter();
    AstNode* field = Dot("v", "y");
    EXPECT_TRUE(field->IsResolved());
    // The access's own target is the definition of the object's type, whereas GetTarget gives the
    // declaration of the member found there.
    EXPECT_EQ(field->target, vecDefinition);
    ASSERT_NE(field->GetTarget(), nullptr);
    // The lookup yields a pointer to the stored symbol, or null when the name is absent. A missing
    // y then compares against nullptr and fails the check instead of being dereferenced.
    EXPECT_EQ(field->GetTarget(), vec->symbols.FindValue(String("y")) ? *vec->symbols.FindValue(String("y")) : nullptr);
    QualType type;
    EXPECT_EQ(field->GetResultType(type, compiler).Kind(), DataType::KindInt);
    AstNode* size = Dot("da", "size");
    EXPECT_TRUE(size->IsResolved());
    EXPECT_EQ(size->Child(1)->GetTarget()->kind, AST_NPROP);
    // A name the type does not have stays pending.
    AstNode* missing = Dot("v", "z");
    EXPECT_FALSE(missing->IsResolved());
    EXPECT_TRUE(engine.errors.empty()) << engine.Messages();
}

// One read and the words it should produce. Slots are counted in words but aadd_iconst in bytes:
// v.y takes the address of slot 0 and adds 4, while a.hp loads the pointer held in slot 3 and adds
// 16. A static needs no object address and loads from its global offset, 20 for count.
struct MemberReadRow {
    const char* what;
    const char* object;
    const char* member;
    const char* code;
    int32_t resultKind;
};

// v at slot 0, a at 3, da at 13.
const MemberReadRow kMemberReads[] = {
    {"a field at offset 0 needs no add", "v", "x", "lpushadr 0; push_iconst 0; pload32 1", DataType::KindFloat},
    {"a field further in", "v", "y", "lpushadr 0; aadd_iconst 4; push_iconst 0; pload32 1", DataType::KindInt},
    {"a class field through the pointer", "a", "hp", "lpushptr 3; aadd_iconst 16; push_iconst 0; pload32 1",
     DataType::KindInt},
    {"a dynamic array's size is the count at offset 4", "da", "size",
     "lpushadr 13; aadd_iconst 4; push_iconst 0; pload32 1", DataType::KindInt},
    {"a static member is its global", "v", "count", "gload32 20", DataType::KindInt},
};

TEST_F(MemberFrame, EachMemberKindLoadsItsValue)
{
    Enter();
    for (const MemberReadRow& row : kMemberReads) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(Read(Dot(row.object, row.member)), row.code);
        EXPECT_EQ(Top().Kind(), row.resultKind);
        EXPECT_FALSE(Top().IsReference());
        // Drops the value just read so that the next row sees v, a and da at the same slots again.
        compiler.PopLocal(true);
    }
    EXPECT_TRUE(engine.errors.empty()) << engine.Messages();
}

TEST_F(MemberFrame, AStaticArraysSizeFoldsToItsCount)
{
    Enter();
    AstNode* size = Dot("big", "size");
    // Fetched before folding, since the constant replaces the access and `size` should not be used
    // after that.
    AstNode* statement = size->parent;
    EXPECT_TRUE(statement->FoldConstants(compiler));
    ASSERT_EQ(statement->Child(0)->kind, AST_CONST_INT);
    EXPECT_EQ(statement->Child(0)->value, 8u);
    // The result tells whether anything was changed; a second pass finds a constant and has
    // nothing to do.
    EXPECT_FALSE(statement->FoldConstants(compiler));
    // A dimension written as a product is folded first.
    AstNode* product = NewAstNode<AstBinaryOp>(AST_OP_MUL, kMemberWhere);
    product->AddChild(Int(2));
    product->AddChild(Int(4));
    // Declared through Variable and not Local, so the array has neither a built type nor a slot.
    // Folding has to get the count from the dimension's nodes, 2 * 4 = 8.
    Variable(body, "unbuilt", IntArray(product));
    AstNode* folded = Dot("unbuilt", "size");
    AstNode* holder = folded->parent;
    EXPECT_TRUE(holder->FoldConstants(compiler));
    ASSERT_EQ(holder->Child(0)->kind, AST_CONST_INT);
    EXPECT_EQ(holder->Child(0)->value, 8u);
    // Unfolded, the count comes from the type.
    EXPECT_EQ(Read(Dot("big", "size")), "push_iconst 8");
    EXPECT_TRUE(Top().IsConst());
}

TEST_F(MemberFrame, AScopedEnumsItemFoldsIntoItsValue)
{
    Enter();
    // The object here is a type name rather than a variable. The item's value comes from its child
    // constant, 3.
    AstNode* red = Dot("Color", "Red");
    ASSERT_TRUE(red->IsResolved());
    AstNode* statement = red->parent;
    EXPECT_TRUE(statement->FoldConstants(compiler));
    ASSERT_EQ(statement->Child(0)->kind, AST_CONST_INT);
    EXPECT_EQ(statement->Child(0)->value, 3u);
}

TEST_F(MemberFrame, AConstantMemberFoldsUnlessItIsWritten)
{
    Enter();
    AstNode* read = Dot("v", "kMax");
    AstNode* statement = read->parent;
    EXPECT_TRUE(statement->FoldConstants(compiler));
    ASSERT_EQ(statement->Child(0)->kind, AST_CONST_INT);
    EXPECT_EQ(statement->Child(0)->value, 5u);
    // As an assignment's target the access stays, for the store's message.
    AstNode* written = Dot("v", "kMax");
    AstNode* assignment = Keep(NewAstNode<AstNode>(AST_OP_ASSIGN, kMemberWhere));
    // The access is detached from its statement before it joins the assignment, so that it has a
    // single parent and a single owner.
    assignment->AddChild(written->parent->TakeChild(0));
    assignment->AddChild(Int(1));
    EXPECT_FALSE(assignment->FoldConstants(compiler));
    EXPECT_EQ(assignment->Child(0), written);
    // The member's name must survive as well: had it been replaced by 5 inside the access, the
    // store could no longer report that kMax is constant.
    EXPECT_EQ(written->Child(1)->kind, AST_IDENT);
    EXPECT_FALSE(written->GenerateStore(compiler, 0, 0));
    // The location is printed with its second number first, so {3, 11} appears as 11:3.
    EXPECT_EQ(engine.Messages(), "11:3: cannot modify constant\n");
}

TEST_F(MemberFrame, AStoreLeavesTheFieldsAddress)
{
    Enter();
    EXPECT_EQ(Address(Dot("v", "y")), "lpushadr 0; aadd_iconst 4");
    EXPECT_EQ(Top().Kind(), DataType::KindInt);
    // A store leaves an address typed as a reference to int, where a read leaves a plain value.
    EXPECT_TRUE(Top().IsReference());
    compiler.PopLocal(true);
    EXPECT_EQ(Address(Dot("a", "hp")), "lpushptr 3; aadd_iconst 16");
    EXPECT_TRUE(Top().IsReference());
    compiler.PopLocal(true);
    // A const reference may name the count.
    EXPECT_EQ(Address(Dot("da", "size"), 1), "lpushadr 13; aadd_iconst 4");
    EXPECT_TRUE(engine.errors.empty()) << engine.Messages();
}

TEST_F(MemberFrame, RefusedAccessesAreReportedAtTheirNode)
{
    Enter();
    const int32_t values = compiler.LocalCount();
    EXPECT_FALSE(Dot("v", "c")->GenerateStore(compiler, 0, 0));
    // A refused store may have left entries behind, so the modelled stack is cut back to the count
    // taken at the start before the next case.
    compiler.ExitScope(values);
    EXPECT_FALSE(Dot("da", "size")->GenerateStore(compiler, 0, 0));
    compiler.ExitScope(values);
    AstNode* weak = Dot("w", "hp");
    // The weak pointer is turned down while types are built, before any code is generated, so
    // there is nothing to unwind here.
    EXPECT_FALSE(weak->BuildTypes(compiler));
    AstNode* notAName = Keep(NewAstNode<AstOpDot>(AST_OP_DOT, kMemberWhere));
    notAName->AddChild(Use("v"));
    // This access never passes through ResolveTree, so its object is resolved by hand. That leaves
    // the constant on the right as the one thing to refuse.
    ASSERT_TRUE(notAName->Child(0)->Resolve(context));
    notAName->AddChild(Int(1));
    EXPECT_FALSE(notAName->GenerateCode(compiler));
    compiler.ExitScope(values);
    const std::vector<std::string> expected = {
        "11:3: cannot modify constant",
        "11:3: cannot pass as non-const ref",
        "11:3: cannot dereference weak pointer directly",
        "11:3: unexpected node after `.'",
    };
    EXPECT_EQ(engine.errors, expected);
}

// this inside Actor's method, a const method and a static function.
TEST_F(MemberFrame, ThisInAClassIsARawPointerToIt)
{
    Enter();
    AstNode* self = Keep(NewAstNode<AstThis>(AST_THIS, kMemberWhere));
    self->scope = body;
    ASSERT_TRUE(self->Resolve(context));
    EXPECT_EQ(self->GetTarget(), actorDefinition);
    EXPECT_EQ(Read(self), "pushthis_adr");
    EXPECT_EQ(Top().Kind(), DataType::KindRawPtr);
    EXPECT_EQ(Top().type->element.type, actorDefinition->builtType.type);
    compiler.PopLocal(true);
    // For a class, `this` is already a pointer, so reading it and taking its address come to the
    // same single instruction.
    EXPECT_EQ(Address(self), "pushthis_adr");
    // The same node is used again with the method's qualifiers changed, which works because they
    // are looked at when code is generated. A const method refuses a writable `this`; a static one
    // has none, so even a const reference, allowConst 1, is refused.
    method->qualifiers = QualMethod | QualConst;
    EXPECT_FALSE(self->GenerateStore(compiler, 0, 0));
    method->qualifiers = QualStatic;
    EXPECT_FALSE(self->GenerateCode(compiler));
    EXPECT_FALSE(self->GenerateStore(compiler, 1, 0));
    const std::vector<std::string> expected = {
        "11:3: this is const",
        "11:3: this not found",
        "11:3: this not accessible from here",
    };
    EXPECT_EQ(engine.errors, expected);
}

TEST_F(MemberFrame, ThisInAStructIsACopyOfIt)
{
    // Enter is not called, so the modelled stack starts empty and the slots in the listing belong
    // to the copy alone.
    SymbolScope* vecArguments = vec->AddChild(new SymbolScope(SymbolScope::Arguments));
    SymbolScope* vecBody = vecArguments->AddChild(new SymbolScope(SymbolScope::Function));
    compiler.PushScope(vecArguments);
    compiler.PushScope(vecBody);
    AstNode* self = Keep(NewAstNode<AstThis>(AST_THIS, kMemberWhere));
    self->scope = vecBody;
    ASSERT_TRUE(self->Resolve(context));
    QualType type;
    // In a struct the type of `this` is a reference to the struct, not a raw pointer as in a
    // class.
    EXPECT_TRUE(self->GetResultType(type, compiler).IsReference());
    // Three words reserved over the address, then the copy.
    EXPECT_EQ(Read(self), "pushthis_adr; push_raw 2; lpushptr 2; lpushadr 1; pcopy 12");
    EXPECT_EQ(Top().Kind(), DataType::KindStruct);
    EXPECT_FALSE(Top().IsReference());
}

TEST_F(MemberFrame, NewOfANamedClassCallsItsConstructor)
{
    Enter();
    AstNode* creation = Keep(NewAstNode<AstNew>(AST_NEW, kMemberWhere));
    creation->AddChild(TypeName("Actor"));
    EXPECT_EQ(creation->GetTarget(), actorDefinition);
    EXPECT_FALSE(creation->IsSideEffectFree());
    const int32_t mark = compiler.CodeSize();
    EXPECT_TRUE(creation->GenerateCode(compiler)) << engine.Messages();
    const std::string code = ListCode(compiler, mark);
    // The index depends on the order in which names were registered, so it is looked up here
    // rather than written into the listing.
    const std::string name = "push_iconst " + std::to_string(Name("Actor").Index());
    // The call to word 2 from the word at mark + 2.
    EXPECT_EQ(code, name + "; bcall \"*NEW\"; call " + std::to_string(2 - (mark + 3)) + "; pop 1; bcall \"*ADD_STRONG\"");
    EXPECT_EQ(Top().type, actorDefinition->strongPointer.type);
    EXPECT_FALSE(Top().qualifiers & QualBorrowed);
}

TEST_F(MemberFrame, NewOfANameCallsTheConstructorOnlyForAnObject)
{
    Enter();
    // Allocated after the fixture's locals, so n is on top at slot 0, which is what lpush32 0
    // reads.
    Local("n", NewAstNode<AstTypeName>(kMemberWhere));
    AstNode* creation = Keep(NewAstNode<AstNew>(AST_NEW, kMemberWhere));
    AstIdent* operand = Use("n");
    ASSERT_TRUE(operand->Resolve(context));
    creation->AddChild(operand);
    EXPECT_EQ(creation->GetTarget(), nullptr);
    // The class is known only at run time, so the result is tested first: ibz_p 1 skips the
    // one-word fcall when no object was made, and the constructor is not called on null.
    EXPECT_EQ(Read(creation), "lpush32 0; bcall \"*NEW_DYNAMIC\"; pcmpnz; ibz_p 1; fcall; pop 1; bcall \"*ADD_STRONG\"");
    // An int names no class.
    AstNode* wrong = Keep(NewAstNode<AstNew>(AST_NEW, kMemberWhere));
    AstIdent* number = Use("hp");
    number->scope = actor;
    ASSERT_TRUE(number->Resolve(context));
    wrong->AddChild(number);
    EXPECT_FALSE(wrong->GenerateCode(compiler));
    ASSERT_EQ(engine.errors.size(), 1u);
    EXPECT_EQ(engine.errors[0], "11:3: new requires class or name/string type");
}

}  // namespace

namespace {

// Every AST_OP_DOT below the node, in source order.
void CollectMemberAccesses(const AstNode* node, std::vector<const AstNode*>& out)
{
    // A child may be null, so the test is made here once and the recursion can pass children on
    // unchecked.
    if (!node)
        return;
    // The node is added before its children, which puts an outer access ahead of the one inside
    // it: v.in.z comes before v.in.
    if (node->kind == AST_OP_DOT)
        out.push_back(node);
    for (int32_t i = 0; i < node->ChildCount(); ++i)
        CollectMemberAccesses(node->Child(i), out);
}

TEST(MemberAccessResolution, ParsedAccessesFindTheirMembersInEveryKindOfObject)
{
    ScriptTest::RecordingParser recorder;
    const char* source =
        "__intrinsic class object {}\n"
        "struct Inner { int z; }\n"
        "struct Vec { float x; int y; Inner in; }\n"
        "enum class Color { Red, Green }\n"
        "class Actor { int hp; void Hit() { this.hp = 1; } }\n"
        "void f() {\n"
        "  Vec v; int[8] big; array<int> da; string s; Actor a;\n"
        "  int k = v.y + v.in.z + big.size + da.size + a.hp;\n"
        "  Color c = Color.Green;\n"
        "  int n = s.length();\n"
        "}\n";
    ASSERT_TRUE(recorder.ParseAndAppend(source)) << recorder.Messages();
    // Symbols alone are resolved, with no types built, so the members must be found from the
    // declarations.
    ASSERT_TRUE(recorder.parser.ResolveSymbols(false)) << recorder.Messages();
    EXPECT_TRUE(recorder.errors.empty()) << recorder.Messages();
    std::vector<const AstNode*> accesses;
    CollectMemberAccesses(recorder.parser.ProgramList(), accesses);
    // this.hp, v.y, v.in.z (the outer, then v.in), big.size, da.size, a.hp,
    // Color.Green, s.length.
    ASSERT_EQ(accesses.size(), 9u);
    const uint16_t memberKinds[] = {AST_VAR_DECL, AST_VAR_DECL, AST_VAR_DECL,  AST_VAR_DECL,      AST_NPROP,
                                    AST_NPROP,    AST_VAR_DECL, AST_ENUM_ITEM, AST_NPROP_METHOD};
    for (size_t i = 0; i < accesses.size(); ++i) {
        SCOPED_TRACE(i);
        const AstNode* member = accesses[i]->Child(1);
        EXPECT_TRUE(accesses[i]->IsResolved());
        ASSERT_NE(member->target, nullptr);
        EXPECT_EQ(member->target->kind, memberKinds[i]);
    }
    // big.size's target is the static array's property, da.size the dynamic one's.
    EXPECT_EQ(accesses[4]->Child(1)->target->codePosition, -1);
    EXPECT_EQ(accesses[5]->Child(1)->target->codePosition, 4);
}

}  // namespace
