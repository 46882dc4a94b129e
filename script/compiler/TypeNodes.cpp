// Type nodes: the DataTypes of arrays, array refs, function pointers,
// delegates and enums, built while the program is checked and shared by name
// in the compiler's type table; auto's type from its source; typedefs
// answering as what they name.
#include "core/text/StringBuilder.h"
#include "script/compiler/AstDeclarations.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CompileReporter.h"
#include "script/compiler/DeclarationQueries.h"
#include "script/compiler/ScriptCompiler.h"

namespace {

// A typedef chain longer than this is taken as a cycle.
constexpr int32_t kMaxAliasChain = 256;

// An element's type; an element whose type is not built yet (a struct
// declared later) has its declaration checked first. Void: null.
bool ElementTypeOf(AstNode* element, ScriptCompiler& compiler, QualType& out)
{
    if (!element)
        return false;
    element->GetResultType(out, compiler);
    // Void or size 0 is taken as a sign that the type isn't built yet. The declaration is built
    // when the element names one; an element without a separate target is built itself.
    if (out.Kind() == DataType::KindVoid || out.Size() == 0) {
        AstNode* declaration = element->GetTarget();
        if (declaration && declaration != element)
            declaration->BuildTypes(compiler);
        else
            element->BuildTypes(compiler);
        // Asked again, because out still holds the answer from before the build.
        element->GetResultType(out, compiler);
    }
    // The borrowed mark is cleared so that it doesn't end up in the element stored in the
    // container's shared record.
    out.qualifiers &= ~uint64_t(QualBorrowed);
    return out.Kind() != DataType::KindVoid;
}

// The node's words plus what the element asks of its containers.
uint64_t ContainerQualifiers(uint64_t own, const QualType& element)
{
    // Needs pass outwards: an array whose elements need destruction needs it too, and so does an
    // array of such arrays.
    if (DataType::NeedsConstruction(element))
        own |= QualNeedsConstruction;
    if (DataType::NeedsDestruction(element))
        own |= QualNeedsDestruction;
    return own;
}

// A new record of that kind named by its type text, registered (the table
// answers an existing record of the same name instead).
DataType* RegisterArrayType(ScriptCompiler& compiler, int32_t kind, const QualType& element, int32_t alignment,
                            int32_t size, int32_t count)
{
    DataType* type = new DataType();
    if (!type)
        return nullptr;
    type->kind = kind;
    type->element = element;
    type->alignment = alignment;
    type->size = size;
    type->elementCount = count;
    // The name is made last, once the fields that describe the type are filled in, because
    // RegisterType finds an existing record by it. Callers must go on with the returned pointer,
    // which may not be the record made here.
    type->name = type->TypeText();
    return compiler.RegisterType(type);
}

// The element's qualifier prefix and text.
bool AppendElementText(const AstNode* element, StringBuilder& out)
{
    if (!element)
        return false;
    // The qualifier text is part of the name, so containers whose elements differ in that text
    // don't share a record.
    element->AppendQualifierText(out);
    return element->AppendTypeText(out);
}

// Special functions of an array type that needs them.
bool PrepareArraySpecials(AstNode* node, const QualType& type, ScriptCompiler& compiler)
{
    if (DataType::NeedsDestruction(type) && !type.type->GenerateDestructors(compiler))
        return compiler.ReportError(node, "failed to generate destructors");
    if (DataType::NeedsConstruction(type) && !type.type->GenerateConstructors(compiler))
        return compiler.ReportError(node, "failed to generate constructors");
    return true;
}

int32_t PointerKindFor(uint64_t qualifiers)
{
    // Raw is tested first and so wins if both bits are set; with neither bit the pointer is
    // strong.
    if (qualifiers & QualRaw)
        return DataType::KindRawPtr;
    return (qualifiers & QualWeak) ? DataType::KindWeakPtr : DataType::KindStrongPtr;
}

}  // namespace

bool PrepareStringType(ScriptCompiler& compiler)
{
    DataType& builtin = *compiler.BuiltinType(DataType::KindString);
    // The name doubles as the mark that this has already run, so later calls return at once.
    if (!builtin.name.IsEmpty())
        return true;
    builtin.name = compiler.Intern("string");
    if (!builtin.GenerateDestructors(compiler))
        return false;
    // The type table can hold its own record for string, so the name and destructor functions are
    // copied there to keep both in step. The range test skips this when the index points at no
    // table entry.
    if (builtin.typeIndex >= 0 && builtin.typeIndex < compiler.types.count) {
        DataType& entry = *compiler.types[builtin.typeIndex];
        entry.name = builtin.name;
        entry.destructorFunction = builtin.destructorFunction;
        entry.arrayDestructorFunction = builtin.arrayDestructorFunction;
    }
    return true;
}

