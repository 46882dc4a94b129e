// Template instantiation on the tree, before symbol resolution: every use of
// a struct or class template with arguments gets an instance name (the
// template's name and the argument type texts, "optional<int>",
// "map<int,string>"); each distinct name is a clone of the template standing
// beside it, with its parameters bound to the arguments of the first use,
// its own copies of the template's scopes and its links remapped into the
// clone. Uses whose arguments name the parameters of the template they stand
// in are named when that template is instantiated, so nested templates
// follow their outer instances.
#include "script/compiler/ScriptParser.h"

#include "core/containers/HashMap.h"
#include "core/text/StringBuilder.h"
#include "script/compiler/AstWalks.h"

namespace {

// Instances beyond this many are refused: a template that uses itself with
// an ever longer argument would otherwise never end.
constexpr int32_t kMaxTemplateInstances = 10000;
// Nor may one instance name grow past this length: a template that nests
// itself in its own argument (R<T> holding an R<R<T>>) makes every name and
// argument tree longer than the last, so the cap on the count alone would
// let the clones fill the memory first.
constexpr int32_t kMaxTemplateNameLength = 4096;

struct TemplateInstance {
    String name;               // as the uses and the instance's scope spell it
    String qualifiedName;      // the scopes the template stands in first: the instance's identity
    AstTypeStruct* definition;
    AstNode* firstUse;
};

bool IsTemplateUse(const AstNode* node)
{
    return node->HasFlags(NodeHasTemplateArgs) && (node->kind == AST_IDENT || node->kind == AST_OP_SCOPE_RES);
}

String& TextOfUse(AstNode* use)
{
    return static_cast<AstText*>(use)->name;
}

// The template definition a node stands in, or null.
AstTypeStruct* EnclosingDefinition(AstNode* node)
{
    for (AstNode* at = node->parent; at; at = at->parent)
        if ((at->qualifiers & QualTemplateDefinition) && (at->kind == AST_STRUCT || at->kind == AST_CLASS))
            return static_cast<AstTypeStruct*>(at);
    return nullptr;
}

const AstTypeStruct::TemplateParam* ParamNamedBy(const AstTypeStruct* definition, const AstNode* argument)
{
    if (!definition || argument->kind != AST_IDENT)
        return nullptr;
    return definition->FindTemplateParam(static_cast<const AstText*>(argument)->name);
}

// The declaration a use names. A use that begins a qualified name
// (optional<T>::some) names the template by its own text when the path
// finds nothing yet.
AstNode* TemplateTargetOf(AstNode* use)
{
    AstNode* found = nullptr;
    if (AstNode* target = use->FindDeclaration(found))
        return target;
    AstNode* path = use->parent;
    if (!path || path->kind != AST_OP_SCOPE_RES || !use->scope)
        return nullptr;
    const bool first = path->Child(0) == use || (path->Child(0)->kind == AST_NONE && path->ChildCount() > 1 &&
                                                 path->Child(1) == use);
    return first ? use->scope->Find(TextOfUse(use), nullptr, false) : nullptr;
}

String TemplateNameOf(AstTypeStruct* definition, AstNode* use)
{
    AstNode* first = definition->ChildCount() > 0 ? definition->Child(0) : nullptr;
    if (first && first->kind == AST_IDENT)
        return static_cast<AstText*>(first)->name;
    return TextOfUse(use);
}

// The scopes a template stands in, as they prefix the names of its types
// ("geo::" for one in namespace geo, nothing at the top level): templates of
// one name in two namespaces make distinct instances of equal arguments.
String ScopePrefixOf(AstTypeStruct* definition)
{
    AstNode* first = definition->ChildCount() > 0 ? definition->Child(0) : nullptr;
    if (!first || first->kind != AST_IDENT)
        return String();
    const AstText* name = static_cast<AstText*>(first);
    const String qualified = name->QualifiedNameText();
    return String(qualified.CStr(), qualified.Length() - name->name.Length());
}

// A scope copied into an instance: everything but its children, which are
// copied in their turn.
SymbolScope* CopyScope(const SymbolScope& original)
{
    SymbolScope* copy = new SymbolScope(original.kind);
    copy->base = original.base;
    copy->name = original.name;
    copy->selfName = original.selfName;
    copy->owner = original.owner;
    copy->symbols = original.symbols;
    copy->operators = original.operators;
    copy->labels = original.labels;
    copy->stackCheckPos = original.stackCheckPos;
    copy->frameSize = original.frameSize;
    copy->scopeBytes = original.scopeBytes;
    copy->maxAlign = original.maxAlign;
    copy->maxFrameSize = original.maxFrameSize;
    copy->frameBase = original.frameBase;
    copy->argsOwner = original.argsOwner;
    copy->deferred = original.deferred;
    copy->statementSeen = original.statementSeen;
    copy->constructorDeclared = original.constructorDeclared;
    return copy;
}

bool IsNamedChild(const SymbolScope* scope)
{
    return scope->parent && !scope->name.IsEmpty() && scope->parent->FindNamedChild(scope->name) == scope;
}

class TemplateInstantiator {
public:
    TemplateInstantiator(ScriptParser& parser, ResolveContext& context) : parser_(parser), context_(context) {}

