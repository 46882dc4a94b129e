#pragma once
// HashSet<K>: a HashMap without values, entries {key, next}.
//
// It differs from the map in three points:
//   - Add doubles the bucket array only when the entry count exceeds the bucket
//     count, so a set of k >= 2 keys has the smallest power of two at or above
//     k buckets (a map has the smallest one above k);
//   - Add of a key already present assigns the given key over the stored one
//     (equal content, possibly another String block) and adds nothing;
//   - Remove halves the bucket array once when it has become sparse: more
//     than 4 x (count | 1) buckets.
// Removal moves the last entry into the hole, as in the map.
//
// Failure: when storage cannot be had, Add returns -1 and the set is left as
// it was. Not synchronised: the owner serialises access.
#include <cstdint>
#include <utility>

#include "core/containers/Array.h"
#include "core/containers/Hash.h"
#include "core/containers/HashMap.h"

template <typename K, typename H = Hasher<K>>
class HashSet {
public:
    struct Entry {
        K key;
        int32_t next;   // next entry of the same bucket, -1 at the end of the chain
    };

    int32_t Count() const { return entries_.count; }
    bool IsEmpty() const { return entries_.count == 0; }
    int32_t BucketCount() const { return buckets_.count; }

    int32_t Add(const K& key);                          // index of the stored key, -1 when storage failed
    template <typename Q>
    int32_t FindIndex(Q&& key) const;                   // -1 when absent
    template <typename Q>
    bool Contains(Q&& key) const { return FindIndex(std::forward<Q>(key)) >= 0; }
    template <typename Q>
    bool Remove(Q&& key);                               // false when absent
    void Rehash();                                      // re-links every entry for the current bucket count

    void Clear();                                       // no entries, no buckets; storage kept
    void Free();                                        // Clear, then both arrays' storage released

    const K& KeyAt(int32_t index) const { return entries_[index].key; }
    const Array<Entry>& Entries() const { return entries_; }
    const Array<int32_t>& Buckets() const { return buckets_; }

    // Iteration in entry order: insertion order until something is removed.
    const Entry* begin() const { return entries_.begin(); }
    const Entry* end() const { return entries_.end(); }

private:
    using Ops = HashKeyOps<K, H>;

    int32_t BucketOf(const K& key) const { return int32_t(Ops::Hash(key) & uint32_t(buckets_.count - 1)); }
    void LinkAtHead(int32_t index);
    void Unlink(int32_t bucket, int32_t index);

    Array<Entry> entries_;
    Array<int32_t> buckets_;
};

template <typename K, typename H>
int32_t HashSet<K, H>::Add(const K& key)
{
    if (int32_t found = FindIndex(key); found >= 0) {
        entries_[found].key = key;
        return found;
    }
    int32_t index = entries_.Add(Entry{key, -1});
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
    // A failed doubling keeps the old buckets, whose chains are still whole.
    if (entries_.count > buckets_.count && buckets_.SetCount(buckets_.count * 2))
        Rehash();
    return index;
}

template <typename K, typename H>
template <typename Q>
int32_t HashSet<K, H>::FindIndex(Q&& key) const
{
    if (buckets_.count == 0)
        return -1;
    if constexpr (Ops::template kNeedsConversion<Q>)
        return FindIndex(K(key));  // once, not at every comparison
    return HashChain::Find<Ops>(buckets_, entries_, key);
}

template <typename K, typename H>
template <typename Q>
bool HashSet<K, H>::Remove(Q&& key)
{
    int32_t found = FindIndex(std::forward<Q>(key));
    if (found < 0)
        return false;
    Unlink(BucketOf(entries_[found].key), found);
    int32_t last = entries_.count - 1;
    if (found != last) {
        Unlink(BucketOf(entries_[last].key), last);
        SwapElements(entries_[found].key, entries_[last].key);
        LinkAtHead(found);
    }
    entries_.RemoveAt(last);
    if (buckets_.count > 4 * (entries_.count | 1) && buckets_.SetCount(buckets_.count / 2))
        Rehash();
    return true;
}

template <typename K, typename H>
void HashSet<K, H>::Rehash()
{
    buckets_.Fill(-1);
    for (int32_t i = 0; i < entries_.count; ++i)
        LinkAtHead(i);
}

template <typename K, typename H>
void HashSet<K, H>::LinkAtHead(int32_t index)
{
    HashChain::LinkAtHead(buckets_, entries_, BucketOf(entries_[index].key), index);
}

template <typename K, typename H>
void HashSet<K, H>::Unlink(int32_t bucket, int32_t index)
{
    HashChain::Unlink(buckets_, entries_, bucket, index);
}

template <typename K, typename H>
void HashSet<K, H>::Clear()
{
    entries_.Clear();
    buckets_.Clear();
}

template <typename K, typename H>
void HashSet<K, H>::Free()
{
    entries_.Free();
    buckets_.Free();
}
