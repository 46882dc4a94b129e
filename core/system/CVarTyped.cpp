// The rules of the int, float and string console variables.
#include "core/system/CVar.h"

#include <cmath>
#include <cstring>
#include <limits>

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

// The words "%g" writes for values without digits. A value that overflowed
// the float, or one a script set, saves as one of them; reading them back
// keeps a saved file loading past that line.
bool ParseNonFiniteWord(const Token& word, double& parsed)
{
    if (word.kind != TokenIdentifier || word.length != 3)
        return false;
    if (std::memcmp(word.Text(), "inf", 3) == 0)
        parsed = HUGE_VAL;
    else if (std::memcmp(word.Text(), "nan", 3) == 0)
        parsed = std::numeric_limits<double>::quiet_NaN();
    else
        return false;
    return true;
}

}  // namespace

bool CVarIntTraits::Parse(Lexer& lexer, int32_t& value)
{
    Token literal;
    const int32_t sign = ReadSigned(lexer, literal);
    if (literal.kind != TokenInteger)
        return false;
    // Wider literals keep their low 32 bits.
    const uint32_t low = uint32_t(literal.value);
    value = int32_t(sign < 0 ? 0u - low : low);
    return true;
}

bool CVarIntTraits::Write(Stream& stream, const int32_t& value) { return WriteIntText(stream, &value); }

bool CVarFloatTraits::Parse(Lexer& lexer, float& value)
{
    Token literal;
    const int32_t sign = ReadSigned(lexer, literal);
    double parsed;
    if (literal.kind == TokenFloat)
        parsed = literal.Double();
    else if (literal.kind == TokenInteger)
        parsed = double(literal.value);
    else if (!ParseNonFiniteWord(literal, parsed))
        return false;
    // Negated rather than multiplied, so that "-nan" keeps its sign.
    value = float(sign < 0 ? -parsed : parsed);
    return true;
}

bool CVarFloatTraits::Write(Stream& stream, const float& value) { return WriteFloatText(stream, &value); }

bool CVarStringTraits::Parse(Lexer& lexer, String& value)
{
    Token literal;
    lexer.Next(literal);
    if (literal.kind != TokenString && literal.kind != TokenChar)
        return false;
    value = String(literal.Text(), literal.Text() + literal.length);
    return true;
}

bool CVarStringTraits::Write(Stream& stream, const String& value) { return value.WriteQuoted(stream); }

template class CVarTyped<CVarIntTraits>;
template class CVarTyped<CVarFloatTraits>;
template class CVarTyped<CVarStringTraits>;
