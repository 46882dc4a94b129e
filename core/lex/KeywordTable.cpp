/*
 * Keeps a sorted copy of a keyword table and looks identifiers up in it by binary search. The
 * constructor sorts by bytes and records, for each first byte below 128, its run in the array and
 * the text lengths in it; Find uses these to reject misses early and narrow the search.
 * CompareToKeyword must order texts just as the sort does.
 */
#include "core/lex/KeywordTable.h"

#include <cstring>

#include "core/containers/Sort.h"

namespace {

// Byte order of text[0, length) against a NUL-terminated keyword; a proper
// prefix sorts first.
int32_t CompareToKeyword(const char* text, int32_t length, const char* keyword)
{
    for (int32_t i = 0; i < length; ++i) {
        // Unsigned bytes, to agree with strcmp.
        const uint8_t k = uint8_t(keyword[i]);
        if (k == 0)
            return 1;
        const uint8_t t = uint8_t(text[i]);
        if (t != k)
            return t < k ? -1 : 1;
    }
    // "do" against "double" gives -1, the reverse 1.
    return keyword[length] == 0 ? 0 : -1;
}

// Lengths from 31 up share the top bit, which keeps the shift within 32 bits.
uint32_t KeywordLengthBit(int32_t length) { return length < 31 ? 1u << length : 1u << 31; }

}  // namespace

KeywordTable::KeywordTable(std::span<const Keyword> table)
{
    if (table.empty() || sorted_.Append(table.data(), int32_t(table.size())) < 0)
        return;
    QuickSort(sorted_.items, 0, sorted_.count - 1,
              [](const Keyword& a, const Keyword& b) { return std::strcmp(a.text, b.text) < 0; });
    for (int32_t i = 0; i < sorted_.count; ++i) {
        const int32_t length = int32_t(std::strlen(sorted_[i].text));
        if (length < shortest_)
            shortest_ = length;
        const uint8_t first = uint8_t(sorted_[i].text[0]);
        if (first >= 128)
            continue;
        // An end of 0 means the byte is new, as a recorded end is at least 1.
        if (firstByteEnd_[first] == 0)
            firstByteStart_[first] = i;
        firstByteEnd_[first] = i + 1;
        firstByteLengths_[first] |= KeywordLengthBit(length);
    }
}

int32_t KeywordTable::Find(const char* text, int32_t length) const
{
    if (length < shortest_)
        return -1;
    const uint8_t first = uint8_t(text[0]);
    // In the script table the texts starting with 'f' have 3 or 5 bytes, so "file" is rejected
    // without a comparison.
    if (first >= 128 || !(firstByteLengths_[first] & KeywordLengthBit(length)))
        return -1;
    int32_t low = firstByteStart_[first];
    int32_t high = firstByteEnd_[first] - 1;
    while (low <= high) {
        const int32_t middle = low + (high - low) / 2;
        const int32_t order = CompareToKeyword(text, length, sorted_[middle].text);
        if (order == 0)
            return sorted_[middle].id;
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return -1;
}
