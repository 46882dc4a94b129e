// The rules over whole types: construction and destruction needs, matching,
// containment, arithmetic promotion, and function-type records.
#include "script/compiler/DataType.h"

#include "core/text/StringBuilder.h"
#include "script/compiler/AstNode.h"
#include "script/compiler/CompilerBits.h"

namespace {

// Looks only at the type's own members; the callers walk the base chain themselves. The test may
// recurse into a member's type.
bool AnyMember(const DataType& type, bool (*test)(const QualType&))
{
    for (const DataType::Member& member : type.members)
        if (test(member.type))
            return true;
    return false;
}

// A void type counts as no type here, so a void base ends the walks below just as an empty one
// does.
bool HasType(const QualType& q)
{
    return q.type && q.type->kind != DataType::KindVoid;
}

}  // namespace

// Walks from the type to its array element or base in a loop and recurses only for members. The
// first part that needs construction decides; running out of bases means false.
bool DataType::NeedsConstruction(const QualType& type)
{
    for (QualType q = type;;) {
        // Tested before the reference check, so a reference that carries this flag still answers
        // true.
        if (q.qualifiers & QualNeedsConstruction)
            return true;
        if (q.qualifiers & QualReference)
            return false;
        if (!q.type)
            return false;
        const int32_t k = q.type->kind;
        // Relies on the order of the kind enum: a kind placed below KindString answers false here.
        // A dynamic array does too, whatever its element needs.
        if (k < KindString || k == KindDynamicArray)
            return false;
        if (k == KindStaticArray || k == KindArrayRef) {
            // The element replaces q together with its qualifiers, so its own flags are judged on
            // the next round.
            q = q.type->element;
            continue;
        }
        if (AnyMember(*q.type, &NeedsConstruction))
            return true;
        if (!HasType(q.type->base))
            return false;
        q = q.type->base;
    }
}

// The same walk as NeedsConstruction, but with another order of tests: a borrowed value answers
// false before anything else is looked at, even if it also carries QualNeedsDestruction.
bool DataType::NeedsDestruction(const QualType& type)
{
    for (QualType q = type;;) {
        if (q.qualifiers & QualBorrowed)
            return false;
        if (q.qualifiers & QualNeedsDestruction)
            return true;
        if (!q.type)
            return false;
        const int32_t k = q.type->kind;
        // Comes before the reference test below, so a reference to a string answers true. A caller
        // that must spare references has to rule them out itself, as NeedsDestroying does in
        // FrameScopes.cpp.
        if (k == KindString || k == KindWeakPtr || k == KindStrongPtr || k == KindClass)
            return true;
        if ((q.qualifiers & QualReference) || k < KindString || k == KindDelegate || k == KindArrayRef)
            return false;
        // Unlike in NeedsConstruction, a dynamic array is judged by its element too.
        if (k == KindStaticArray || k == KindDynamicArray) {
            q = q.type->element;
            continue;
        }
        if (AnyMember(*q.type, &NeedsDestruction))
            return true;
        if (!HasType(q.type->base))
            return false;
        q = q.type->base;
    }
}

// Asks whether other can stand where d is wanted; the two sides are not interchangeable. Each
// round strips one array or pointer level from both types until the records are the same or a rule
// decides. widen loosens only the outer array levels and is switched off once both sides have been
// stepped into.
bool DataType::Matches(const DataType* d, const DataType* other, bool widen)
{
    while (d != other) {
        if (!d || !other)
            return false;
        if (d->kind == KindStaticArray) {
            if (other->kind != KindStaticArray)
                return false;
            // With widen the offered array may be longer: a wanted count of 3 accepts 5 but not 2.
            // Without it the counts must be equal.
            if (widen ? other->elementCount < d->elementCount : other->elementCount != d->elementCount)
                return false;
            d = d->element.type;
            other = other->element.type;
            widen = false;
        } else if (d->kind == KindDynamicArray || d->kind == KindArrayRef) {
            if (other->kind != KindArrayRef)
                return false;
            d = d->element.type;
            other = other->element.type;
            widen = false;
        } else if (widen && other->kind == KindStaticArray) {
            // d is no array here, so a static array is matched through its element. widen stays
            // set, so an array of arrays is peeled level by level.
            other = other->element.type;
        } else if (d->kind == KindStruct || d->kind == KindClass) {
            // Follows the bases of other, so a derived type matches its base but not the reverse.
            // If C derives from B and B from A, d = A and other = C visits C, B, A and succeeds; d
            // = C and other = A visits only A and fails.
            for (const DataType* t = other; t && t->kind == d->kind; t = t->base.type)
                if (t == d)
                    return true;
            return false;
        } else if (d->kind != other->kind) {
            return false;
        } else if (DataType::IsPointerKind(d->kind)) {
            // The pointer kinds are equal by now, so a strong pointer never matches a weak one.
            // The types pointed to go through the same rules, which lets a pointer to a derived
            // class match one to its base.
            d = d->element.type;
            other = other->element.type;
            widen = false;
        } else {
            // For the remaining kinds an equal kind is enough, though the records differ. An enum
            // item's own int record matches plain int this way.
            return true;
        }
    }
    // Reached when both sides are the same record, or both null.
    return true;
}