// Static arrays.

bool AstTypeArray::BuildTypes(ScriptCompiler& compiler)
{
    if (!AstNode::BuildTypes(compiler))
        return false;
    // A repeated call stops here and keeps the record built the first time.
    if (builtType.Kind() == DataType::KindStaticArray)
        return true;
    AstNode* dimension = children.count > 1 ? children[1] : nullptr;
    // The dimension may be an expression that folds to a constant; if it gives no constant node,
    // the dimension node itself must be the integer literal.
    AstNode* constant = dimension ? dimension->GetConstantNode(compiler) : nullptr;
    if (!constant)
        constant = dimension;
    if (!constant || constant->kind != AST_CONST_INT)
        return compiler.ReportError(this, "static array dims must be constant integer");
    // The low 32 bits are read as signed, so a constant of 0xFFFFFFFF becomes -1 and is refused by
    // the next test.
    const int32_t count = int32_t(uint32_t(constant->value));
    if (count <= 0)
        return compiler.ReportError(this, "invalid array dims (must be > 0)");
    QualType element;
    if (!ElementTypeOf(children[0], compiler, element))
        return compiler.ReportError(this, "couldn't generate array elem type!");
    // The product is taken in 64 bits so the limit can be checked before narrowing. 600000000
    // elements of 4 bytes give 2400000000, which is over INT32_MAX and would turn negative in 32
    // bits.
    const int64_t size = int64_t(count) * element.Size();
    if (size > INT32_MAX)
        return compiler.ReportError(this, "static array too large");
    DataType* type = RegisterArrayType(compiler, DataType::KindStaticArray, element, element.Alignment(),
                                       int32_t(size), count);
    if (!type)
        return compiler.ReportError(this, "out of memory");
    builtType = QualType(type, ContainerQualifiers(qualifiers, element));
    return true;
}

bool AstTypeArray::PrepareCodegen(ScriptCompiler& compiler)
{
    // The special functions are generated through builtType.type, so BuildTypes must have
    // succeeded before this runs.
    return AstNode::PrepareCodegen(compiler) && PrepareArraySpecials(this, builtType, compiler);
}

// Array refs.

bool AstTypeArrayRef::AppendTypeText(StringBuilder& out) const
{
    // An element whose text is int gives [](int); the parentheses mark where the element ends when
    // types are nested.
    out.Append("[](");
    if (!AppendElementText(children.count > 0 ? children[0] : nullptr, out))
        return false;
    out.Append(")");
    return true;
}

bool AstTypeArrayRef::BuildTypes(ScriptCompiler& compiler)
{
    if (!AstNode::BuildTypes(compiler))
        return false;
    if (builtType.Kind() == DataType::KindArrayRef)
        return true;
    QualType element;
    if (!ElementTypeOf(children.count > 0 ? children[0] : nullptr, compiler, element))
        return compiler.ReportError(this, "couldn't generate array ref elem type!");
    // The size is 8 and the alignment 4 whatever the element is, because the elements themselves
    // are not part of the ref.
    DataType* type = RegisterArrayType(compiler, DataType::KindArrayRef, element, 4, 8, 0);
    if (!type)
        return compiler.ReportError(this, "out of memory");
    // Unlike the other two array types, a ref takes on none of its element's needs and drops its
    // own destruction bit, so its end never destroys the elements.
    builtType = QualType(type, qualifiers & ~uint64_t(QualNeedsDestruction));
    return true;
}

// Dynamic arrays.

bool AstTypeDynamicArray::AppendTypeText(StringBuilder& out) const
{
    out.Append("array<");
    if (!AppendElementText(children.count > 0 ? children[0] : nullptr, out))
        return false;
    out.Append(">");
    return true;
}

