/*
 * Turns text into a field's value: the text is wrapped as a stream, lexed in definition mode and
 * parsed by the property's type.
 */
#include "core/reflect/PropertyDesc.h"

#include <cstring>

#include "core/lex/Lexer.h"
#include "core/io/MemoryStream.h"
#include "core/reflect/TypeDesc.h"

bool PropertyDesc::SetFromText(void* object, const char* text) const
{
    if (!type || !object || !text)
        return false;
    MemoryStream stream = MemoryStream::FromBuffer(text, int32_t(std::strlen(text)));
    Lexer lexer(Lexer::ModeDefinition);
    lexer.Open(stream, String("*buffer*"));
    return type->ParseText(FieldOf(object), lexer);
}
