#pragma once
// HashMap<K,V>: the chained hash table of the engine.
//
// Two arrays: the entries {key, value, next} in insertion order, and the
// buckets, each the index of the first entry of its chain or -1. The bucket
// count is 0 or a power of two; a key's bucket is hash(key) & (count - 1).
// Links are indices, so a table can be copied, grown or stored without fixing
// pointers, and an entry index serves as a stable record number while nothing
// is removed.
//
// Invariants: every entry index is in exactly one chain, the one its key's hash
// selects; after every insertion there are fewer entries than buckets.
//
//   first insertion   one bucket
//   growth            when the entry count reaches the bucket count the bucket
//                     array doubles and every entry is re-linked in index
//                     order, so each chain runs from the newest entry to the
//                     oldest; new entries always go to the head of their chain
//   removal           the last entry moves into the hole, so iteration order
//                     changes only by that move; buckets never shrink
//
// Keys hash and match through Hasher<K> (core/containers/Hash.h). A look-up may also take
// another key type that has Hash() and compares equal to K (StringView or
// HashedName for String keys); nothing is hashed while there are no buckets,
// so a HashedName looked up in an empty table keeps hash 0.
//
// Failure: when storage cannot be had, FindOrAdd returns index -1 and the table
// is left as it was (a failed doubling only keeps the load higher).
// Not synchronised: the owner serialises access.
#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/containers/Array.h"
#include "core/containers/Hash.h"

// The hashing and matching that tables share. A key of the table's own type
// goes through the table's hasher. Another key type that has Hash() and
// compares equal to K, directly or through its View() (StringView and
// HashedName for String keys), is looked up as it is; one that keeps a lazily
// computed hash (CacheHash(), HashedName from run-time text) gets it stored.
// Any other key is converted to K once.
template <typename K, typename H>
struct HashKeyOps {
    template <typename Q>
    static constexpr bool kComparesDirectly = requires(Q& q, const K& k) {
        { k == q } -> std::convertible_to<bool>;
    };
    template <typename Q>
    static constexpr bool kIsForeignKey = !std::is_same_v<std::remove_cvref_t<Q>, K> && requires(Q& q, const K& k) {
        { q.Hash() } -> std::convertible_to<uint32_t>;
    } && (kComparesDirectly<Q> || requires(Q& q, const K& k) {
        { k == q.View() } -> std::convertible_to<bool>;
    });
    template <typename Q>
    static constexpr bool kNeedsConversion = !std::is_same_v<std::remove_cvref_t<Q>, K> && !kIsForeignKey<Q>;

    static uint32_t Hash(const K& key) { return H::Hash(key); }
    static bool Equal(const K& stored, const K& key) { return H::Equal(stored, key); }

    // Keys that cache the hash the table uses (String) are told apart by it
    // before their bytes are read: a stored key always has it cached, since
    // placing it in a chain computed it.
    static bool MayEqual(const K& stored, uint32_t hash)
    {
        if constexpr (std::is_same_v<H, Hasher<K>> && requires(const K& k) {
                          { k.CachedHash() } -> std::convertible_to<uint32_t>;
                      }) {
            uint32_t cached = stored.CachedHash();
            return cached == 0 || cached == hash;
        } else {
            return true;
        }
    }

    template <typename Q>
        requires kIsForeignKey<Q>
    static uint32_t Hash(Q& key)
    {
        if constexpr (requires { key.CacheHash(); })
            return key.CacheHash();
        else
            return key.Hash();
    }

    template <typename Q>
        requires kIsForeignKey<Q>
    static bool Equal(const K& stored, Q& key)
    {
        if constexpr (kComparesDirectly<Q>)
            return stored == key;
        else
            return stored == key.View();
    }
};

