/*
 * Expands a script's printf-style format string with the arguments on the VM stack.
 * FormatScriptArgs finds where the arguments end, then walks the text once; each conversion is
 * checked against the type tag in front of its value before FormatConversion writes it to the
 * shared builder. FormatTakesArgument, FormatAccepts and Emit each list the conversion letters and
 * must agree. The first missing or unsuitable argument ends the output with a marker, and the
 * result also carries the slot reached and the arguments' end.
 */
#include "script/vm/ScriptFormat.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/text/Name.h"
#include "core/text/StringBuilder.h"
#include "script/compiler/DataType.h"
#include "script/vm/VmScriptObject.h"
#include "script/vm/VmSlots.h"
#include "script/vm/VmStack.h"

namespace {

constexpr int32_t kFormatSpecLimit = 1024;
constexpr int32_t kFormatValueLimit = 1024;
constexpr const char* kFormatMismatch = "#err_type#";

// A '#', a space or a '*' is no part of a spec, so "%#x" comes out as written and no width is
// taken from the arguments.
bool FormatIsSpecChar(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

int32_t FormatArgumentSlots(const DataType* tag)
{
    // Rounds bytes up to 4-byte slots: 1 byte takes 1 slot, 12 bytes take 3. A type of size 0
    // still counts as one.
    const int32_t slots = (tag->size + 3) / 4;
    return slots > 0 ? slots : 1;
}

// Both ends are included. The ranges passed in rest on the order of DataType's kinds, so a kind
// inserted between KindBool and KindUInt would be accepted as an integer.
bool FormatKindIn(int32_t kind, int32_t first, int32_t last) { return kind >= first && kind <= last; }

// Whether an argument of this kind suits the conversion.
bool FormatAccepts(char conversion, bool isLong, int32_t kind)
{
    switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
        // The "l" must match the argument's width: a long under %d and an int under %ld are both
        // refused.
        return isLong ? FormatKindIn(kind, DataType::KindLong, DataType::KindULong)
                      : FormatKindIn(kind, DataType::KindBool, DataType::KindUInt);
    case 'c':
        // One UTF-16 unit, with or without "l": the compiler's check wants an int here too.
        return FormatKindIn(kind, DataType::KindBool, DataType::KindUInt);
    case 'f':
    case 'g':
        return kind == (isLong ? DataType::KindDouble : DataType::KindFloat);
    case 's':
        return kind == DataType::KindString;
    case 'n':
        return kind == DataType::KindNameType;
    case 'p':
        return kind == DataType::KindStrongPtr || kind == DataType::KindRawPtr || kind == DataType::KindNull;
    case 't':
        return true;
    default:
        return false;
    }
}

bool FormatTakesArgument(char conversion) { return std::strchr("diuxXcfgsnpt", conversion) != nullptr; }

// A 32-bit argument widened by its own kind.
int64_t FormatIntValue(int32_t kind, const uint32_t* value)
{
    // Bits above the kind's width are dropped: the word 0xFFFFFF80 gives 128 as a byte and -128 as
    // a signed byte.
    const uint32_t word = value[0];
    switch (kind) {
    case DataType::KindBool:
    case DataType::KindByte:
        return uint8_t(word);
    case DataType::KindSByte:
        return int8_t(word);
    case DataType::KindShort:
        return int16_t(word);
    case DataType::KindUShort:
        return uint16_t(word);
    case DataType::KindUInt:
        return word;
    case DataType::KindLong:
    case DataType::KindULong:
        return VmSlot::Long(value);
    default:
        return int32_t(word);
    }
}

// One conversion of the format, with its copied spec.
class FormatConversion {
public:
    FormatConversion(StringBuilder& out, const char* spec, int32_t specLength, bool isLong)
        : out_(out), isLong_(isLong)
    {
        pattern_[0] = '%';
        std::memcpy(pattern_ + 1, spec, size_t(specLength));
        patternLength_ = 1 + specLength;
    }

    void Emit(char conversion, const DataType* tag, const uint32_t* value, const VmStack* stack)
    {
        switch (conversion) {
        case 'd':
        case 'i':
            return EmitInteger("d", "lld", tag->kind, value);
        case 'u':
            return EmitInteger("u", "llu", tag->kind, value);
        case 'x':
        case 'X':
            return EmitInteger("x", "llx", tag->kind, value);
        case 'c':
            return EmitUnit(FormatIntValue(tag->kind, value));
        case 'f':
        case 'g':
            return EmitReal(isLong_ ? VmSlot::Double(value) : double(VmSlot::Float(value[0])));
        case 's':
            return EmitText(VmSlot::StringAt(const_cast<uint32_t*>(value)).CStr());
        case 'n':
            return EmitText(Name::FromIndex(value[0]).ToString().CStr());
        case 'p':
            return EmitPointer(value[0]);
        case 't':
            return tag->FormatValue(out_, value, kFormatValueLimit, stack->compiler);
        default:
            return;
        }
    }

private:
    const char* Pattern(const char* conversion)
    {
        std::strcpy(pattern_ + patternLength_, conversion);
        return pattern_;
    }

    void EmitInteger(const char* plain, const char* wide, int32_t kind, const uint32_t* value)
    {
        // Widened by kind first, then cut to 32 bits for the plain form: a signed byte of -5
        // prints -5 under %d and fffffffb under %x.
        const int64_t v = FormatIntValue(kind, value);
        if (isLong_)
            out_.AppendFormat(Pattern(wide), static_cast<long long>(v));
        else
            out_.AppendFormat(Pattern(plain), uint32_t(v));
    }

