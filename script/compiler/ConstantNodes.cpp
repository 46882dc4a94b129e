// Literal constants: their types, the code that pushes them, their truth,
// and the conversion of a constant into a constant of another kind.
//
// A numeric conversion is C's, except where C++ leaves a floating value's
// conversion undefined (NaN, out of range): there the constant gets what the
// VM's conversion instruction gives at run time, so folding never changes
// what a program computes.
#include <array>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <limits>
#include <utility>

#include "core/text/Utf.h"
#include "script/compiler/AstExpressions.h"
#include "script/compiler/AstText.h"
#include "script/compiler/AstTypes.h"
#include "script/compiler/CodeWords.h"
#include "script/compiler/ScriptCompiler.h"
#include "script/vm/VmBuiltinIds.h"
#include "script/vm/VmConvert.h"

namespace {

// Has the value of WarningPrecisionLoss in CompileReporter.h and must stay equal to it.
constexpr int32_t kConstantPrecisionWarning = 2;

// A constant's value in one of three readings. Integer holds a signed value
// (every kind up to long); Unsigned a ulong's bits; Real a float or double.
struct ConstantNumber {
    enum Form : uint8_t { Integer, Unsigned, Real };
    // form decides which one of the three value fields counts; the makers below leave the others
    // at zero.
    Form form = Integer;
    int64_t whole = 0;
    uint64_t bits = 0;
    double real = 0.0;
};

ConstantNumber WholeNumber(int64_t value) { return ConstantNumber{ConstantNumber::Integer, value, 0, 0.0}; }
ConstantNumber RealNumber(double value) { return ConstantNumber{ConstantNumber::Real, 0, 0, value}; }

// A range test: it depends on the kinds from bool to double standing together in DataType.
bool IsNumericKind(int32_t kind) { return kind >= DataType::KindBool && kind <= DataType::KindDouble; }

// The value field read as a constant of that kind.
ConstantNumber ReadConstant(uint64_t value, int32_t kind)
{
    const uint32_t low = uint32_t(value);
    switch (kind) {
    // The widening differs by kind: low bits 0xffffffff read as 4294967295 for a uint, but as -1
    // in the default case. A uint fits a signed 64-bit value, so it needs no Unsigned form.
    case DataType::KindUInt:
        return WholeNumber(low);
    case DataType::KindLong:
        return WholeNumber(int64_t(value));
    case DataType::KindULong:
        return ConstantNumber{ConstantNumber::Unsigned, 0, value, 0.0};
    case DataType::KindFloat:
        return RealNumber(std::bit_cast<float>(low));
    case DataType::KindDouble:
        return RealNumber(std::bit_cast<double>(value));
    default:
        return WholeNumber(int32_t(low));
    }
}

double RealOf(const ConstantNumber& n)
{
    if (n.form == ConstantNumber::Real)
        return n.real;
    // Beyond 2^53 this rounds to the nearest double, so large long and ulong values may change.
    return n.form == ConstantNumber::Unsigned ? double(n.bits) : double(n.whole);
}

// double to float without C++'s undefined overflow: what the processor's
// rounding gives (from half an ulp past the largest float on, infinity).
float RoundToFloat(double value)
{
    constexpr double kLargest = double(std::numeric_limits<float>::max());
    // Halfway between the largest float and 2^128. A tie rounds to even, which here is upward, so
    // the halfway value itself already gives infinity.
    constexpr double kOverflow = 0x1.ffffffp127;
    // NaN must be caught first, since it fails both comparisons below and would reach the cast.
    if (std::isnan(value))
        return std::numeric_limits<float>::quiet_NaN();
    if (std::fabs(value) >= kOverflow)
        return value < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    // Still above the largest float but less than half a step away: the result is the largest
    // float, written out because the plain cast is undefined in this gap.
    if (std::fabs(value) > kLargest)
        return float(value < 0 ? -kLargest : kLargest);
    return float(value);
}

float FloatOf(const ConstantNumber& n)
{
    switch (n.form) {
    case ConstantNumber::Real:
        return RoundToFloat(n.real);
    // Integers go straight to float, not through RealOf, to be rounded once. 2^60 + 2^36 + 1
    // rounds up to 2^60 + 2^37 directly; by way of a double the final 1 is lost, the rest is a
    // tie, and the result would be 2^60.
    case ConstantNumber::Unsigned:
        return float(n.bits);
    default:
        return float(n.whole);
    }
}

// The 64-bit pattern of an integer reading, for narrowing.
uint64_t BitsOf(const ConstantNumber& n) { return n.form == ConstantNumber::Unsigned ? n.bits : uint64_t(n.whole); }

// Truncated toward zero as the VM's conversion of a float to a 32-bit
// integer does (NaN and overflow: -2147483648).
int32_t TruncatedInt(const ConstantNumber& n)
{
    // An integer reading keeps its low 32 bits: 0x100000005 becomes 5.
    return n.form == ConstantNumber::Real ? VmConvert::DoubleToInt(n.real) : int32_t(uint32_t(BitsOf(n)));
}

// The value as a constant of the kind (the bool and integer kinds keep their
// value in whole, ulong in bits, float and double in real).
ConstantNumber ConvertNumber(const ConstantNumber& n, int32_t kind)
{
    switch (kind) {
    case DataType::KindBool:
        // Tested before any truncation, so 0.25 is true, and so is NaN, which compares unequal to
        // zero.
        return WholeNumber(n.form == ConstantNumber::Real ? n.real != 0.0 : BitsOf(n) != 0);
    case DataType::KindByte:
        // The narrow kinds go through a 32-bit integer first and then keep its low bits: 300.7
        // becomes 300 and then byte 44.
        return WholeNumber(uint8_t(TruncatedInt(n)));
    case DataType::KindSByte:
        // The same low bits read with a sign: 200 becomes -56.
        return WholeNumber(int8_t(uint8_t(TruncatedInt(n))));
    case DataType::KindShort:
        return WholeNumber(int16_t(uint16_t(TruncatedInt(n))));
    case DataType::KindUShort:
    case DataType::KindChar:
        return WholeNumber(uint16_t(TruncatedInt(n)));
    case DataType::KindUInt:
        // An integer wraps, so -1 becomes 4294967295; a floating value follows the VM's rule
        // instead.
        return WholeNumber(n.form == ConstantNumber::Real ? VmConvert::DoubleToUInt(n.real) : uint32_t(BitsOf(n)));
    case DataType::KindLong:
        return WholeNumber(n.form == ConstantNumber::Real ? VmConvert::DoubleToLong(n.real) : int64_t(BitsOf(n)));
    case DataType::KindULong:
        return ConstantNumber{ConstantNumber::Unsigned, 0,
                              n.form == ConstantNumber::Real ? VmConvert::DoubleToULong(n.real) : BitsOf(n), 0.0};
    case DataType::KindFloat:
        return RealNumber(FloatOf(n));
    case DataType::KindDouble:
        return RealNumber(RealOf(n));
    default:
        // Also the branch for kinds without a numeric form. ConvertConstantValue does not get here
        // with those, because NewConstantOfKind has refused them or the string case has returned.
        return WholeNumber(TruncatedInt(n));           // enum, int
    }
}

bool SameNumber(const ConstantNumber& a, const ConstantNumber& b)
{
    if (a.form == ConstantNumber::Real || b.form == ConstantNumber::Real) {
        // Both values are compared as doubles. NaN on either side counts as equal, so converting a
        // NaN constant never draws the precision warning.
        const double x = RealOf(a);
        const double y = RealOf(b);
        return x == y || std::isnan(x) || std::isnan(y);
    }
    // Bare bit patterns are compared, under which -1 equals the largest ulong. Callers therefore
    // pass two readings of the same source kind.
    return BitsOf(a) == BitsOf(b);
}

// The value field of a constant of the kind.
uint64_t StoredValue(const ConstantNumber& n, int32_t kind)
{
    switch (kind) {
    case DataType::KindFloat:
        // The narrowing is exact, as ConvertNumber has already rounded the value to a float.
        return std::bit_cast<uint32_t>(float(n.real));
    case DataType::KindDouble:
        return std::bit_cast<uint64_t>(n.real);
    case DataType::KindLong:
    case DataType::KindULong:
        return BitsOf(n);
    default:
        // The upper half of the field stays zero even for negative values: -1 is stored as
        // 0xffffffff, and ReadConstant restores the sign from the low word.
        return uint32_t(BitsOf(n));
    }
}

String CharacterText(uint32_t code)
{
    // Character 0 becomes the empty string rather than a string holding a zero byte.
    if (code == 0)
        return String();
    // The caller masks the code to 16 bits, which takes at most three bytes in UTF-8; 0x20ac needs
    // all three.
    char utf8[8];
    const int32_t length = Utf8::Encode(int32_t(code), utf8, utf8 + sizeof(utf8));
    return String(utf8, length);
}

// The text of a constant converted to string, with C's formats.
String ConstantText(const AstNode* source, int32_t kind)
{
    const uint64_t value = source->value;
    switch (kind) {
    case DataType::KindBool:
    case DataType::KindByte:
    case DataType::KindSByte:
    case DataType::KindShort:
    case DataType::KindUShort:
    case DataType::KindEnum:
    case DataType::KindInt:
        // Bools and enum items are written as numbers: true gives "1", not a word.
        return String::FromFormat("%d", int32_t(uint32_t(value)));
    case DataType::KindChar:
        return CharacterText(uint32_t(value) & 0xffff);
    case DataType::KindUInt:
        return String::FromFormat("%u", uint32_t(value));
    case DataType::KindLong:
        return String::FromFormat("%" PRId64, int64_t(value));
    case DataType::KindULong:
        return String::FromFormat("%" PRIu64, value);
    case DataType::KindFloat:
        // %f writes six decimals, so 0.5 gives "0.500000" and 1e-7 gives "0.000000".
        return String::FromFormat("%f", double(std::bit_cast<float>(uint32_t(value))));
    case DataType::KindDouble:
        return String::FromFormat("%lf", std::bit_cast<double>(value));
    case DataType::KindNameType:
    case DataType::KindString:
        // The cast requires that a source of name or string kind is an AstText node, as the two
        // literal classes are.
        return static_cast<const AstText*>(source)->name;
    default:
        // Null ends up here, so null converted to string is the empty string.
        return String();
    }
}

// The node of a target kind's constant form, without value; null when the
// kind has none.
AstNode* NewConstantOfKind(int32_t kind, const QualType& sourceType, const SourceLocation& where)
{
    switch (kind) {
    case DataType::KindBool:
        return NewAstNode<AstConstBool>(AST_CONST_BOOL, where);
    case DataType::KindByte:
    case DataType::KindSByte:
    case DataType::KindShort:
    case DataType::KindUShort:
    case DataType::KindChar:
        // No constant node exists for these kinds. The value is narrowed, but with a null
        // constType the node reports int as its type: 300 converted to byte is an int constant 44.
        return NewAstNode<AstConstInt>(where, nullptr);
    case DataType::KindEnum:
    case DataType::KindInt: {
        // An enum item's type stays with its value.
        const int32_t baseKind = sourceType.type->base.Kind();
        // Only a type built on a numeric base is carried over; any other source gives a plain int
        // constant.
        return NewAstNode<AstConstInt>(where, IsNumericKind(baseKind) ? sourceType.type : nullptr);
    }
    case DataType::KindUInt:
        return NewAstNode<AstConstUInt>(AST_CONST_UINT, where);
    case DataType::KindLong:
        return NewAstNode<AstConstLong>(AST_CONST_LONG, where);
    case DataType::KindULong:
        return NewAstNode<AstConstULong>(AST_CONST_ULONG, where);
    case DataType::KindFloat:
        return NewAstNode<AstConstFloat>(AST_CONST_FLOAT, where);
    case DataType::KindDouble:
        return NewAstNode<AstConstDouble>(AST_CONST_DOUBLE, where);
    case DataType::KindString:
        return NewAstNode<AstStringLit>(AST_STRING_LIT, where);
    default:
        return nullptr;
    }
}

// replacement takes node's place under its parent; node is deleted then.
AstNode* TakePlaceOf(AstNode* node, AstNode* replacement)
{
    replacement->scope = node->scope;
    replacement->innerScope = node->innerScope;
    // The replacement enters a tree that may already be resolved, so it takes over both scopes and
    // is marked resolved itself.
    replacement->SetFlags(NodeResolved);
    // Without a parent, or when the parent does not accept the exchange, node stays alive and
    // remains with its owner. Callers must go on with the returned pointer, because node may be
    // gone.
    if (node->parent && node->parent->ReplaceChild(node, replacement))
        delete node;
    return replacement;
}

// Makes one node per keyword kind, shared by all who ask. The initialiser of a local static runs
// once even when several threads arrive together, so the flag is set before anyone sees the node.
// The node has static storage and must never be deleted.
template <uint16_t Kind>
AstNode* MakeSharedTypeNode()
{
    static AstKeywordType<Kind>* const node = [] {
        static AstKeywordType<Kind> storage;
        storage.SetFlags(NodeResolved);
        return &storage;
    }();
    return node;
}

using SharedTypeNodeMaker = AstNode* (*)();

// Builds the table whose entry i makes the node of kind AST_TYPE_VOID + i.
template <uint16_t... Kinds>
constexpr auto SharedTypeNodeMakers(std::integer_sequence<uint16_t, Kinds...>)
{
    return std::array<SharedTypeNodeMaker, sizeof...(Kinds)>{&MakeSharedTypeNode<uint16_t(AST_TYPE_VOID + Kinds)>...};
}

// The length assumes that the keyword kinds run without a gap from AST_TYPE_VOID to
// AST_TYPE_STRING.
constexpr auto kSharedTypeNodeMakers =
    SharedTypeNodeMakers(std::make_integer_sequence<uint16_t, AST_TYPE_STRING - AST_TYPE_VOID + 1>());

AstNode* TypeNodeOfDataKind(int32_t dataKind)
{
    switch (dataKind) {
    case DataType::KindNameType:
        return SharedTypeNode(AST_TYPE_NAME);
    case DataType::KindString:
        return SharedTypeNode(AST_TYPE_STRING);
    default:
        // The keyword kinds follow the data kinds in order but leave out enum, so each kind after
        // it moves down by one: the kind just before enum and the kind just after it get
        // neighbouring keywords. The sum also needs KindVoid to be 0.
        return dataKind >= DataType::KindVoid && dataKind <= DataType::KindDouble && dataKind != DataType::KindEnum
                   ? SharedTypeNode(uint16_t(AST_TYPE_VOID + dataKind - (dataKind > DataType::KindEnum ? 1 : 0)))
                   : nullptr;
    }
}

int32_t DataKindOfConstant(uint16_t kind)
{
    switch (kind) {
    case AST_CONST_BOOL:
        return DataType::KindBool;
    case AST_CONST_CHAR:
        return DataType::KindChar;
    case AST_CONST_INT:
        return DataType::KindInt;
    case AST_CONST_UINT:
        return DataType::KindUInt;
    case AST_CONST_LONG:
        return DataType::KindLong;
    case AST_CONST_ULONG:
        return DataType::KindULong;
    case AST_CONST_FLOAT:
        return DataType::KindFloat;
    case AST_CONST_DOUBLE:
        return DataType::KindDouble;
    case AST_CONST_NULL:
        return DataType::KindNull;
    default:
        return DataType::KindVoid;                     // AST_ARG_ELLIPSIS: no value
    }
}

bool IsPointerLikeKind(int32_t kind)
{
    // String lies inside this range of kinds and has to be taken out: a null converted to string
    // becomes a literal, while a null for a pointer stays as it is.
    return kind >= DataType::KindRawPtr && kind <= DataType::KindStrongPtr && kind != DataType::KindString;
}

}  // namespace