bool AstTypeDynamicArray::BuildTypes(ScriptCompiler& compiler)
{
    if (!AstNode::BuildTypes(compiler))
        return false;
    // Both must be present, since the record's sibling is taken from the array ref node.
    if (builtType.Kind() == DataType::KindDynamicArray && arrayRefNode)
        return true;
    AstNode* elementNode = children.count > 0 ? children[0] : nullptr;
    QualType element;
    if (!ElementTypeOf(elementNode, compiler, element))
        return compiler.ReportError(this, "couldn't generate array elem type!");
    if (element.Kind() == DataType::KindStaticArray)
        return compiler.ReportError(this, "dynamic arrays of static arrays not allowed");
    if (!arrayRefNode) {
        // Over the same element, which stays this node's child.
        arrayRefNode = NewAstNode<AstTypeArrayRef>(AST_TYPE_ARRAY_REF, position);
        if (!arrayRefNode)
            return compiler.ReportError(this, "out of memory");
        // The ref node is made here rather than by the parser, so its scope, element and resolved
        // flag are set by hand. It is kept in arrayRefNode and reused if this method runs again.
        arrayRefNode->scope = scope;
        arrayRefNode->children.Add(elementNode);
        arrayRefNode->SetFlags(NodeResolved);
    }
    // The ref type has to be built before GetResultType is asked for it below.
    if (!arrayRefNode->BuildTypes(compiler))
        return false;
    QualType arrayRef;
    arrayRefNode->GetResultType(arrayRef, compiler);
    // The 12 bytes are the array value itself; the elements don't count towards it, so the element
    // count is 0.
    DataType* type = RegisterArrayType(compiler, DataType::KindDynamicArray, element, 4, 12, 0);
    if (!type)
        return compiler.ReportError(this, "out of memory");
    // RegisterType may have answered a record that another node already completed, and its sibling
    // is then left as it is.
    if (!type->siblings[0])
        type->siblings[0] = arrayRef.type;
    // Destruction is always needed, even for an array of ints, whereas a static array needs it
    // only if its elements do.
    builtType = QualType(type, ContainerQualifiers(qualifiers | QualNeedsDestruction, element));
    return true;
}

bool AstTypeDynamicArray::PrepareCodegen(ScriptCompiler& compiler)
{
    return AstNode::PrepareCodegen(compiler) && PrepareArraySpecials(this, builtType, compiler);
}

int32_t AstTypeDynamicArray::ResolveTree(ResolveContext& context)
{
    const int32_t result = AstNode::ResolveTree(context);
    // The ref node isn't among the children, so the base walk doesn't reach it and its flag is
    // brought into line here.
    if (result != 2 && arrayRefNode && HasFlags(NodeResolved))
        arrayRefNode->SetFlags(NodeResolved);
    return result;
}

// Function pointers and delegates.

bool AstTypeFuncPtr::AppendTypeText(StringBuilder& out) const
{
    const AstNode* returned = children.count > 0 ? children[0] : nullptr;
    if (!AppendElementText(returned, out))
        return false;
    // Only this word tells a delegate's name from that of a function pointer with the same
    // signature. A void return with int and float parameters reads as void function(int,float).
    out.Append(kind == AST_TYPE_DELEGATE ? " delegate(" : " function(");
    const AstNode* parameters = children.count > 1 ? children[1] : nullptr;
    for (int32_t i = 0; parameters && i < parameters->ChildCount(); ++i) {
        const AstNode* parameter = parameters->Child(i);
        if (i > 0)
            out.Append(",");
        // Only the parameter's type goes into the text, so signatures that differ just in
        // parameter names or default values share one record.
        if (parameter && parameter->kind == AST_ARG && parameter->ChildCount() > 0) {
            if (!AppendElementText(parameter->Child(0), out))
                return false;
        } else if (parameter && parameter->kind == AST_ARG_ELLIPSIS)
            out.Append("...");
    }
    out.Append(")");
    return true;
}

bool AstTypeFuncPtr::BuildTypes(ScriptCompiler& compiler)
{
    if (!AstNode::BuildTypes(compiler))
        return false;
    if (builtType.Kind() == DataType::KindFunctionPtr || builtType.Kind() == DataType::KindDelegate)
        return true;
    AstNode* returned = children.count > 0 ? children[0] : nullptr;
    if (!returned)
        return compiler.ReportError(this, "missing return type");
    // For a delegate the plain function type is registered first and the delegate type second;
    // builtType gets the second. A null from either step ends in the same error below.
    DataType* type = DataType::MakeFunctionType(this, compiler, returned, GetArgList(), false);
    type = type ? compiler.RegisterType(type) : nullptr;
    if (type && kind == AST_TYPE_DELEGATE) {
        type = DataType::MakeFunctionType(this, compiler, returned, GetArgList(), true);
        type = type ? compiler.RegisterType(type) : nullptr;
    }
    if (!type)
        return compiler.ReportError(this, "out of memory");
    builtType = QualType(type, qualifiers);
    return true;
}

// Enums.

bool AstEnum::IsAnonymous() const { return children.count == 0 || !children[0] || children[0]->kind == AST_EMPTY; }