    void EmitUnit(int64_t value)
    {
        const char16_t unit = char16_t(uint64_t(value) & 0xFFFF);
        if (unit == 0)
            return;
        String text;
        text.AssignChar16(unit);
        out_.AppendString(text);
    }

    void EmitReal(double value)
    {
        // With any spec the value is printed by "g", where precision counts significant digits:
        // 3.14159 under "%.2f" gives 3.1.
        if (patternLength_ > 1) {
            out_.AppendFormat(Pattern("g"), value);
            return;
        }
        // Removes the digits that widening a float brings in: 0.1f is about 0.10000000149 as a
        // double, and rounding to six decimals lets it print as 0.1. A float of 0.0000001 prints
        // as 0.
        if (!isLong_)
            value = std::floor(value * 1000000.0 + 0.5) / 1000000.0;
        out_.AppendFormat("%.16g", value);
    }

    void EmitText(const char* text) { out_.AppendFormat(Pattern("s"), text); }

    void EmitPointer(uint32_t address)
    {
        char digits[16];
        std::snprintf(digits, sizeof(digits), "%08X", address);
        const auto* object = VmPointer<const ScriptObject>(address);
        if (object == nullptr) {
            EmitText(digits);
            return;
        }
        // The spec pads only the address digits, not the class name or the strong and weak counts
        // around them.
        if (const DataType* type = VmObjectClass(object))
            out_.AppendFormat("%s ", type->name.CStr());
        EmitText(digits);
        out_.AppendFormat("#%d/%d", AtomicLoad(&object->strongCount), AtomicLoad(&object->weakCount));
    }

    StringBuilder& out_;
    bool isLong_;
    // Holds '%', the longest spec, up to three conversion letters and the terminator: 1029 of 1032
    // bytes. The caller clamps the spec length to keep this true.
    char pattern_[kFormatSpecLimit + 8];
    int32_t patternLength_;
};

}  // namespace

ScriptFormatResult FormatScriptArgs(VmStack* stack)
{
    // Layout from sp: the format string, the argument count, then for each argument a type tag
    // followed by its value slots.
    uint32_t* sp = stack->sp;
    const String& format = VmSlot::StringAt(sp);
    // The arguments passed end here; no read goes past them (nor past the stack).
    const int32_t passed = int32_t(sp[1]) > 0 ? int32_t(sp[1]) : 0;
    const int32_t stackSlots = int32_t(stack->top - sp);
    int32_t end = 2;
    for (int32_t i = 0; i < passed && end < stackSlots; ++i)
        end += 1 + FormatArgumentSlots(VmPointer<const DataType>(sp[end]));
    // An int and a double end at 2 + 2 + 3 = 7. The clamp is needed because the last value's size
    // may reach past the stack top.
    end = end < stackSlots ? end : stackSlots;

    StringBuilder out;
    int32_t slot = 2;
    int32_t left = passed;
    const char* text = format.CStr();
    const int32_t length = format.Length();
    for (int32_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\r') {
            // In "\r\n" the '\r' is dropped and the '\n' is copied on the next pass; a lone '\r'
            // becomes a newline.
            if (i + 1 >= length || text[i + 1] != '\n')
                out.Append("\n");
            continue;
        }
        if (c != '%') {
            out.AppendCodePoint(int32_t(int8_t(c)));
            continue;
        }
        int32_t j = i + 1;
        while (j < length && FormatIsSpecChar(text[j]))
            ++j;
        const int32_t specLength = j - (i + 1) < kFormatSpecLimit ? j - (i + 1) : kFormatSpecLimit;
        // At most one "l" is taken: "%lld" prints as written, because the second "l" then counts
        // as an unknown conversion.
        const bool isLong = j < length && text[j] == 'l';
        if (isLong)
            ++j;
        if (j >= length) {
            out.AppendView(StringView(text + i, j - i));
            break;
        }
        const char conversion = text[j];
        const int32_t start = i;
        i = j;
        // Only a bare "%%" collapses to one sign; "%5%" falls to the next test and is copied as
        // written.
        if (conversion == '%' && j == start + 1) {
            out.Append("%");
            continue;
        }
        if (!FormatTakesArgument(conversion)) {
            out.AppendView(StringView(text + start, j + 1 - start));
            continue;
        }
        // A tag needs at least one value slot behind it. "%d %d" with the single int 7 gives "7
        // #err_type#", with the slot reached and the end both 4.
        if (left == 0 || slot + 1 >= end) {
            out.Append(kFormatMismatch);
            return {String(out.GetView()), slot, end};
        }
        const auto* tag = VmPointer<const DataType>(sp[slot]);
        if (!FormatAccepts(conversion, isLong, tag->kind)) {
            out.Append(kFormatMismatch);
            // Reports the value's slot, not its tag's: %f given a single int answers slot 3 and
            // end 4.
            return {String(out.GetView()), slot + 1, end};
        }
        FormatConversion(out, text + start + 1, specLength, isLong).Emit(conversion, tag, sp + slot + 1, stack);
        slot += 1 + FormatArgumentSlots(tag);
        --left;
    }
    // Surplus arguments raise no marker; they leave the slot reached below the end.
    return {String(out.GetView()), slot, end};
}