AstNode* SharedTypeNode(uint16_t keywordKind)
{
    // The test must precede the lookup, since another kind would index outside the table.
    if (!IsTypeKeywordKind(keywordKind))
        return nullptr;
    return kSharedTypeNodeMakers[keywordKind - AST_TYPE_VOID]();
}

AstNode* ConvertConstantValue(AstNode* source, const QualType& sourceType, int32_t targetKind,
                              ScriptCompiler& compiler)
{
    // The result is a new node outside the tree and source is left untouched;
    // AstConstant::ConvertConstant does the exchange. Null means that the target kind has no
    // constant form, and no error has been reported yet.
    AstNode* converted = NewConstantOfKind(targetKind, sourceType, source->position);
    if (!converted)
        return nullptr;
    const int32_t sourceKind = sourceType.Kind();
    if (targetKind == DataType::KindString) {
        static_cast<AstText*>(converted)->name = ConstantText(source, sourceKind);
        return converted;
    }
    if (!IsNumericKind(sourceKind))
        return converted;                               // null: 0
    const ConstantNumber from = ReadConstant(source->value, sourceKind);
    const ConstantNumber to = ConvertNumber(from, targetKind);
    converted->value = StoredValue(to, targetKind);
    const int32_t backKind = sourceKind == DataType::KindEnum ? DataType::KindInt : sourceKind;
    // Converts the result back and compares it with the original. 300 to byte gives 44 and warns;
    // 2.5 to int gives 2 and warns; -1 to uint comes back as -1 and does not. Bool is left out
    // because 5 becomes 1 and could never return. The warning does not stop the conversion.
    if (targetKind != DataType::KindBool && !SameNumber(ConvertNumber(to, backKind), from))
        compiler.ReportWarning(source, kConstantPrecisionWarning, "conversion loses precision");
    return converted;
}

