/*
 * Turns text into small indices and back. FindOrAdd splits off a trailing number, looks up the
 * base text in bases_, then the pair of base index and number in entries_; the pair's position is
 * the index. hashes_ runs parallel to entries_, so a name must sit at the same position in both.
 * The way back goes through Parts, with a cache in front of it for GetString. Where both locks are
 * needed, lock_ is taken before hashLock_, and Hash takes hashLock_ alone.
 */
#include "core/text/NameTable.h"

#include <charconv>
#include <cstring>
#include <new>

#include "core/containers/Hash.h"
#include "core/memory/Memory.h"
#include "core/containers/StackArray.h"

namespace {

NameTable* g_global = nullptr;

// Length of the base text of [text, text + length); number receives the
// trailing number, -1 when there is none.
int32_t SplitTrailingNumber(const char* text, int32_t length, int32_t& number)
{
    int32_t digits = length;
    // The digit limit keeps the number at 999999999 or less, so the sum below cannot overflow
    // int32_t. For Tile0040 this loop stops at 4 and the next one moves on to 6, giving base
    // Tile00 and number 40.
    while (digits > 0 && length - digits < NameTable::kMaxNumberDigits && text[digits - 1] >= '0' &&
           text[digits - 1] <= '9')
        --digits;
    // Leading zeros stay in the base so that the text round-trips.
    while (digits + 1 < length && text[digits] == '0')
        ++digits;
    number = -1;
    if (digits < length) {
        number = 0;
        for (int32_t i = digits; i < length; ++i)
            number = number * 10 + (text[i] - '0');
    }
    return digits;
}

uint32_t NameHash(const String& base, int32_t number)
{
    return HashCombine(base.Hash(), HashInt(uint32_t(number)));
}

}  // namespace

NameTable::NameTable()
{
    // The three adds put the none name at position 0 of each container; Entry{0, -1} refers to the
    // empty base just added.
    bases_.Add(String());
    entries_.Add(Entry{0, -1});
    hashes_.Add(NameHash(String(), -1));
}

void NameTable::Create()
{
    if (g_global)
        return;
    if (void* memory = Memory::Alloc(sizeof(NameTable)))
        g_global = new (memory) NameTable();
}

void NameTable::Destroy()
{
    if (!g_global)
        return;
    // Placement new built the table in memory from Memory::Alloc, so destruction and release are
    // two separate steps.
    g_global->~NameTable();
    Memory::Free(g_global);
    g_global = nullptr;
}

NameTable* NameTable::Global() { return g_global; }

uint32_t NameTable::FindOrAdd(const char* text, int32_t length)
{
    if (length < 0)
        length = int32_t(std::strlen(text));
    int32_t number;
    int32_t baseLength = SplitTrailingNumber(text, length, number);

    MutexLock hold(lock_);
    int32_t baseIndex = bases_.FindIndex(StringView(text, baseLength));
    // A base added here stays even if a later step fails; the next attempt finds it again.
    if (baseIndex < 0)
        baseIndex = bases_.Add(String(text, baseLength));
    if (baseIndex < 0)
        return 0;
    Entry entry{baseIndex, number};
    if (int32_t found = entries_.FindIndex(entry); found >= 0)
        return uint32_t(found);

    // The hash goes first: an index is handed out only with its hash in place.
    uint32_t hash = NameHash(bases_.KeyAt(baseIndex), number);
    {
        WriteLock write(hashLock_);
        if (hashes_.Add(hash) < 0)
            return 0;
    }
    int32_t index = entries_.Add(entry);
    if (index < 0) {
        WriteLock write(hashLock_);
        // Takes back the hash just added, which is still the last one because lock_ is held. Left
        // in place, it would shift the hash of every later name by one index.
        --hashes_.count;
        return 0;
    }
    return uint32_t(index);
}

uint32_t NameTable::FindOrAddText(const char* text)
{
    if (!text || !*text)
        return 0;
    return FindOrAdd(text, -1);
}

uint32_t NameTable::FindOrAddView(StringView view)
{
    if (view.length <= 0)
        return 0;
    return FindOrAdd(view.text, view.length);
}