// The chains that HashMap and HashSet share: entries with a key and the
// index of the next entry of their bucket (-1 ends a chain), and a
// power-of-two bucket array of chain heads (-1 for an empty bucket).
namespace HashChain {

template <typename Ops, typename Entry, typename Q>
int32_t Find(const Array<int32_t>& buckets, const Array<Entry>& entries, Q& key)
{
    const uint32_t hash = Ops::Hash(key);
    for (int32_t i = buckets[int32_t(hash & uint32_t(buckets.count - 1))]; i >= 0; i = entries[i].next)
        if (Ops::MayEqual(entries[i].key, hash) && Ops::Equal(entries[i].key, key))
            return i;
    return -1;
}

template <typename Entry>
void LinkAtHead(Array<int32_t>& buckets, Array<Entry>& entries, int32_t bucket, int32_t index)
{
    int32_t& head = buckets[bucket];
    entries[index].next = head;
    head = index;
}

template <typename Entry>
void Unlink(Array<int32_t>& buckets, Array<Entry>& entries, int32_t bucket, int32_t index)
{
    int32_t* link = &buckets[bucket];
    while (*link >= 0 && *link != index)
        link = &entries[*link].next;
    if (*link == index)
        *link = entries[index].next;
}

}  // namespace HashChain

template <typename K, typename V, typename H = Hasher<K>>
class HashMap {
public:
    struct Entry {
        K key;
        V value;
        int32_t next;   // next entry of the same bucket, -1 at the end of the chain
    };

    // An entry named by its index; index -1 names nothing.
    class Iterator {
    public:
        Iterator(HashMap* map, int32_t index) : map_(map), index_(index) {}
        explicit operator bool() const { return index_ >= 0; }
        int32_t Index() const { return index_; }
        const K& Key() const { return map_->entries_[index_].key; }
        V& Value() const { return map_->entries_[index_].value; }

    private:
        HashMap* map_;
        int32_t index_;
    };

    int32_t Count() const { return entries_.count; }
    bool IsEmpty() const { return entries_.count == 0; }
    int32_t BucketCount() const { return buckets_.count; }

    // The entry of an equal key, else a new one {key, V()} appended; the caller
    // assigns the value afterwards.
    Iterator FindOrAdd(const K& key);
    template <typename Q>
    Iterator Find(Q&& key) { return Iterator(this, FindIndex(std::forward<Q>(key))); }
    template <typename Q>
    int32_t FindIndex(Q&& key) const;                   // -1 when absent
    template <typename Q>
    V* FindValue(Q&& key);                              // null when absent
    template <typename Q>
    bool Contains(Q&& key) const { return FindIndex(std::forward<Q>(key)) >= 0; }

    // Removes entry index; the result names the slot that now holds the former
    // last entry, or is -1 when the removed entry was the last.
    Iterator RemoveAt(int32_t index);
    template <typename Q>
    bool Remove(Q&& key);                               // false when absent
    void Unlink(int32_t bucket, int32_t index);         // takes the entry out of its chain

    void Clear();                                       // no entries, no buckets; storage kept
    void Free();                                        // Clear, then both arrays' storage released
    // Storage for n entries and their buckets, so that the table holds n
    // without allocating; counts and order stay as they are. False when the
    // heap fails.
    bool Reserve(int32_t n);

    Entry& EntryAt(int32_t index) { return entries_[index]; }
    const Entry& EntryAt(int32_t index) const { return entries_[index]; }
    const Array<Entry>& Entries() const { return entries_; }
    const Array<int32_t>& Buckets() const { return buckets_; }

    // Iteration in entry order: insertion order until something is removed.
    Entry* begin() { return entries_.begin(); }
    Entry* end() { return entries_.end(); }
    const Entry* begin() const { return entries_.begin(); }
    const Entry* end() const { return entries_.end(); }

protected:
    using Ops = HashKeyOps<K, H>;

    int32_t BucketOf(const K& key) const { return int32_t(Ops::Hash(key) & uint32_t(buckets_.count - 1)); }
    void LinkAtHead(int32_t index);
    // Appends {key, V()} at the head of its chain and applies the growth rule.
    int32_t Append(const K& key);
    bool Rebuild(int32_t bucketCount);                  // new bucket count, every entry re-linked

    Array<Entry> entries_;
    Array<int32_t> buckets_;
};

// HashMultiMap<K,V>: equal keys allowed. Insert always adds an entry at the
// head of its chain; the entries of one key are found by Find, then NextEqual
// along the chain (newest first).
template <typename K, typename V, typename H = Hasher<K>>
class HashMultiMap : public HashMap<K, V, H> {
    using Base = HashMap<K, V, H>;

public:
    typename Base::Iterator Insert(const K& key) { return typename Base::Iterator(this, this->Append(key)); }
    int32_t NextEqual(int32_t index) const;             // the next entry of the same key after index, or -1
};

