// Conversions of stored property elements, read in place. C++ leaves the
// conversion of NaN and out-of-range floating values to integers undefined;
// here they give the integer type's minimum, as x86's conversion
// instructions do.
#include <cinttypes>
#include <cstring>
#include <type_traits>

#include "engine/resources/import/FbxNode.h"

namespace {

// Turns the stored bytes of a property into integers, floats or text, one element at a time or in
// bulk. The single conversions ask Element for a bounds-checked address and switch on the kind;
// the bulk ones go through ConvertFbxKind, which picks the stored type once, and
// ConvertFbxElements, which runs the loop. Both rest on kind, elementSize and data agreeing with
// each other. Elements are copied out with memcpy because a payload need not be aligned for its
// type. A numeric element that is not there reads as 0.
template <typename T>
T LoadFbxElement(const uint8_t* bytes)
{
    T value;
    memcpy(&value, bytes, sizeof(T));
    return value;
}

int32_t FbxDoubleToInt32(double value)
{
    // The lower bound is exclusive and one below the minimum because the cast truncates toward
    // zero: -2147483648.5 still gives -2147483648. NaN fails both comparisons and so takes the
    // INT32_MIN branch.
    return value > -2147483649.0 && value < 2147483648.0 ? int32_t(value) : INT32_MIN;
}

int64_t FbxDoubleToInt64(double value)
{
    // The bound is inclusive here, unlike the 32-bit one: a double cannot hold -2^63 - 1, and the
    // next one below -2^63 is 2048 away, so no fraction needs admitting.
    return value >= -9223372036854775808.0 && value < 9223372036854775808.0 ? int64_t(value) : INT64_MIN;
}

// The text of a String payload: up to its first NUL byte, else all of it.
StringView FbxPayloadText(const Array<uint8_t>& data)
{
    const char* text = reinterpret_cast<const char*>(data.items);
    const void* nul = data.count > 0 ? memchr(text, 0, size_t(data.count)) : nullptr;
    // The view points into data, so it holds only while the payload stays unchanged. The bytes 'a'
    // 'b' 0 'c' give "ab".
    return StringView(data.count > 0 ? text : "", nul ? int32_t(static_cast<const char*>(nul) - text) : data.count);
}

// out[i] := convert(element i stored as Stored) for the stored elements among
// the first n, 0 for the rest.
template <typename Stored, typename Out, typename Convert>
void ConvertFbxElements(const FbxProperty& p, Out* out, int32_t n, Convert convert)
{
    const uint32_t stride = p.elementSize;
    // A stride smaller than the stored type counts as no elements, which prevents reads past an
    // element and also a division by zero. With 10 bytes and a stride of 4, 2 elements are stored
    // and the 2 spare bytes are ignored.
    const int32_t stored = stride < sizeof(Stored) ? 0 : int32_t(uint32_t(p.data.count) / stride);
    const int32_t converted = n < stored ? n : stored;
    for (int32_t i = 0; i < converted; ++i)
        out[i] = convert(LoadFbxElement<Stored>(p.data.items + size_t(i) * stride));
    // A negative n makes converted negative too; starting from 0 then keeps both loops from
    // writing anything.
    for (int32_t i = converted < 0 ? 0 : converted; i < n; ++i)
        out[i] = Out(0);
}

// Each numeric kind's stored type handed to convert; String and Raw give 0.
template <typename Out, typename Convert>
void ConvertFbxKind(const FbxProperty& p, Out* out, int32_t n, Convert convert)
{
    switch (p.kind) {
    case FbxPropertyKind::Bool:
        // Only the low bit counts, as in ToInt64, so a stored 2 reads as 0 and a stored 3 as 1.
        // Integer kinds are widened to int64_t, so convert has just three argument types to
        // handle: int64_t, float and double.
        ConvertFbxElements<uint8_t>(p, out, n, [&](uint8_t v) { return convert(int64_t(v & 1)); });
        break;
    case FbxPropertyKind::Int16: ConvertFbxElements<int16_t>(p, out, n, [&](int16_t v) { return convert(int64_t(v)); }); break;
    case FbxPropertyKind::Int32: ConvertFbxElements<int32_t>(p, out, n, [&](int32_t v) { return convert(int64_t(v)); }); break;
    case FbxPropertyKind::Int64: ConvertFbxElements<int64_t>(p, out, n, convert); break;
    case FbxPropertyKind::Float: ConvertFbxElements<float>(p, out, n, convert); break;
    case FbxPropertyKind::Double: ConvertFbxElements<double>(p, out, n, convert); break;
    default:
        for (int32_t i = 0; i < n; ++i)
            out[i] = Out(0);
        break;
    }
}

}  // namespace

const uint8_t* FbxProperty::Element(int32_t i) const
{
    // The 64-bit product cannot overflow, even for the largest index and element size. With 10
    // bytes of 4-byte elements, index 1 ends at 8 and passes, while index 2 would end at 12 and
    // gives null. An elementSize of 0 passes for every index from 0 up.
    if (i < 0 || (uint64_t(i) + 1) * elementSize > uint64_t(data.count))
        return nullptr;
    return data.items + size_t(i) * elementSize;
}

