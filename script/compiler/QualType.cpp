// QualType: queries, text, assignability and equality.
#include "script/compiler/DataType.h"

#include "script/compiler/CompilerBits.h"

namespace {

// Both ends count, and the test rests on the order of the DataType kinds: a kind inserted inside a
// range used below joins it. A null type counts as void.
bool KindIn(const QualType& q, int32_t first, int32_t last)
{
    const int32_t k = q.Kind();
    return k >= first && k <= last;
}

bool IsArrayKind(int32_t k)
{
    return k == DataType::KindStaticArray || k == DataType::KindDynamicArray || k == DataType::KindArrayRef;
}

// Differences in other qualifiers, such as QualNoInit, do not make two types unequal.
constexpr uint64_t kEqualityBits = QualConst | QualReference;

// Goes through Equals, so const and reference count as well: a parameter "int&" does not match
// "int".
bool SignaturesEqual(const DataType& a, const DataType& b)
{
    if (!a.element.Equals(b.element) || a.parameters.count != b.parameters.count)
        return false;
    for (int32_t i = 0; i < a.parameters.count; ++i)
        if (!a.parameters[i].Equals(b.parameters[i]))
            return false;
    return true;
}

}  // namespace

QualType::QualType() : type(DataType::None()) {}

QualType QualType::MakeConst(DataType* t)
{
    return QualType(t, QualConst);
}

int32_t QualType::Kind() const { return type ? type->kind : DataType::KindVoid; }
// A reference takes 4 bytes whatever it refers to. Otherwise type is read without the null check
// that Kind() has, so it must be set.
int32_t QualType::Alignment() const { return IsReference() ? 4 : type->alignment; }
int32_t QualType::Size() const { return IsReference() ? 4 : type->size; }
bool QualType::IsPointer() const { return DataType::IsPointerKind(Kind()); }
bool QualType::IsArray() const { return IsArrayKind(Kind()); }
bool QualType::IsArithmetic() const { return KindIn(*this, DataType::KindBool, DataType::KindDouble); }
bool QualType::IsLong() const { return KindIn(*this, DataType::KindLong, DataType::KindULong); }
bool QualType::IsStruct() const { return Kind() == DataType::KindStruct; }

bool QualType::IsSequence() const
{
    const int32_t k = Kind();
    return k == DataType::KindString || k == DataType::KindDynamicArray || k == DataType::KindArrayRef;
}

bool QualType::IsSimpleValue() const
{
    return KindIn(*this, DataType::KindBool, DataType::KindNameType) || Kind() == DataType::KindString;
}

bool QualType::IsSimpleValueOrStruct() const
{
    return IsSimpleValue() || Kind() == DataType::KindStruct;
}

bool QualType::IsMethodPointer() const
{
    return Kind() == DataType::KindFunctionPtr && (qualifiers & QualMethod);
}

// A base or an empty member list rules a struct out. Each member must agree with the first in type
// and in the const and reference bits: three float members pass, a float beside a const float
// fails.
bool QualType::IsUniformStruct() const
{
    if (Kind() != DataType::KindStruct || type->base.Kind() != DataType::KindVoid || type->members.IsEmpty())
        return false;
    const DataType::Member& first = type->members[0];
    for (const DataType::Member& member : type->members)
        if ((member.type.qualifiers & kEqualityBits) != (first.type.qualifiers & kEqualityBits) ||
            !DataType::Matches(first.type.type, member.type.type, false))
            return false;
    return true;
}

// Goes down the element types while they are arrays. A const element on an outer level does not
// end the search: a ref to const refs to plain int still gives true at the inner ref.
bool QualType::HasMutableArrayRef() const
{
    for (const QualType* q = this; q->type && IsArrayKind(q->Kind()); q = &q->type->element)
        if (q->Kind() == DataType::KindArrayRef && !q->type->element.IsConst())
            return true;
    return false;
}

bool QualType::RequiresZeroFill() const
{
    if (IsReference() || IsPointer())
        return true;
    if (KindIn(*this, DataType::KindInt, DataType::KindDouble))
        return false;
    // QualNoInit waives the fill only while neither construction nor destruction is needed.
    return !((qualifiers & QualNoInit) && !(qualifiers & (QualNeedsConstruction | QualNeedsDestruction)));
}

String QualType::Text() const
{
    String text = type ? type->TypeText() : String(DataType::KindName(DataType::KindVoid));
    if (IsConst())
        text = (qualifiers & QualMethod) ? text + " const" : "const " + text;
    if (IsReference())
        text += "&";
    return text;
}

// This type is the target. Kinds without a rule of their own fall through to true, so true means
// only that nothing here refused the source.
bool QualType::AcceptsFrom(const QualType& source, bool loose, bool exactAggregate) const
{
    const DataType* t = type;
    const DataType* s = source.type;
    const int32_t tk = Kind();
    const int32_t sk = source.Kind();
    switch (tk) {
    case DataType::KindEnum:
        return s == t || (sk == DataType::KindInt && s->base.type == t);
    case DataType::KindStruct:
    case DataType::KindClass:
        if (s == t)
            return true;
        // With exactAggregate a derived struct passes only if its size is unchanged: 12 bytes into
        // an 8-byte base is refused. Classes skip the size test.
        if (sk != tk || (tk == DataType::KindStruct && exactAggregate && s->size != t->size))
            return false;
        return t->IsBaseOf(s);
    case DataType::KindDynamicArray:
        return (sk == DataType::KindDynamicArray || sk == DataType::KindArrayRef) &&
               DataType::Matches(t->element.type, s->element.type, false);
    case DataType::KindArrayRef:
        // Refuses only the loss of const: const elements must not become writable through the ref.
        return !(IsArrayKind(sk) && s->element.IsConst() && !t->element.IsConst());
    default:
        break;
    }
    if (!loose && DataType::IsPointerKind(tk)) {
        if (sk == DataType::KindNull)
            return true;
        return DataType::IsPointerKind(sk) && t->element.type->IsBaseOf(s->element.type);
    }
    if (tk == DataType::KindFunctionPtr || tk == DataType::KindDelegate) {
        if (sk == DataType::KindNull)
            return true;
        const bool sourceMethod = (source.qualifiers & QualMethod) != 0;
        // A function pointer refuses method pointers on either side; a delegate takes another
        // delegate or a method pointer. The signatures must then be equal too.
        const bool accepted = tk == DataType::KindFunctionPtr
                                  ? sk == DataType::KindFunctionPtr && !sourceMethod && !(qualifiers & QualMethod)
                                  : sk == DataType::KindDelegate || (sk == DataType::KindFunctionPtr && sourceMethod);
        return accepted && SignaturesEqual(*t, *s);
    }
    return true;
}

bool QualType::Equals(const QualType& other) const
{
    return (qualifiers & kEqualityBits) == (other.qualifiers & kEqualityBits) &&
           DataType::Matches(type, other.type, false);
}

// Differs from Equals only in the last argument to Matches; the const and reference bits must
// agree here too.
bool QualType::Compatible(const QualType& other) const
{
    return (qualifiers & kEqualityBits) == (other.qualifiers & kEqualityBits) &&
           DataType::Matches(type, other.type, true);
}