const String* NameTable::Parts(uint32_t index, int32_t& number) const
{
    number = -1;
    if (index >= uint32_t(entries_.Count()))
        return nullptr;
    const Entry& entry = entries_.KeyAt(int32_t(index));
    number = entry.number;
    // Points into bases_, so callers copy the text before they let go of lock_.
    return &bases_.KeyAt(entry.baseIndex);
}

String NameTable::BuildText(uint32_t index) const
{
    int32_t number;
    const String* base = Parts(index, number);
    if (!base)
        return String();
    // Without a number the full text is the base itself, and the copy shares its block.
    if (number < 0)
        return *base;
    char digits[16];
    // to_chars writes no NUL, so the digit count comes from the end pointer.
    char* digitsEnd = std::to_chars(digits, digits + sizeof(digits), number).ptr;
    int32_t digitCount = int32_t(digitsEnd - digits);
    StackArray<char, 256> bytes;
    int32_t baseLength = base->Length();
    if (!bytes.SetCount(baseLength + digitCount))
        return String();
    std::memcpy(bytes.items, base->CStr(), size_t(baseLength));
    std::memcpy(bytes.items + baseLength, digits, size_t(digitCount));
    return String(bytes.items, bytes.count);
}

String NameTable::GetString(uint32_t index)
{
    MutexLock hold(lock_);
    if (const String* cached = cache_.FindValue(index))
        return *cached;
    String text = BuildText(index);
    if (auto slot = cache_.FindOrAdd(index))
        slot.Value() = text;
    // The text that exceeds the limit is dropped with the rest, but the local copy keeps its own
    // reference to the block.
    if (cache_.Count() > kTextCacheLimit)
        cache_.Clear();
    return text;
}

void NameTable::WriteText(uint32_t index, Array<char>& out)
{
    MutexLock hold(lock_);
    int32_t number;
    const String* base = Parts(index, number);
    // An unknown index has no base and number -1, so just the NUL is written. Brush12 gives 5 + 2
    // + 1, a count of 8.
    int32_t baseLength = base ? base->Length() : 0;
    char digits[16];
    int32_t digitCount = 0;
    if (number >= 0)
        digitCount = int32_t(std::to_chars(digits, digits + sizeof(digits), number).ptr - digits);
    if (!out.SetCount(baseLength + digitCount + 1)) {
        out.SetCount(0);
        return;
    }
    if (base)
        std::memcpy(out.items, base->CStr(), size_t(baseLength));
    std::memcpy(out.items + baseLength, digits, size_t(digitCount));
    out.items[baseLength + digitCount] = 0;
}

void NameTable::GetParts(uint32_t index, String& base, int32_t& number)
{
    MutexLock hold(lock_);
    const String* text = Parts(index, number);
    base = text ? *text : String();
}

int32_t NameTable::Count()
{
    MutexLock hold(lock_);
    return entries_.Count();
}

void NameTable::InternString(String& text)
{
    // Held across both calls, which lock again, so that no Clear from another thread can come
    // between finding the index and reading its text.
    MutexLock hold(lock_);
    text = GetString(FindOrAddView(StringView(text.CStr(), text.Length())));
}

uint32_t NameTable::Hash(uint32_t index)
{
    if (index == 0)
        return 0;
    ReadLock read(hashLock_);
    return index < uint32_t(hashes_.count) ? hashes_[int32_t(index)] : 0;
}

int32_t NameTable::CachedTextCount()
{
    MutexLock hold(lock_);
    return cache_.Count();
}

void NameTable::Clear()
{
    MutexLock hold(lock_);
    // Indices handed out earlier may stand for other texts once the table fills again.
    entries_.Clear();
    bases_.Clear();
    cache_.Clear();
    WriteLock write(hashLock_);
    hashes_.Clear();
}

void NameTable::FreeStorage()
{
    MutexLock hold(lock_);
    entries_.Free();
    bases_.Free();
    cache_.Free();
    WriteLock write(hashLock_);
    hashes_.Free();
}
