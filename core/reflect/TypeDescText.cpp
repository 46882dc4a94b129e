// Text form of reflected values: ToString for display and editing, ParseText
// for property values typed by a user or read from configuration text.
#include "core/lex/Lexer.h"
#include "core/reflect/PropertyDesc.h"
#include "core/text/StringBuilder.h"
#include "core/reflect/StructDesc.h"
#include "core/lex/Token.h"
#include "core/reflect/TypeDesc.h"

namespace {

// Appends one value to out and calls itself for struct members and array elements, so nested
// values end up in the same builder. A struct holding the Int 3 and a true Bool gives "{3, true}".
void AppendValue(StringBuilder& out, const TypeDesc* type, const void* value, bool expandArrays)
{
    switch (type->kind) {
    // The Bool is read as a byte, so a nonzero value of whatever size prints as "true".
    case TypeKind::kBool: out.Append(*static_cast<const uint8_t*>(value) ? "true" : "false"); break;
    case TypeKind::kByte: out.AppendFormat("%d", *static_cast<const uint8_t*>(value)); break;
    case TypeKind::kSByte: out.AppendFormat("%d", *static_cast<const int8_t*>(value)); break;
    case TypeKind::kUShort: out.AppendFormat("%d", *static_cast<const uint16_t*>(value)); break;
    case TypeKind::kShort: out.AppendFormat("%d", *static_cast<const int16_t*>(value)); break;
    case TypeKind::kInt: out.AppendFormat("%d", *static_cast<const int32_t*>(value)); break;
    case TypeKind::kUInt: out.AppendFormat("%u", *static_cast<const uint32_t*>(value)); break;
    case TypeKind::kULong: out.AppendFormat("%llu", (unsigned long long)*static_cast<const uint64_t*>(value)); break;
    case TypeKind::kLong: out.AppendFormat("%lld", (long long)*static_cast<const int64_t*>(value)); break;
    // %g keeps six significant digits, so the text can be shorter than the stored value: 1234567
    // prints as 1.23457e+06.
    case TypeKind::kFloat: out.AppendFormat("%g", double(*static_cast<const float*>(value))); break;
    case TypeKind::kDouble: out.AppendFormat("%lg", *static_cast<const double*>(value)); break;
    case TypeKind::kName: out.AppendString(static_cast<const Name*>(value)->ToString()); break;
    case TypeKind::kString: out.AppendString(*static_cast<const String*>(value)); break;
    case TypeKind::kEnum: {
        // The stored number is turned back into its item name; a number without an item still
        // gives text instead of failing, unlike in TypeDesc::Write.
        const EnumItem* item = type->FindEnumItem(type->ReadEnumValue(value));
        if (item)
            out.AppendString(item->name.ToString());
        else
            out.Append("<invalid>");
        break;
    }
    case TypeKind::kStruct: {
        out.Append("{");
        if (type->structDesc) {
            bool first = true;
            // Members appear by position, without their names. Those flagged kNotSaved are printed
            // too, although WriteMember leaves them out.
            for (const PropertyDesc* property : type->structDesc->properties) {
                if (!first)
                    out.Append(", ");
                first = false;
                AppendValue(out, property->type, static_cast<const uint8_t*>(value) + property->offset, expandArrays);
            }
        }
        out.Append("}");
        break;
    }
    case TypeKind::kPointer: {
        // Just the address is printed; the target itself is not read.
        const void* pointer = *static_cast<void* const*>(value);
        if (pointer)
            out.AppendFormat("%p", pointer);
        else
            out.Append("null");
        break;
    }
    case TypeKind::kFixedArray:
    case TypeKind::kDynamicArray: {
        // The flag is handed down through structs, so an array inside one is shortened as well: an
        // Int 3 followed by an array prints as "{3, ...}".
        if (!expandArrays) {
            out.Append("...");
            break;
        }
        out.Append("[");
        int32_t n = type->ElementCount(value);
        const uint8_t* elements = type->ElementStorage(value);
        // Without an element type the loop ends before its first pass and the text is "[]".
        // Elements lie element->size bytes apart.
        for (int32_t i = 0; type->element && i < n; ++i) {
            if (i > 0)
                out.Append(", ");
            AppendValue(out, type->element, elements + i * type->element->size, expandArrays);
        }
        out.Append("]");
        break;
    }
    default:
        break;
    }
}

// Keyword numbers of the definition-file mode.
constexpr int32_t kKeywordYes = 157;               // also "true"
// Both numbers are compared with what Lexer::Next returns, so they have to stay equal to the
// lexer's own keyword numbers.
constexpr int32_t kKeywordNo = 158;                // also "false"

// An optional '-' before the next token; the token after it is left in next.
bool ReadSign(Lexer& lexer, Token& next)
{
    // Without a minus, the token just read stays in next, so callers look at next in both cases:
    // "-5" returns true and "5" returns false, each leaving the 5 there.
    if (lexer.Next(next) != TokenMinus)
        return false;
    // The result is not checked here. One sign at most is taken, so for "- - 5" the caller finds
    // the second minus in next and refuses it.
    lexer.Next(next);
    return true;
}

// Keeps the low size bytes of value. Because signed numbers are two's complement, this one routine
// also serves the signed kinds.
void StoreUnsigned(void* out, uint64_t value, int32_t size)
{
    switch (size) {
    case 1: *static_cast<uint8_t*>(out) = uint8_t(value); break;
    case 2: *static_cast<uint16_t*>(out) = uint16_t(value); break;
    case 4: *static_cast<uint32_t*>(out) = uint32_t(value); break;
    default: *static_cast<uint64_t*>(out) = value; break;
    }
}

}  // namespace

