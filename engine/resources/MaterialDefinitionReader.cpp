/*
 * Turns lexer tokens into the argument values that material statements need. The shared state is
 * one token, token_, which Next() and Peek() overwrite; the Read methods, Fail() and NumberValue()
 * work on whatever it holds at that moment. Callers therefore take text or values out before
 * reading on, and call Fail() while the offending token is still current.
 */
#include "engine/resources/MaterialDefinitionReader.h"

#include "core/system/Log.h"

MaterialDefinitionReader::MaterialDefinitionReader(Stream& stream, const String& path) : path_(path)
{
    lexer_.Open(stream, path);
}

bool MaterialDefinitionReader::Fail(const char* what) const
{
    LogLine::Printf("%s at line %d in file %s", what, token_.line, token_.file.CStr());
    return false;
}

bool MaterialDefinitionReader::Expect(int32_t kind, const char* what)
{
    return Next() == kind || Fail(what);
}

float MaterialDefinitionReader::NumberValue() const
{
    return token_.kind == TokenInteger ? float(token_.value) : float(token_.Double());
}

bool MaterialDefinitionReader::ReadNumber(float& value)
{
    Next();
    const bool negative = token_.kind == TokenMinus;
    if (negative || token_.kind == TokenPlus)
        Next();
    if (token_.kind != TokenInteger && token_.kind != TokenFloat)
        return Fail("Expected number");
    // The sign is applied after the conversion because integer tokens are unsigned: "-5" is read
    // as 5, becomes 5.0 and then -5.0.
    value = negative ? -NumberValue() : NumberValue();
    return true;
}

bool MaterialDefinitionReader::ReadOptionalNumber(float& value)
{
    Peek();
    const bool negative = token_.kind == TokenMinus;
    if (negative || token_.kind == TokenPlus) {
        TakePeeked();
        Peek();
    }
    // The token is only peeked here, so one that is no number is left for the caller's Next(). At
    // "- }" the minus is consumed and the brace stays unread.
    if (token_.kind != TokenInteger && token_.kind != TokenFloat)
        return false;
    TakePeeked();
    value = negative ? -NumberValue() : NumberValue();
    return true;
}

bool MaterialDefinitionReader::ReadName(String& text)
{
    Next();
    if (!token_.IsNameLike())
        return false;
    text = String(token_.Text(), token_.length);
    return true;
}

bool MaterialDefinitionReader::ReadQuoted(String& text)
{
    if (Next() != TokenString)
        return false;
    text = String(token_.Text(), token_.length);
    return true;
}

bool MaterialDefinitionReader::ReadInteger(uint64_t& value)
{
    if (Next() != TokenInteger)
        return false;
    value = token_.value;
    return true;
}