// Numeric constants and null.

QualType& AstConstant::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    // A constant made from an enum item answers with the item's type; the node kind alone would
    // say int.
    if (kind == AST_CONST_INT && static_cast<AstConstInt*>(this)->constType) {
        out = QualType(static_cast<AstConstInt*>(this)->constType, QualConst);
        return out;
    }
    const int32_t dataKind = DataKindOfConstant(kind);
    // Null is marked borrowed as well, so no reference is counted for it.
    out = QualType(compiler.BuiltinType(dataKind), QualConst | (dataKind == DataType::KindNull ? uint64_t(QualBorrowed) : 0));
    return out;
}

AstNode* AstConstant::GetTypeNode()
{
    const int32_t dataKind = DataKindOfConstant(kind);
    return dataKind == DataType::KindNull ? nullptr : TypeNodeOfDataKind(dataKind);
}

bool AstConstant::GenerateCode(ScriptCompiler& compiler)
{
    switch (kind) {
    case AST_CONST_BOOL:
    case AST_CONST_CHAR:
    case AST_CONST_INT:
    case AST_CONST_UINT:
        // These kinds share one push of 32 bits: a uint 0xffffffff is pushed as -1, which is the
        // same word.
        compiler.EmitPushInt(int32_t(uint32_t(value)));
        break;
    case AST_CONST_LONG:
        compiler.EmitPushLong(int64_t(value));
        break;
    case AST_CONST_ULONG:
        compiler.EmitPushULong(value);
        break;
    case AST_CONST_FLOAT:
        compiler.EmitPushFloat(std::bit_cast<float>(uint32_t(value)));
        break;
    case AST_CONST_DOUBLE:
        compiler.EmitPushDouble(std::bit_cast<double>(value));
        break;
    case AST_CONST_NULL:
        compiler.Emit(VmWord(VmOp::pushz_raw, 1));
        break;
    default:
        // Returns before AllocLocal, so LocalCount does not change and callers that compare it see
        // that no value was produced.
        return true;                                    // the ellipsis marker pushes nothing
    }
    QualType type;
    // Records the pushed value, so that localTypes matches the stack for the code that uses it
    // next.
    compiler.AllocLocal(GetResultType(type, compiler));
    return true;
}

