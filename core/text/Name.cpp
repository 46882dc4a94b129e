/*
 * Converts between text and an index into the global NameTable; a Name holds index_, and the table
 * answers for its text, hash and parts.
 */
#include "core/text/Name.h"

#include "core/text/NameTable.h"

Name::Name(const char* text)
{
    if (text && *text)
        index_ = NameTable::Global()->FindOrAdd(text, -1);
}

Name Name::FromString(const String& text)
{
    Name name;
    // Empty text skips the table and keeps the default index.
    if (!text.IsEmpty())
        name.index_ = NameTable::Global()->FindOrAdd(text.CStr(), text.Length());
    return name;
}

String Name::ToString() const { return NameTable::Global()->GetString(index_); }

void Name::WriteText(Array<char>& out) const { NameTable::Global()->WriteText(index_, out); }

uint32_t Name::Hash() const { return NameTable::Global()->Hash(index_); }

void Name::GetParts(String& base, int32_t& number) const { NameTable::Global()->GetParts(index_, base, number); }
