#pragma once
// NameTable: the interning table behind Name (core/text/Name.h).
//
// Every distinct text gets an index, its position in the table, from 0 up in
// order of first appearance; a new table holds entry 0 {"", no number}, the
// none name. A text ending in decimal digits is stored as base text plus
// number, so generated names (Brush12, Brush13, ...) share one base text:
// at most 9 trailing digits form the number, and its leading zeros stay in the
// base, keeping at least one digit, so the text comes back unchanged:
//
//   Brush12 -> {Brush, 12}    Foo007 -> {Foo00, 7}    Foo0 -> {Foo, 0}
//   123     -> {"", 123}      A1234567890 -> {A1, 234567890}    Foo_ -> {Foo_, -1}
//
// The hash of a name is HashCombine(String::Hash(base), HashInt(number)),
// number -1 taken as all bits set; it is kept per index for Name::Hash.
//
// Full texts are built on demand and cached; the cache is emptied whole once
// it holds more than kTextCacheLimit texts.
//
// Concurrency: every operation but Hash runs under the table's re-entrant
// lock. The hashes have a read/write lock of their own, so Hash never waits
// for a name being built.
//
// One global table lives from Create (Core start-up) to Destroy (Core
// shut-down); readers that need private interning construct their own.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/containers/HashSet.h"
#include "core/threads/Mutex.h"
#include "core/text/String.h"
#include "core/text/StringView.h"

class NameTable {
public:
    static constexpr int32_t kTextCacheLimit = 8192;
    static constexpr int32_t kMaxNumberDigits = 9;

    NameTable();                                           // holds entry 0 {"", -1}
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    static void Create();                                  // the global table
    static void Destroy();
    static NameTable* Global();                            // null outside Create .. Destroy

    // The index for text, added when new. length < 0: up to the NUL.
    uint32_t FindOrAdd(const char* text, int32_t length);
    uint32_t FindOrAddText(const char* text);              // null or "" give 0
    uint32_t FindOrAddView(StringView view);               // length 0 gives 0

    String GetString(uint32_t index);                      // base text, then the number's digits
    void WriteText(uint32_t index, Array<char>& out);      // the full text and a NUL; out's count includes it
    void GetParts(uint32_t index, String& base, int32_t& number);  // number -1 when none
    int32_t Count();                                       // largest index + 1
    void InternString(String& text);                       // shares the table's block for the same text
    uint32_t Hash(uint32_t index);                         // 0 for index 0
    int32_t CachedTextCount();

    // Empties the table, entry 0 included: the next new text gets index 0.
    // The text cache goes too, so no old text answers for a new index.
    void Clear();
    void FreeStorage();                                    // Clear, then every array's storage released

private:
    struct Entry {
        int32_t baseIndex;                                 // position in bases_
        int32_t number;                                    // -1 when none
    };

    // The base text and number of an entry, null and -1 for an unknown index;
    // under lock_.
    const String* Parts(uint32_t index, int32_t& number) const;
    String BuildText(uint32_t index) const;

    ReadWriteMutex hashLock_;                              // guards hashes_
    Array<uint32_t> hashes_;                               // by index
    HashSet<Entry, BytewiseHasher<Entry>> entries_;        // position = index
    HashSet<String> bases_;                                // position = baseIndex
    HashMap<uint32_t, String> cache_;                      // index -> full text
    Mutex lock_;                                           // guards all but hashes_
};