    bool Run(AstNode* programList);

private:
    using NodeMap = HashMap<AstNode*, AstNode*>;
    using ScopeMap = HashMap<SymbolScope*, SymbolScope*>;

    void Collect(AstNode* programList);
    bool NameUse(AstNode* use);
    String QualifiedInstanceName(AstTypeStruct* definition, const String& name);
    bool AddInstance(const String& name, const String& qualifiedName, AstTypeStruct* definition, AstNode* use);
    bool Instantiate(int32_t entry);
    AstTypeStruct* CloneWithMap(AstTypeStruct* definition, const String& name, NodeMap& nodes,
                                Array<AstNode*>& dependentUses);
    bool BindParameters(AstTypeStruct* clone, const TemplateInstance& instance);
    bool DuplicateScopes(AstTypeStruct* definition, const String& name, ScopeMap& scopes);
    void RemapLinks(AstNode* clone, const NodeMap& nodes, const ScopeMap& scopes);
    bool NameDependentUse(AstNode* use, const TemplateInstance& instance);
    void BindUses();

    ScriptParser& parser_;
    ResolveContext& context_;
    Array<AstNode*> uses_;
    HashMap<AstNode*, String> useNames_;       // use -> qualified instance name
    Array<TemplateInstance> instances_;
    HashMap<String, int32_t> instanceIndex_;
    HashMap<String, AstNode*> clones_;
    Array<AstNode*> definitions_;
};

bool TemplateInstantiator::Run(AstNode* programList)
{
    Collect(programList);
    for (int32_t i = 0; i < uses_.count; ++i)
        if (!NameUse(uses_[i]))
            return false;
    for (int32_t entry = 0; entry < instances_.count; ++entry)
        if (!Instantiate(entry))
            return false;
    BindUses();
    for (AstNode* definition : definitions_)
        definition->SetFlags(NodeCodeGenerated | NodeChecked);
    return true;
}

void TemplateInstantiator::Collect(AstNode* programList)
{
    AstQueue queue(programList);
    while (AstNode* node = queue.NextMatch()) {
        if (IsTemplateUse(node))
            uses_.Add(node);
        if ((node->qualifiers & QualTemplateDefinition) && (node->kind == AST_STRUCT || node->kind == AST_CLASS))
            definitions_.Add(node);
    }
}

bool TemplateInstantiator::NameUse(AstNode* use)
{
    AstNode* target = TemplateTargetOf(use);
    if (!target)
        return context_.ReportError(use, "couldn't find template target for %s", TextOfUse(use).CStr());
    if (!(target->qualifiers & QualTemplateDefinition) || (target->kind != AST_STRUCT && target->kind != AST_CLASS))
        return context_.ReportError(use, "target not a template for %s", TextOfUse(use).CStr());
    AstTypeStruct* definition = static_cast<AstTypeStruct*>(target);
    if (definition->templateParams.count != use->ChildCount())
        return context_.ReportError(use, "invalid number of template arguments, expected %d got %d",
                                    definition->templateParams.count, use->ChildCount());
    StringBuilder text;
    bool dependent = false;
    if (!parser_.TemplateTypeText(context_, TemplateNameOf(definition, use), text, use, dependent))
        return false;
    if (dependent)
        return true;
    const String name = parser_.Intern(text.CStr());
    const String qualifiedName = QualifiedInstanceName(definition, name);
    TextOfUse(use) = name;
    useNames_.FindOrAdd(use).Value() = qualifiedName;
    return AddInstance(name, qualifiedName, definition, use);
}

String TemplateInstantiator::QualifiedInstanceName(AstTypeStruct* definition, const String& name)
{
    const String prefix = ScopePrefixOf(definition);
    if (prefix.IsEmpty())
        return name;
    StringBuilder text;
    text.AppendString(prefix);
    text.AppendString(name);
    return parser_.Intern(text.CStr());
}

bool TemplateInstantiator::AddInstance(const String& name, const String& qualifiedName, AstTypeStruct* definition,
                                       AstNode* use)
{
    if (instanceIndex_.Contains(qualifiedName))
        return true;
    if (instances_.count >= kMaxTemplateInstances)
        return context_.ReportError(use, "too many template instances (%d)", instances_.count);
    if (name.Length() > kMaxTemplateNameLength)
        return context_.ReportError(use, "template nesting too deep for %s", TemplateNameOf(definition, use).CStr());
    instanceIndex_.FindOrAdd(qualifiedName).Value() = instances_.count;
    instances_.Add(TemplateInstance{name, qualifiedName, definition, use});
    return true;
}

bool TemplateInstantiator::Instantiate(int32_t entry)
{
    const TemplateInstance instance = instances_[entry];
    NodeMap nodes;
    ScopeMap scopes;
    Array<AstNode*> dependentUses;
    AstTypeStruct* clone = CloneWithMap(instance.definition, instance.qualifiedName, nodes, dependentUses);
    if (!clone)
        return context_.ReportError(instance.firstUse, "out of memory for template instance %s", instance.name.CStr());
    AstNode* holder = instance.definition->parent;
    if (!holder) {
        delete clone;
        return context_.ReportError(instance.firstUse, "template %s stands outside the program",
                                    instance.name.CStr());
    }
    // Beside the template from here on, so the clone is freed with the tree
    // whatever happens next.
    holder->AddChild(clone);
    clones_.FindOrAdd(instance.qualifiedName).Value() = clone;
    if (!BindParameters(clone, instance) || !DuplicateScopes(instance.definition, instance.name, scopes))
        return false;
    RemapLinks(clone, nodes, scopes);
    for (int32_t i = dependentUses.count - 1; i >= 0; --i)
        if (!NameDependentUse(dependentUses[i], instance))
            return false;
    return true;
}

// The clone and, side by side with the template, the map of every node to
// its copy; uses inside the template carry their names over.
AstTypeStruct* TemplateInstantiator::CloneWithMap(AstTypeStruct* definition, const String& name, NodeMap& nodes,
                                                  Array<AstNode*>& dependentUses)
{
    AstTypeStruct* clone = static_cast<AstTypeStruct*>(definition->Clone());
    if (!clone)
        return nullptr;
    struct Pair {
        AstNode* original;
        AstNode* copy;
    };
    Array<Pair> pending;
    pending.Add(Pair{definition, clone});
    while (!pending.IsEmpty()) {
        const Pair pair = pending.Last();
        pending.Resize(pending.count - 1);
        nodes.FindOrAdd(pair.original).Value() = pair.copy;
        if (IsTemplateUse(pair.original) && pair.original != definition) {
            if (const String* known = useNames_.FindValue(pair.original)) {
                // A copy first: adding the clone's entry may move the map's storage.
                const String knownName = *known;
                useNames_.FindOrAdd(pair.copy).Value() = knownName;
                uses_.Add(pair.copy);
            } else {
                dependentUses.Add(pair.copy);
            }
        }
        for (int32_t i = 0; i < pair.original->ChildCount() && i < pair.copy->ChildCount(); ++i)
            if (pair.original->Child(i) && pair.copy->Child(i))
                pending.Add(Pair{pair.original->Child(i), pair.copy->Child(i)});
    }
    clone->explicitName = name;
    clone->qualifiers = (clone->qualifiers & ~uint64_t(QualTemplateDefinition)) | QualTemplateInstance;
    for (AstTypeStruct::TemplateParam& param : clone->templateParams)
        if (AstNode* const* mapped = nodes.FindValue(param.typedefNode))
            param.typedefNode = *mapped;
    return clone;
}

// Each parameter's placeholder type becomes a copy of the first use's
// argument, still linked to the use so that it resolves where it was written.
bool TemplateInstantiator::BindParameters(AstTypeStruct* clone, const TemplateInstance& instance)
{
    for (int32_t i = 0; i < clone->templateParams.count; ++i) {
        AstNode* argument = instance.firstUse->Child(i);
        if (argument->kind == AST_OP_SCOPE_RES && argument->ResolveTree(context_) == 2)
            return false;
        AstNode* bound = argument->Clone();
        AstNode* parameter = clone->templateParams[i].typedefNode;
        if (!bound || !parameter || parameter->ChildCount() == 0) {
            delete bound;
            return context_.ReportError(argument, "cannot bind template argument %d of %s", i + 1,
                                        instance.name.CStr());
        }
        delete parameter->TakeChild(0);
        parameter->SetChild(0, bound);
        bound->parent = instance.firstUse;
    }
    return true;
}

// Copies of the template's scope and every scope inside it, parents first;
// the copy of the template's own scope hangs beside it under the instance
// name.
bool TemplateInstantiator::DuplicateScopes(AstTypeStruct* definition, const String& name, ScopeMap& scopes)
{
    SymbolScope* own = definition->scope;
    if (!own)
        return true;
    Array<SymbolScope*> order;
    order.Add(own);
    for (int32_t i = 0; i < order.count; ++i) {
        for (SymbolScope* child : order[i]->children)
            order.Add(child);
        for (auto& entry : order[i]->namedChildren)
            order.Add(entry.value);
    }
    for (SymbolScope* original : order) {
        SymbolScope* copy = CopyScope(*original);
        SymbolScope* const* mappedParent = scopes.FindValue(original->parent);
        SymbolScope* parent = mappedParent ? *mappedParent : original->parent;
        const bool isOwn = original == own;
        if (isOwn) {
            copy->name = name;
            copy->selfName = name;
        }
        scopes.FindOrAdd(original).Value() = copy;
        if (!parent) {
            delete copy;
            continue;
        }
        if (!isOwn && !IsNamedChild(original)) {
            parent->AddChild(copy);
            continue;
        }
        if (parent->FindNamedChild(copy->name)) {
            const String duplicate = copy->name;
            scopes.Remove(original);
            delete copy;
            return context_.ReportError(definition, "named scope already found (during template instantiation) name=`%s'",
                                        duplicate.CStr());
        }
        parent->AddNamedChild(copy->name, copy);
    }
    return true;
}

void TemplateInstantiator::RemapLinks(AstNode* clone, const NodeMap& nodes, const ScopeMap& scopes)
{
    const auto node = [&nodes](AstNode* original) {
        AstNode* const* mapped = const_cast<NodeMap&>(nodes).FindValue(original);
        return mapped ? *mapped : original;
    };
    const auto scope = [&scopes](SymbolScope* original) {
        SymbolScope* const* mapped = const_cast<ScopeMap&>(scopes).FindValue(original);
        return mapped ? *mapped : original;
    };
    Array<AstNode*> pending;
    pending.Add(clone);
    while (!pending.IsEmpty()) {
        AstNode* at = pending.Last();
        pending.Resize(pending.count - 1);
        at->target = node(at->target);
        if (at->kind == AST_CALL) {
            AstCall* call = static_cast<AstCall*>(at);
            call->callee = node(call->callee);
        }
        at->scope = scope(at->scope);
        at->innerScope = scope(at->innerScope);
        for (int32_t i = 0; i < at->ChildCount(); ++i)
            if (at->Child(i))
                pending.Add(at->Child(i));
    }
    for (const auto& entry : scopes) {
        SymbolScope* copy = entry.value;
        for (auto& symbol : copy->symbols)
            symbol.value = node(symbol.value);
        for (auto& label : copy->labels)
            label.value = node(label.value);
        for (AstNode*& deferred : copy->deferred)
            deferred = node(deferred);
        for (AstFunc*& function : copy->operators)
            function = static_cast<AstFunc*>(node(function));
        copy->owner = node(copy->owner);
        copy->argsOwner = node(copy->argsOwner);
    }
}

// A use inside the template whose arguments name the template's parameters:
// the parameters become the instance's bound arguments.
bool TemplateInstantiator::NameDependentUse(AstNode* use, const TemplateInstance& instance)
{
    AstNode* target = TemplateTargetOf(use);
    if (!target || !(target->qualifiers & QualTemplateDefinition) ||
        (target->kind != AST_STRUCT && target->kind != AST_CLASS))
        return context_.ReportError(use, "couldn't find outer template `%s'", TextOfUse(use).CStr());
    AstTypeStruct* inner = static_cast<AstTypeStruct*>(target);
    StringBuilder text;
    text.AppendString(TemplateNameOf(inner, use));
    text.Append("<");
    for (int32_t i = 0; i < use->ChildCount(); ++i) {
        if (i > 0)
            text.Append(",");
        AstNode* argument = use->Child(i);
        if (const AstTypeStruct::TemplateParam* param = ParamNamedBy(instance.definition, argument)) {
            const int32_t index = int32_t(param - instance.definition->templateParams.items);
            AstNode* bound = instance.firstUse->Child(index)->Clone();
            if (!bound)
                return context_.ReportError(use, "couldn't generate template name");
            use->ReplaceChild(argument, bound);
            delete argument;
            argument = bound;
        }
        if (!argument->AppendTypeText(text))
            return context_.ReportError(use, "couldn't generate template name");
    }
    text.Append(">");
    const String name = parser_.Intern(text.CStr());
    const String qualifiedName = QualifiedInstanceName(inner, name);
    TextOfUse(use) = name;
    useNames_.FindOrAdd(use).Value() = qualifiedName;
    uses_.Add(use);
    if (inner->templateParams.count != use->ChildCount())
        return context_.ReportError(use, "invalid number of template arguments, expected %d got %d",
                                    inner->templateParams.count, use->ChildCount());
    return AddInstance(name, qualifiedName, inner, use);
}

void TemplateInstantiator::BindUses()
{
    for (AstNode* use : uses_) {
        const String* name = useNames_.FindValue(use);
        AstNode* const* clone = name ? clones_.FindValue(*name) : nullptr;
        if (!clone)
            continue;
        use->target = *clone;
        for (AstNode* above = use->parent; above && above->kind == AST_OP_SCOPE_RES; above = above->parent)
            above->target = *clone;
    }
}

}  // namespace