// Answers 1 for true, 0 for false and -1 where the truth is not decided here.
int32_t AstConstant::ConstantTruth(ScriptCompiler& compiler)
{
    QualType type;
    switch (GetResultType(type, compiler).Kind()) {
    case DataType::KindBool:
    case DataType::KindByte:
    case DataType::KindSByte:
    case DataType::KindShort:
    case DataType::KindUShort:
    case DataType::KindInt:
    case DataType::KindUInt:
        return uint32_t(value) != 0 ? 1 : 0;
    case DataType::KindLong:
    case DataType::KindULong:
        return value != 0 ? 1 : 0;
    case DataType::KindFloat:
        // Compared as a number, not as bits: -0.0 has its sign bit set and is still false, while
        // NaN is true.
        return std::bit_cast<float>(uint32_t(value)) != 0.0f ? 1 : 0;
    case DataType::KindDouble:
        return std::bit_cast<double>(value) != 0.0 ? 1 : 0;
    default:
        return -1;                                      // char, enum, null
    }
}

AstNode* AstConstant::ConvertConstant(int32_t dataKind, ScriptCompiler& compiler)
{
    QualType type;
    GetResultType(type, compiler);
    // An enum item counts as int, so asking for int returns the same node with its enum type kept.
    const int32_t own = type.Kind() == DataType::KindEnum ? DataType::KindInt : type.Kind();
    if (dataKind == own || !IsLiteralKind(kind) || kind == AST_ARG_ELLIPSIS)
        return this;
    // The zero that null pushes serves every pointer kind, so no new node is needed.
    if (kind == AST_CONST_NULL && IsPointerLikeKind(dataKind))
        return this;
    AstNode* converted = ConvertConstantValue(this, type, dataKind, compiler);
    if (!converted) {
        // On failure this node stays in the tree, and the null result tells the caller that the
        // error has been reported.
        compiler.ReportError(this, "cannot convert constant from %s to %s", type.Text().CStr(),
                             DataType::KindName(dataKind));
        return nullptr;
    }
    // This object may be deleted inside the call, so no member may be used after it.
    return TakePlaceOf(this, converted);
}