template <typename K, typename V, typename H>
typename HashMap<K, V, H>::Iterator HashMap<K, V, H>::FindOrAdd(const K& key)
{
    if (int32_t found = FindIndex(key); found >= 0)
        return Iterator(this, found);
    return Iterator(this, Append(key));
}

template <typename K, typename V, typename H>
template <typename Q>
int32_t HashMap<K, V, H>::FindIndex(Q&& key) const
{
    if (buckets_.count == 0)
        return -1;
    if constexpr (Ops::template kNeedsConversion<Q>)
        return FindIndex(K(key));  // once, not at every comparison
    return HashChain::Find<Ops>(buckets_, entries_, key);
}

template <typename K, typename V, typename H>
template <typename Q>
V* HashMap<K, V, H>::FindValue(Q&& key)
{
    int32_t index = FindIndex(std::forward<Q>(key));
    return index >= 0 ? &entries_[index].value : nullptr;
}

template <typename K, typename V, typename H>
int32_t HashMap<K, V, H>::Append(const K& key)
{
    int32_t index = entries_.Add(Entry{key, V(), -1});
    if (index < 0)
        return -1;
    if (buckets_.count == 0) {
        if (buckets_.Add(index) < 0) {
            entries_.RemoveAt(index);
            return -1;
        }
        return index;
    }
    LinkAtHead(index);
    if (entries_.count >= buckets_.count)
        Rebuild(buckets_.count * 2);
    return index;
}

template <typename K, typename V, typename H>
void HashMap<K, V, H>::LinkAtHead(int32_t index)
{
    HashChain::LinkAtHead(buckets_, entries_, BucketOf(entries_[index].key), index);
}

template <typename K, typename V, typename H>
bool HashMap<K, V, H>::Rebuild(int32_t bucketCount)
{
    if (!buckets_.SetCount(bucketCount))
        return false;
    buckets_.Fill(-1);
    for (int32_t i = 0; i < entries_.count; ++i)
        LinkAtHead(i);
    return true;
}

template <typename K, typename V, typename H>
void HashMap<K, V, H>::Unlink(int32_t bucket, int32_t index)
{
    HashChain::Unlink(buckets_, entries_, bucket, index);
}

template <typename K, typename V, typename H>
typename HashMap<K, V, H>::Iterator HashMap<K, V, H>::RemoveAt(int32_t index)
{
    Unlink(BucketOf(entries_[index].key), index);
    int32_t last = entries_.count - 1;
    if (index == last) {
        entries_.RemoveAt(last);
        return Iterator(this, -1);
    }
    Unlink(BucketOf(entries_[last].key), last);
    entries_[index] = std::move(entries_[last]);
    entries_.RemoveAt(last);
    LinkAtHead(index);
    return Iterator(this, index);
}

template <typename K, typename V, typename H>
template <typename Q>
bool HashMap<K, V, H>::Remove(Q&& key)
{
    int32_t index = FindIndex(std::forward<Q>(key));
    if (index < 0)
        return false;
    RemoveAt(index);
    return true;
}

template <typename K, typename V, typename H>
void HashMap<K, V, H>::Clear()
{
    entries_.Clear();
    buckets_.Clear();
}

template <typename K, typename V, typename H>
bool HashMap<K, V, H>::Reserve(int32_t n)
{
    // The growth rule keeps fewer entries than buckets.
    int32_t buckets = 1;
    while (buckets <= n && buckets < (1 << 30))
        buckets *= 2;
    return entries_.Reserve(n) && buckets_.Reserve(buckets);
}

template <typename K, typename V, typename H>
void HashMap<K, V, H>::Free()
{
    entries_.Free();
    buckets_.Free();
}

template <typename K, typename V, typename H>
int32_t HashMultiMap<K, V, H>::NextEqual(int32_t index) const
{
    const auto& entries = this->entries_;
    for (int32_t i = entries[index].next; i >= 0; i = entries[i].next)
        if (Base::Ops::Equal(entries[i].key, entries[index].key))
            return i;
    return -1;
}
