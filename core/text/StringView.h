#pragma once
// StringView: a non-owning view of UTF-8 text, {text, byte length, hash}.
//
// The text need not be NUL-terminated; whoever makes the view keeps the text
// alive for as long as the view is used. hash is 0 while not computed; when
// set it equals String::Hash of the same bytes.
#include <cstdint>
#include <cstring>

#include "core/containers/Hash.h"

struct StringView {
    const char* text = "";
    int32_t length = 0;
    uint32_t hash = 0;

    StringView() = default;
    StringView(const char* cString);                      // null reads as ""
    StringView(const char* bytes, int32_t byteCount) : text(bytes), length(byteCount) {}

    bool IsEmpty() const { return length == 0; }
    const char* begin() const { return text; }
    const char* end() const { return text + length; }

    bool operator==(StringView other) const;              // equal bytes; the hash is not consulted
    bool StartsWith(StringView prefix) const;             // an empty prefix always starts a view
    bool EndsWith(StringView suffix) const;
    uint32_t Hash() const;                                // the stored hash, else computed (not stored)
};

inline StringView::StringView(const char* cString)
    : text(cString ? cString : ""), length(cString ? int32_t(std::strlen(cString)) : 0)
{
}

inline bool StringView::operator==(StringView other) const
{
    return length == other.length && (length == 0 || std::memcmp(text, other.text, size_t(length)) == 0);
}

inline bool StringView::StartsWith(StringView prefix) const
{
    return prefix.length <= length && (prefix.length == 0 || std::memcmp(text, prefix.text, size_t(prefix.length)) == 0);
}

inline bool StringView::EndsWith(StringView suffix) const
{
    return suffix.length <= length &&
           (suffix.length == 0 || std::memcmp(text + length - suffix.length, suffix.text, size_t(suffix.length)) == 0);
}

inline uint32_t StringView::Hash() const
{
    return hash ? hash : HashBytes(text, size_t(length));
}
