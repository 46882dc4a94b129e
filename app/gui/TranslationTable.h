#pragma once
// TranslationTable: source texts to the texts shown in their place. Labels,
// check boxes and tooltips show the value stored under their source text, or
// the source text itself when the table lacks it.
#include "core/containers/HashMap.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"

struct TranslationTable : RefCountedRecord<TranslationTable> {
    HashMap<String, String> texts;

    // The translation of source; source itself when the table (which may be
    // null) has none.
    static const String& Translate(const TranslationTable* table, const String& source)
    {
        if (!table)
            return source;
        const int32_t index = table->texts.FindIndex(source);
        return index >= 0 ? table->texts.EntryAt(index).value : source;
    }
};
