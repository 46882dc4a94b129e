#pragma once
// Name: the interned identifier of the engine, a 32-bit index into the global
// NameTable (core/text/NameTable.h). Index 0 is the none name (the empty text).
// Two Names are equal exactly when their indices are; hash tables keyed by Name
// hash the index with HashInt. Every index stays valid from Core start-up to
// shut-down, and the global entry points may be used from any thread.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Hash.h"
#include "core/text/String.h"

class Name {
public:
    Name() = default;                                   // the none name
    explicit Name(const char* text);                    // null or "" give 0 without locking
    static Name FromIndex(uint32_t index) { Name name; name.index_ = index; return name; }
    static Name FromString(const String& text);         // "" gives 0 without locking

    void Set(const char* text) { *this = Name(text); }
    void SetFromString(const String& text) { *this = FromString(text); }

    String ToString() const;                            // base text, then the number's digits
    String GetString() const { return ToString(); }
    void WriteText(Array<char>& out) const;             // the text and a NUL; out's count includes it
    uint32_t Hash() const;                              // the stored name hash; 0 for the none name
    void GetParts(String& base, int32_t& number) const; // number -1 when none

    uint32_t Index() const { return index_; }
    bool IsNone() const { return index_ == 0; }
    bool operator==(const Name& other) const { return index_ == other.index_; }

private:
    uint32_t index_ = 0;
};

static_assert(sizeof(Name) == 4);

// Tables keyed by Name hash the index, not the name hash.
template <>
struct Hasher<Name> {
    static uint32_t Hash(Name key) { return HashInt(key.Index()); }
    static bool Equal(Name a, Name b) { return a == b; }
};
