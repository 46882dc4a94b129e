// The int, float and string console variables.
#include "core/system/CVar.h"
#include "core/lex/Lexer.h"
#include "core/io/Stream.h"
#include "core/text/ValueText.h"

namespace {

// An optional "+" or "-" token, then the literal after it. Returns the sign.
int32_t ReadSigned(Lexer& lexer, Token& literal)
{
    lexer.Next(literal);
    if (literal.kind != TokenPlus && literal.kind != TokenMinus)
        return 1;
    const int32_t sign = literal.kind == TokenMinus ? -1 : 1;
    lexer.Next(literal);
    return sign;
}

}  // namespace

CVarInt::CVarInt(const char* name, int32_t defaultValue, int32_t flags) : CVar(name, flags), default_(defaultValue) {}

bool CVarInt::Parse(Lexer& lexer)
{
    Token literal;
    const int32_t sign = ReadSigned(lexer, literal);
    if (literal.kind != TokenInteger)
        return false;
    // Wider literals keep their low 32 bits.
    const uint32_t low = uint32_t(literal.value);
    value = int32_t(sign < 0 ? 0u - low : low);
    onChange.Invoke();
    return true;
}

bool CVarInt::WriteNameValue(Stream& stream)
{
    return WriteNameAndEquals(stream) && WriteValue(stream, false);
}

bool CVarInt::WriteValue(Stream& stream, bool useDefault)
{
    return WriteIntText(stream, useDefault ? &default_ : &value);
}

void CVarInt::Reset()
{
    CVar::Reset();
    value = default_;
}

void CVarInt::Clear()
{
    value = 0;
    onChange.Reset();
    CVar::Clear();
}

CVarFloat::CVarFloat(const char* name, float defaultValue, int32_t flags) : CVar(name, flags), default_(defaultValue) {}

bool CVarFloat::Parse(Lexer& lexer)
{
    Token literal;
    const int32_t sign = ReadSigned(lexer, literal);
    double parsed;
    if (literal.kind == TokenFloat)
        parsed = literal.Double();
    else if (literal.kind == TokenInteger)
        parsed = double(literal.value);
    else
        return false;
    value = float(sign * parsed);
    onChange.Invoke();
    return true;
}

bool CVarFloat::WriteNameValue(Stream& stream)
{
    return WriteNameAndEquals(stream) && WriteValue(stream, false);
}

bool CVarFloat::WriteValue(Stream& stream, bool useDefault)
{
    return WriteFloatText(stream, useDefault ? &default_ : &value);
}

void CVarFloat::Reset()
{
    CVar::Reset();
    value = default_;
}

void CVarFloat::Clear()
{
    value = 0.0f;
    onChange.Reset();
    CVar::Clear();
}

CVarString::CVarString(const char* name, const char* defaultValue, int32_t flags) : CVar(name, flags), default_(defaultValue) {}

bool CVarString::Parse(Lexer& lexer)
{
    Token literal;
    lexer.Next(literal);
    if (literal.kind != TokenString && literal.kind != TokenChar)
        return false;
    value = String(literal.Text(), literal.Text() + literal.length);
    onChange.Invoke();
    return true;
}

bool CVarString::WriteNameValue(Stream& stream)
{
    return WriteNameAndEquals(stream) && WriteValue(stream, false);
}

bool CVarString::WriteValue(Stream& stream, bool useDefault)
{
    return useDefault ? String(default_).WriteQuoted(stream) : value.WriteQuoted(stream);
}

void CVarString::Reset()
{
    CVar::Reset();
    value = default_;
}

void CVarString::Clear()
{
    value.Clear();
    onChange.Reset();
    CVar::Clear();
}