bool AstEnum::AppendTypeText(StringBuilder& out) const
{
    out.Append("enum ");
    if (!IsAnonymous())
        out.AppendString(static_cast<const AstText*>(children[0])->name);
    return true;
}

bool AstEnum::Declare(ScriptCompiler& compiler)
{
    // The record is made at declaration, before the items are built, so the enum's type and its
    // size of 4 are known early. The test keeps that record if Declare runs again.
    if (builtType.Kind() != DataType::KindEnum) {
        DataType* type = new DataType();
        if (!type)
            return compiler.ReportError(this, "out of memory");
        type->kind = DataType::KindEnum;
        type->alignment = 4;
        type->size = 4;
        // The qualified name keeps enums of the same name in different scopes apart; an anonymous
        // enum is registered with its name unset.
        if (!IsAnonymous())
            type->name = static_cast<const AstText*>(children[0])->QualifiedName(compiler);
        builtType = QualType(compiler.RegisterType(type));
    }
    return AstNode::Declare(compiler);
}

bool AstEnum::BuildTypes(ScriptCompiler& compiler)
{
    // The items first: their checks turn each value into an int constant.
    if (HasFlags(NodeChecked))
        return true;
    if (!AstNode::BuildTypes(compiler))
        return false;
    // Set only after the base step succeeds. From then on the method returns at the top, so the
    // members below are added just once.
    SetFlags(NodeChecked);
    if (IsAnonymous() || builtType.Kind() != DataType::KindEnum)
        return true;
    builtType.qualifiers = qualifiers;
    DataType* type = builtType.type;
    // Child 0 is the enum's name, so the items start at 1.
    for (int32_t i = 1; i < children.count; ++i) {
        AstNode* item = children[i];
        if (!item || item->kind != AST_ENUM_ITEM)
            continue;
        // An item's value: its folded constant, else the implicit number.
        const AstNode* valueNode = item->ChildCount() > 0 ? item->Child(0) : nullptr;
        // An item whose child folded to 0xFFFFFFFF is recorded as -1; an item without a constant
        // child and with value 3 is recorded as 3.
        const int32_t itemValue = valueNode && valueNode->kind == AST_CONST_INT ? int32_t(uint32_t(valueNode->value))
                                                                                : int32_t(uint32_t(item->value));
        type->members.Add(DataType::Member{static_cast<AstText*>(item)->name, item,
                                           static_cast<AstEnumItem*>(item)->itemType, itemValue});
    }
    return true;
}

// auto.

AstNode* AstTypeAuto::FindSource()
{
    // A source once found is kept. A failed search is not remembered, so a later call can still
    // succeed when more of the tree is in place.
    if (source || !parent)
        return source;
    AstNode* found = nullptr;
    // A parameter's third child is its default value. In a declaration list only the first
    // variable's initializer counts, so auto a = x, b = y takes its type from x.
    if (parent->kind == AST_ARG && parent->ChildCount() == 3) {
        found = parent->Child(2);
    } else if (parent->kind == AST_VAR_DECL_LIST && parent->ChildCount() > 1) {
        AstNode* first = parent->Child(1);
        found = first && first->ChildCount() > 1 ? first->Child(1) : nullptr;
    }
    if (!found)
        return nullptr;
    if (AstNode* typeNode = found->GetTypeNode()) {
        found = typeNode;
        // An enum item stands for its whole enum, so the variable gets the enum's type.
        if (found->kind == AST_ENUM_ITEM && found->parent)
            found = found->parent;
    }
    source = found;
    return source;
}

QualType& AstTypeAuto::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    out = QualType(compiler.BuiltinType(DataType::KindVoid));
    // In auto a = a the source asks this node for its type while inProgress is set. The inner call
    // answers void, and reported keeps the error from being repeated.
    if (inProgress) {
        if (!reported) {
            reported = 1;
            compiler.ReportError(this, "recursive auto declaration");
        }
        return out;
    }
    AstNode* from = FindSource();
    if (!from)
        return out;
    inProgress = 1;
    QualType type;
    from->GetResultType(type, compiler);
    inProgress = 0;
    if (type.Kind() == DataType::KindVoid)
        return out;
    // A class becomes a pointer, and the reference is removed because the variable holds a value,
    // not the location it was read from.
    type = ClassAsPointer(type, 0).StripReference();
    if (IsObjectPointerKind(type.Kind())) {
        // The pointer kind follows the qualifiers written on the auto, not the source: a weak auto
        // over a strong pointer becomes weak. If there is no such variant, the source's pointer
        // type stays.
        if (DataType* variant = type.type->GetPointerVariant(PointerKindFor(qualifiers)))
            type.type = variant;
        // The source's weak and raw bits are cleared before the node's own qualifiers are added
        // below; in the other order the node's own bits would be lost too.
        type.qualifiers = (type.qualifiers & ~uint64_t(QualWeak | QualRaw)) | QualBorrowed;
    }
    type.qualifiers |= qualifiers;
    out = type;
    return out;
}