bool ScriptParser::InstantiateTemplates(ResolveContext& context)
{
    if (!programList_)
        return true;
    TemplateInstantiator instantiator(*this, context);
    return instantiator.Run(programList_.get());
}

bool ScriptParser::TemplateTypeText(ResolveContext& context, const String& templateName, StringBuilder& out,
                                    AstNode* use, bool& dependent)
{
    out.AppendString(templateName);
    out.Append("<");
    AstTypeStruct* enclosing = EnclosingDefinition(use);
    for (int32_t i = 0; i < use->ChildCount(); ++i) {
        if (i > 0)
            out.Append(",");
        AstNode* argument = use->Child(i);
        if (argument->AppendTypeText(out))
            continue;
        if (ParamNamedBy(enclosing, argument)) {
            // Named when the enclosing template is instantiated.
            dependent = true;
            out.AppendString(static_cast<AstText*>(argument)->name);
            continue;
        }
        AstPtr resolved(argument->Clone());
        if (resolved)
            resolved->parent = argument->parent;
        if (!resolved || resolved->ResolveTree(context) == 2)
            return context.ReportError(argument, "cannot get template type text (unsupported)");
        AstNode* typeNode = resolved->GetTypeNode();
        if (typeNode && typeNode->AppendTypeText(out))
            continue;
        AstNode* declaration = resolved->target;
        if (resolved->kind == AST_IDENT && resolved->HasFlags(NodeResolved) && declaration &&
            (declaration->kind == AST_STRUCT || declaration->kind == AST_CLASS) && declaration->ChildCount() > 0 &&
            declaration->Child(0)->kind == AST_IDENT) {
            const String qualified = static_cast<AstText*>(declaration->Child(0))->QualifiedNameText();
            if (TemplateTypeText(context, qualified, out, resolved.get(), dependent))
                continue;
            return false;
        }
        return context.ReportError(argument, "cannot get template type text (unsupported)");
    }
    out.Append(">");
    return true;
}