int32_t FbxProperty::ElementCount() const
{
    if (kind == FbxPropertyKind::String || kind == FbxPropertyKind::Raw)
        return 1;
    // The count is the lesser of what the record claimed and what data holds, so an array claiming
    // 5 elements with an empty payload counts 0. A negative arrayLength marks a single value.
    const int32_t stored = elementSize == 0 ? 0 : int32_t(uint32_t(data.count) / elementSize);
    const int32_t claimed = arrayLength >= 0 ? arrayLength : 1;
    return claimed < stored ? claimed : stored;
}

int64_t FbxProperty::ToInt64(int32_t i) const
{
    const uint8_t* bytes = Element(i);
    if (!bytes)
        return 0;
    switch (kind) {
    case FbxPropertyKind::Bool: return bytes[0] & 1;
    case FbxPropertyKind::Int16: return LoadFbxElement<int16_t>(bytes);
    case FbxPropertyKind::Int32: return LoadFbxElement<int32_t>(bytes);
    case FbxPropertyKind::Int64: return LoadFbxElement<int64_t>(bytes);
    // Widening a float to double is exact, so one range check serves both floating kinds.
    case FbxPropertyKind::Float: return FbxDoubleToInt64(LoadFbxElement<float>(bytes));
    case FbxPropertyKind::Double: return FbxDoubleToInt64(LoadFbxElement<double>(bytes));
    default: return 0;
    }
}

int32_t FbxProperty::ToInt32(int32_t i) const
{
    const uint8_t* bytes = Element(i);
    if (!bytes)
        return 0;
    switch (kind) {
    // Floating kinds must not go through ToInt64: 3000000000.0 gives INT32_MIN here, but its low
    // 32 bits would give -1294967296.
    case FbxPropertyKind::Float: return FbxDoubleToInt32(LoadFbxElement<float>(bytes));
    case FbxPropertyKind::Double: return FbxDoubleToInt32(LoadFbxElement<double>(bytes));
    default: return int32_t(ToInt64(i));    // an Int64's low 32 bits
    }
}

float FbxProperty::ToFloat(int32_t i) const
{
    const uint8_t* bytes = Element(i);
    if (!bytes)
        return 0.0f;
    switch (kind) {
    case FbxPropertyKind::Float: return LoadFbxElement<float>(bytes);
    case FbxPropertyKind::Double: return float(LoadFbxElement<double>(bytes));
    // Integers of any size are rounded to the nearest float, so 16777217 becomes 16777216. String
    // and Raw arrive here as 0.
    default: return float(ToInt64(i));
    }
}

void FbxProperty::ToInt32s(int32_t* out, int32_t n) const
{
    ConvertFbxKind(*this, out, n, [](auto v) {
        // The choice is made at compile time for each argument type, so that every element matches
        // what ToInt32 gives for it.
        if constexpr (std::is_floating_point_v<decltype(v)>)
            return FbxDoubleToInt32(v);
        else
            return int32_t(v);                   // an Int64's low 32 bits
    });
}

void FbxProperty::ToInt64s(int64_t* out, int32_t n) const
{
    ConvertFbxKind(*this, out, n, [](auto v) {
        if constexpr (std::is_floating_point_v<decltype(v)>)
            return FbxDoubleToInt64(v);
        else
            return int64_t(v);
    });
}

void FbxProperty::ToFloats(float* out, int32_t n) const
{
    ConvertFbxKind(*this, out, n, [](auto v) { return float(v); });
}

String FbxProperty::ToString(int32_t i) const
{
    const uint8_t* bytes = Element(i);
    if (!bytes)
        return String();
    switch (kind) {
    case FbxPropertyKind::Bool: return String::FromFormat("%d", bytes[0] & 1);
    case FbxPropertyKind::Int16:
    case FbxPropertyKind::Int32: return String::FromFormat("%d", int32_t(ToInt64(i)));
    case FbxPropertyKind::Int64: return String::FromFormat("%" PRId64, ToInt64(i));
    // The number of decimals is fixed by the kind: 0.5 becomes "0.500000" as a Float and
    // "0.500000000" as a Double. Text comparisons on numbers depend on this form.
    case FbxPropertyKind::Float: return String::FromFormat("%0.6f", double(LoadFbxElement<float>(bytes)));
    case FbxPropertyKind::Double: return String::FromFormat("%0.9lf", LoadFbxElement<double>(bytes));
    case FbxPropertyKind::String: return i == 0 ? String(FbxPayloadText(data)) : String();
    default: return String();
    }
}

bool FbxProperty::TextEquals(StringView text) const
{
    // A String is compared in place, without building a String first. Other kinds compare their
    // formatted text, so a Raw property equals only the empty text.
    if (kind == FbxPropertyKind::String)
        return FbxPayloadText(data) == text;
    return ToString(0) == text;
}