AstNode* AstTypeAuto::GetTypeNode()
{
    AstNode* from = FindSource();
    // While the type is being worked out the source isn't followed, which ends a loop through this
    // node. The answer is then the auto node itself, never null.
    AstNode* typeNode = from && from != this && !inProgress ? from->GetTypeNode() : nullptr;
    return typeNode ? typeNode : this;
}

int32_t AstTypeAuto::ResolveTree(ResolveContext& context)
{
    const int32_t result = AstNode::ResolveTree(context);
    if (result == 2 || HasFlags(NodeResolved))
        return result;
    AstNode* from = FindSource();
    // A struct or class is accepted before it is resolved itself, so an auto needn't wait for the
    // whole definition.
    if (from && (from->IsResolved() || from->kind == AST_STRUCT || from->kind == AST_CLASS)) {
        target = from;
        SetFlags(NodeResolved);
        return 1;
    }
    return result;
}

bool AstTypeAuto::BuildTypes(ScriptCompiler& compiler)
{
    // Called for its side effect: the source is stored before the base step runs.
    FindSource();
    return AstNode::BuildTypes(compiler);
}

// Typedefs.

bool AstTypedef::Declare(ScriptCompiler& compiler)
{
    // Follows the chain of names from this typedef. If A names B and B names A, the walk from A
    // reaches B on the first step and A again on the second, which is reported.
    AstNode* at = this;
    for (int32_t step = 0; step < kMaxAliasChain; ++step) {
        AstNode* typeNode = at->ChildCount() > 0 ? at->Child(0) : nullptr;
        AstNode* named = typeNode ? typeNode->GetTarget() : nullptr;
        if (named == this)
            return compiler.ReportError(this, "typedef recursion");
        if (!named || named->kind != AST_TYPEDEF)
            return AstNode::Declare(compiler);
        at = named;
    }
    // Reached when the chain runs into a cycle that doesn't include this typedef: if X names A
    // while A and B name each other, the walk from X never meets X again and only the step limit
    // ends it.
    return compiler.ReportError(this, "typedef recursion");
}

bool AstTypedef::ResolveTypedefs(ScriptCompiler& compiler)
{
    AstNode* typeNode = children.count > 0 ? children[0] : nullptr;
    AstNode* named = typeNode ? typeNode->GetTarget() : nullptr;
    // The named type is built first so that its type is there for the base step. The tests skip a
    // node already checked and keep the typedef from building itself.
    if (named && named != typeNode && named != this && !named->HasFlags(NodeChecked) && !named->BuildTypes(compiler))
        return false;
    return AstNode::ResolveTypedefs(compiler);
}

bool AstTypedef::IsTypeKeyword() const
{
    // The cast is needed because GetTypeNode sets and clears NodeInProgress on the way; the flags
    // are back as they were when it returns.
    const AstNode* typeNode = const_cast<AstTypedef*>(this)->GetTypeNode();
    return typeNode && typeNode->IsTypeKeyword();
}

AstNode* AstTypedef::GetTarget() { return children.count > 0 && children[0] ? children[0]->GetTarget() : nullptr; }

QualType& AstTypedef::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    out = QualType(compiler.BuiltinType(DataType::KindVoid));
    if (children.count == 0 || !children[0] || HasFlags(NodeInProgress))
        return out;                             // a cycle, reported by the typedef check
    // Set around the nested question, so a chain that leads back here gets void instead of
    // recursing without end. It must be cleared afterwards, or every later question would be taken
    // for a cycle.
    SetFlags(NodeInProgress);
    children[0]->GetResultType(out, compiler);
    ClearFlags(NodeInProgress);
    return out;
}

AstNode* AstTypedef::GetTypeNode()
{
    // The same flag guards this walk, but a cycle answers null here, so callers have to check the
    // result.
    if (children.count == 0 || !children[0] || HasFlags(NodeInProgress))
        return nullptr;
    SetFlags(NodeInProgress);
    AstNode* typeNode = children[0]->GetTypeNode();
    ClearFlags(NodeInProgress);
    return typeNode;
}