// String and name literals.

AstNameLit::AstNameLit(const String& text, const SourceLocation& where) : AstText(AST_NAME_LIT, where, text)
{
    // value holds the name's index, from which GenerateCode rebuilds the name. Nothing is left to
    // look up, so the node starts out resolved.
    value = Name::FromString(text).Index();
    SetFlags(NodeResolved);
}

bool AstStringLit::GenerateCode(ScriptCompiler& compiler)
{
    // The text goes into the string table and only its index is pushed; the builtin then replaces
    // the index with the string.
    compiler.EmitPushInt(compiler.tables.AddString(name));
    compiler.EmitBuiltin(BuiltinLPushStrConst);
    QualType type;
    compiler.AllocLocal(GetResultType(type, compiler));
    return true;
}

bool AstStringLit::IsLValue(ScriptCompiler&) { return true; }

bool AstStringLit::GenerateStore(ScriptCompiler& compiler, uint32_t allowConst, uint32_t throughPointer)
{
    // A literal can supply an address only to a caller that accepts a constant; other requests go
    // to the base class.
    if (!allowConst)
        return AstText::GenerateStore(compiler, allowConst, throughPointer);
    compiler.EmitPushInt(compiler.tables.AddString(name));
    compiler.EmitBuiltin(BuiltinAPushStrConst);
    QualType type;
    GetResultType(type, compiler);
    // The pushed word is the address of the constant, not a string value, and the reference
    // qualifier tells later code so.
    type.qualifiers |= QualReference;
    compiler.AllocLocal(type);
    return true;
}

