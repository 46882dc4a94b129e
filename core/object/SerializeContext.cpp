/*
 * Numbers names as they pass through a stream and shares equal strings within one context.
 * WriteName and ReadName must grow their dictionaries in step, so names have to be read back in
 * the order they were written, with the context changed at the same points. Both fail on a stream
 * without a context.
 */
#include "core/object/SerializeContext.h"

#include "core/containers/StackArray.h"
#include "core/io/Stream.h"

void SerializeContext::InternString(String& text)
{
    if (text.IsEmpty())
        return;
    const int32_t found = strings.FindIndex(text);
    if (found >= 0)
        text = strings.KeyAt(found);
    else
        strings.Add(text);
}

bool Stream::WriteName(const Name& name)
{
    SerializeContext* context = GetContext();
    if (!context)
        return false;
    if (const int32_t* known = context->writtenNames.FindValue(name))
        return WriteVarUInt(uint32_t(*known));

    const String text = name.ToString();
    const int32_t countBefore = context->nameTable.Count();
    const int32_t index = int32_t(context->nameTable.FindOrAdd(text.CStr(), text.Length()));
    auto entry = context->writtenNames.FindOrAdd(name);
    if (!entry)
        return false;
    entry.Value() = index;
    if (!WriteVarUInt(uint32_t(index)))
        return false;
    // The text was in the table before, so its index suffices. With only entry 0 present, a first
    // name "Mesh" gets index 1, which is not below countBefore 1, and its text follows.
    if (index < countBefore)
        return true;
    return WriteVarUInt(uint32_t(text.Length())) && WriteAll(text.CStr(), text.Length());
}

bool Stream::ReadName(Name& name)
{
    SerializeContext* context = GetContext();
    if (!context)
        return false;
    Array<Name>& known = context->readNames;
    if (known.IsEmpty() && known.Add(Name()) < 0)
        return false;
    uint32_t index = 0;
    // An index equal to the count announces a new name: with only the none name known, 1 brings
    // text and 2 is rejected.
    if (!ReadVarUInt(index) || index > uint32_t(known.count))
        return false;
    if (index < uint32_t(known.count)) {
        name = known[int32_t(index)];
        return true;
    }

    uint32_t length = 0;
    if (!ReadVarUInt(length) || length > uint32_t(SerializeContext::kMaxNameLength))
        return false;
    StackArray<char, 4096> text;
    if (!text.SetCount(int32_t(length) + 1) || (length > 0 && !ReadExact(text.items, int32_t(length))))
        return false;
    text[int32_t(length)] = '\0';
    const Name read(text.items);
    if (known.Add(read) < 0)
        return false;
    name = read;
    return true;
}
