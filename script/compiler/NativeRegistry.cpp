/*
 * Hands out stable indices and offsets for what a script program refers to: functions, classes,
 * constants and global storage. Registration and the constant adders first look a key up in a hash
 * map and append to an array only when it is new, so the map's value is the array position.
 * Globals are carved one after another from a single growing byte array, and callers keep offsets
 * into it, not pointers.
 */
#include "script/compiler/NativeRegistry.h"

#include <cstring>
#include <new>

namespace {

// The index of value in pool through its index map, appended when new.
template <typename Value, typename Key, typename Stored>
int32_t PooledIndex(HashMap<Key, int32_t>& index, Array<Stored>& pool, const Key& key, const Value& value)
{
    if (const int32_t* found = index.FindValue(key))
        return *found;
    // The pool grows before the map is touched, so a failed append leaves no key that leads to a
    // missing entry.
    const int32_t at = pool.Add(value);
    if (at < 0)
        return -1;
    index.FindOrAdd(key).Value() = at;
    return at;
}

}  // namespace

NativeRegistry::~NativeRegistry()
{
    // The strings were placed in raw bytes, so freeing the array would not run their destructors.
    // Offsets whose String would not fit inside the data are skipped.
    for (int32_t offset : stringGlobals)
        if (offset >= 0 && offset + int32_t(sizeof(String)) <= globalData.count)
            reinterpret_cast<String*>(globalData.items + offset)->~String();
}

int32_t NativeRegistry::RegisterFunction(const String& name, NativeFunction function)
{
    if (const int32_t* found = functionIndex.FindValue(name))
        return *found;
    const int32_t index = functions.Add(function);
    if (index < 0)
        return -1;
    if (functionNames.Add(name) < 0) {
        // Takes the function back out so that functions and functionNames stay parallel: one index
        // must serve both.
        functions.RemoveAt(index);
        return -1;
    }
    functionIndex.FindOrAdd(name).Value() = index;
    return index;
}

int32_t NativeRegistry::RegisterClass(const String& name, int32_t size, int32_t alignment,
                                      NativeClassFactory factory, NativeClassDestroy destroy)
{
    // A repeated name returns the first entry's index; the new size, alignment and callbacks are
    // ignored.
    if (const int32_t* found = classIndex.FindValue(name))
        return *found;
    NativeClassEntry entry;
    entry.name = name;
    entry.factory = factory;
    entry.destroy = destroy;
    entry.size = size;
    entry.alignment = alignment;
    const int32_t index = nativeClasses.Add(std::move(entry));
    if (index >= 0)
        classIndex.FindOrAdd(name).Value() = index;
    return index;
}

int32_t NativeRegistry::FindFunction(StringView name) const
{
    const int32_t entry = functionIndex.FindIndex(name);
    return entry >= 0 ? functionIndex.EntryAt(entry).value : -1;
}

int32_t NativeRegistry::FindClass(StringView name) const
{
    const int32_t entry = classIndex.FindIndex(name);
    return entry >= 0 ? classIndex.EntryAt(entry).value : -1;
}

const String& NativeRegistry::FunctionNameAt(int32_t index) const
{
    // The result is a reference, so the empty name needs storage that outlives the call.
    static const String kNoName;
    return index >= 0 && index < functionNames.count ? functionNames[index] : kNoName;
}

int32_t NativeRegistry::AddInt(int32_t value)
{
    return PooledIndex(intIndex, intPool, value, value);
}

int32_t NativeRegistry::AddLong(int64_t value)
{
    // The map is keyed by the whole 64-bit value while the pool holds its halves: 0x100000002
    // becomes low 2, high 1.
    const LongConstant words{uint32_t(uint64_t(value)), uint32_t(uint64_t(value) >> 32)};
    return PooledIndex(longIndex, longPool, value, words);
}

int32_t NativeRegistry::AddFloat(float value)
{
    return PooledIndex(floatIndex, floatPool, value, value);
}

int32_t NativeRegistry::AddDouble(double value)
{
    return PooledIndex(doubleIndex, doublePool, value, value);
}

int32_t NativeRegistry::AddString(const String& value)
{
    return PooledIndex(stringIndex, stringPool, value, value);
}

int32_t NativeRegistry::AddName(Name value)
{
    return PooledIndex(nameIndex, namePool, value.Index(), value.Index());
}

// The data grows to offset + size with zeroed bytes; the offset is the end
// raised to a multiple of the alignment.
int32_t NativeRegistry::ReserveGlobal(int32_t alignment, int32_t size)
{
    // An empty type takes no bytes and gets the current end unaligned, an offset the next global
    // may share.
    if (size <= 0)
        return globalData.count;
    const int32_t align = alignment > 0 ? alignment : 1;
    // With 10 bytes used, alignment 8 and size 4, the offset is 17 / 8 * 8 = 16 and the data grows
    // to 20. The 64-bit sum cannot wrap before the limit check.
    const int64_t offset = (int64_t(globalData.count) + align - 1) / align * align;
    if (offset + size > kGlobalDataLimit || !globalData.Resize(int32_t(offset + size)))
        return -1;
    if (align > maxAlignment)
        maxAlignment = align;
    return int32_t(offset);
}

int32_t NativeRegistry::AllocGlobal(const QualType& type)
{
    return ReserveGlobal(type.Alignment(), type.Size());
}

int32_t NativeRegistry::AllocNamedGlobal(const QualType& type, const String& globalName)
{
    const int32_t offset = AllocGlobal(type);
    // A name allocated again points to its newest offset; the earlier bytes stay reserved.
    if (offset >= 0)
        globalsByName.FindOrAdd(globalName).Value() = offset;
    return offset;
}

bool NativeRegistry::AlignGlobal(int32_t alignment)
{
    // The mask rounds up only for powers of two: 10 bytes at alignment 8 give 17 & ~7 = 16.
    const int64_t end = (int64_t(globalData.count) + alignment - 1) & ~int64_t(alignment - 1);
    if (end > kGlobalDataLimit || !globalData.Resize(int32_t(end)))
        return false;
    if (alignment > maxAlignment)
        maxAlignment = alignment;
    return true;
}

int32_t NativeRegistry::FindGlobal(StringView globalName) const
{
    const int32_t entry = globalsByName.FindIndex(globalName);
    return entry >= 0 ? globalsByName.EntryAt(entry).value : -1;
}