int32_t AstStringLit::ConstantTruth(ScriptCompiler&) { return name.IsEmpty() ? 0 : 1; }

AstNode* AstStringLit::ConvertConstant(int32_t dataKind, ScriptCompiler&)
{
    // A request for any other kind returns the literal unchanged and reports nothing, unlike
    // AstConstant, so callers must check the type they get.
    if (dataKind != DataType::KindNameType)
        return this;
    AstNode* literal = NewAstNode<AstNameLit>(name, position);
    return literal ? TakePlaceOf(this, literal) : nullptr;
}

QualType& AstStringLit::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    out = QualType(compiler.BuiltinType(DataType::KindString), QualConst);
    return out;
}

AstNode* AstStringLit::GetTypeNode() { return SharedTypeNode(AST_TYPE_STRING); }

bool AstNameLit::GenerateCode(ScriptCompiler& compiler)
{
    compiler.EmitPushName(Name::FromIndex(uint32_t(value)));
    QualType type;
    compiler.AllocLocal(GetResultType(type, compiler));
    return true;
}

// Truth depends on the text, not on the index in value.
int32_t AstNameLit::ConstantTruth(ScriptCompiler&) { return name.IsEmpty() ? 0 : 1; }

AstNode* AstNameLit::ConvertConstant(int32_t dataKind, ScriptCompiler&)
{
    if (dataKind != DataType::KindString)
        return this;
    // The new literal takes the text kept in name, so a string turned into a name and back keeps
    // its characters.
    AstNode* literal = NewAstNode<AstStringLit>(AST_STRING_LIT, position, name);
    return literal ? TakePlaceOf(this, literal) : nullptr;
}

QualType& AstNameLit::GetResultType(QualType& out, ScriptCompiler& compiler)
{
    out = QualType(compiler.BuiltinType(DataType::KindNameType), QualConst);
    return out;
}

AstNode* AstNameLit::GetTypeNode() { return SharedTypeNode(AST_TYPE_NAME); }