String TypeDesc::ToString(const void* value, bool expandArrays) const
{
    StringBuilder out;
    AppendValue(out, this, value, expandArrays);
    return String(out.GetView());
}

// Reads one value from the lexer and stores it by kind. Nothing is written to out until the input
// has been accepted, so a false result leaves the old value in place; tokens already read are not
// put back.
bool TypeDesc::ParseText(void* out, Lexer& lexer) const
{
    Token token;
    switch (kind) {
    case TypeKind::kBool: {
        int32_t keyword = lexer.Next(token);
        if (keyword != kKeywordYes && keyword != kKeywordNo)
            return false;
        *static_cast<uint8_t*>(out) = keyword == kKeywordYes ? 1 : 0;
        return true;
    }
    case TypeKind::kByte:
    case TypeKind::kUShort:
    case TypeKind::kUInt:
    case TypeKind::kULong:
        // No sign is looked for, so "-1" fails for the unsigned kinds: its first token is the
        // minus.
        if (lexer.Next(token) != TokenInteger)
            return false;
        StoreUnsigned(out, token.value, size);
        return true;
    case TypeKind::kSByte:
    case TypeKind::kShort:
    case TypeKind::kInt:
    case TypeKind::kLong: {
        bool negative = ReadSign(lexer, token);
        if (token.kind != TokenInteger)
            return false;
        // The negation is done modulo 2^64: for "-5" it gives 0xFFFFFFFFFFFFFFFB, and a Short
        // keeps the low two bytes, 0xFFFB, which is -5 again.
        StoreUnsigned(out, negative ? 0 - token.value : token.value, size);
        return true;
    }
    case TypeKind::kFloat:
    case TypeKind::kDouble: {
        bool negative = ReadSign(lexer, token);
        double value = 0;
        // Whole numbers are accepted as well, so "3" is stored as 3.0. The sign is applied
        // afterwards, for both token kinds.
        if (token.kind == TokenInteger)
            value = double(token.value);
        else if (token.kind == TokenFloat)
            value = token.Double();
        else
            return false;
        if (negative)
            value = -value;
        if (kind == TypeKind::kFloat)
            *static_cast<float*>(out) = float(value);
        else
            *static_cast<double*>(out) = value;
        return true;
    }
    case TypeKind::kName:
    case TypeKind::kString: {
        if (lexer.ReadLine(token, 0) != TokenIdentifier)
            return false;
        String text(token.Text());
        if (kind == TypeKind::kName)
            *static_cast<Name*>(out) = Name::FromString(text);
        else
            *static_cast<String*>(out) = text;
        return true;
    }
    case TypeKind::kEnum: {
        if (lexer.Next(token) != TokenIdentifier)
            return false;
        // Items are given by name, not by number; an unknown name fails before the enum is
        // touched.
        const EnumItem* item = FindEnumItem(Name(token.Text()));
        if (!item)
            return false;
        WriteEnumValue(out, item->value);
        return true;
    }
    // These kinds cannot be read from text, even where AppendValue prints them: "{3, true}" does
    // not parse back into a struct.
    case TypeKind::kStruct:
    case TypeKind::kClass:
    case TypeKind::kPointer:
    case TypeKind::kFixedArray:
    case TypeKind::kHooked4:
    case TypeKind::kDynamicArray:
    case TypeKind::kHooked8:
        return false;
    default:
        return true;                                       // kinds outside the table read nothing
    }
}