// Depth first over what a value of start holds in place. Storage behind a
// pointer or delegate does not count. Each aggregate record is expanded once,
// so a recursive type that does not hold the wanted one ends the search.
bool DataType::Contains(const QualType& start, const DataType* wanted)
{
    StackArray<QualType, 4> stack;
    StackArray<const DataType*, 8> expanded;
    stack.Add(start);
    while (!stack.IsEmpty()) {
        const QualType q = stack.Last();
        stack.Resize(stack.count - 1);
        const DataType* t = q.type;
        // These kinds are dropped before the comparison with wanted, so a search for one of them
        // answers false even when start is that very type.
        if (!t || t->kind <= KindFunctionPtr || t->kind == KindDelegate || DataType::IsPointerKind(t->kind))
            continue;
        if (t == wanted)
            return true;
        // Stops the endless loop a type that leads back to itself would cause.
        if (expanded.IndexOf(t) >= 0)
            continue;
        expanded.Add(t);
        if (HasType(t->element))
            stack.Add(t->element);
        if (HasType(t->base))
            stack.Add(t->base);
        for (const Member& member : t->members)
            if (HasType(member.type))
                stack.Add(member.type);
    }
    return false;
}

// Gives the common kind of two operands, the same for either order, or KindVoid when there is
// none.
int32_t DataType::PromoteKinds(int32_t a, int32_t b)
{
    // Small kinds become int before the equality test, so two bools promote to int and not to
    // bool.
    if (a >= KindBool && a <= KindEnum)
        a = KindInt;
    if (b >= KindBool && b <= KindEnum)
        b = KindInt;
    if (a == b)
        return a;
    // Null adopts the other side's kind, whatever it is.
    if (a == KindNull)
        return b;
    if (b == KindNull)
        return a;
    const int32_t larger = a > b ? a : b;
    const int32_t smaller = a > b ? b : a;
    // Relies on the numeric kinds being numbered in promotion order: int with double gives double
    // because double is the larger number.
    if (smaller >= KindByte && larger <= KindDouble)
        return larger;
    if (larger == KindString)
        return KindString;
    // Only a strong pointer absorbs the other pointer kinds; raw with weak falls through to
    // KindVoid.
    if (larger == KindStrongPtr && (smaller == KindWeakPtr || smaller == KindRawPtr))
        return KindStrongPtr;
    return KindVoid;
}

// Builds a new record on each call and hands it to the caller unregistered. Its name is spelled
// from the types: a delegate returning int that takes a float and an ellipsis reads "int
// delegate(float, ...)", and without an owner a plain function type reads "int(float)".
DataType* DataType::MakeFunctionType(AstNode* owner, ScriptCompiler& compiler, AstNode* returnType,
                                     AstNode* parameterList, bool isDelegate)
{
    DataType* type = new DataType;
    if (!type)
        return nullptr;
    type->destructorNode = owner;
    type->alignment = 4;
    type->kind = isDelegate ? KindDelegate : KindFunctionPtr;
    // A function pointer bound to a method also takes 8 bytes on the frame, but there FrameBytesOf
    // doubles the size; the record keeps 4.
    type->size = isDelegate ? 8 : 4;
    returnType->GetResultType(type->element, compiler);

    StringBuilder text;
    text.AppendString(type->element.Text());
    text.Append(isDelegate ? " delegate(" : owner ? " function(" : "(");
    const int32_t count = parameterList ? parameterList->ChildCount() : 0;
    type->parameters.Resize(count);
    for (int32_t i = 0; i < count; ++i) {
        AstNode* parameter = parameterList->Child(i);
        // A null child keeps its empty entry, so parameter indices stay in step with the list.
        if (parameter)
            parameter->GetResultType(type->parameters[i], compiler);
        if (i > 0)
            text.Append(", ");
        if (parameter && parameter->kind == AST_ARG_ELLIPSIS)
            text.Append("...");
        else
            text.AppendString(type->parameters[i].Text());
    }
    text.Append(")");
    type->name = String(text.GetView());
    return type;
}
