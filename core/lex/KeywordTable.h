#pragma once
// Keyword tables of the tokenizer, and KeywordTable, the sorted look-up copy a
// Lexer keeps of one of them.
//
// A table lists {text, id} pairs in their stored order; the id is the token
// kind an identifier of that text becomes. Ids start at 64 (TokenFirstKeyword)
// and a table may give two texts one id. Texts are ASCII identifiers, unique
// within a table.
#include <cstdint>
#include <span>
#include <string_view>

#include "core/containers/Array.h"

struct Keyword {
    const char* text;
    int32_t id;
};

// The script language.
inline constexpr Keyword kScriptKeywords[] = {
    {"if", 74}, {"goto", 75}, {"else", 71}, {"break", 65}, {"continue", 68}, {"return", 79},
    {"for", 72}, {"while", 83}, {"do", 70}, {"new", 104}, {"null", 106}, {"nullptr", 106},
    {"true", 102}, {"false", 103}, {"const", 107}, {"constexpr", 108}, {"raw", 109}, {"weak", 110},
    {"switch", 81}, {"case", 66}, {"default", 67}, {"class", 69}, {"struct", 80}, {"enum", 84},
    {"void", 87}, {"bool", 88}, {"byte", 89}, {"sbyte", 90}, {"short", 91}, {"ushort", 92},
    {"char", 93}, {"int", 94}, {"uint", 95}, {"long", 96}, {"ulong", 97}, {"float", 98},
    {"double", 99}, {"string", 101}, {"namespace", 111}, {"static", 113}, {"native", 112},
    {"transient", 114}, {"final", 115}, {"public", 116}, {"protected", 117}, {"private", 118},
    {"override", 119}, {"this", 85}, {"__format", 127}, {"__intrinsic", 128}, {"__assert", 129},
    {"__set_entry", 130}, {"cast", 120}, {"sizeof", 121}, {"auto", 122}, {"import", 123},
    {"inline", 131}, {"defer", 132}, {"nocopy", 133}, {"noinit", 134}, {"typedef", 135},
    {"using", 136}, {"operator", 78}, {"nobreak", 137}, {"editable", 138}, {"placeable", 139},
    {"latent", 140}, {"state", 141}, {"ignores", 142}, {"endclass", 143}, {"statebreak", 144},
};

// GUI skins and the text definition files of models, materials, particles and sounds.
inline constexpr Keyword kDefinitionKeywords[] = {
    {"atlas", 145}, {"image", 149}, {"button", 148}, {"frame", 147}, {"font", 151},
    {"sound", 146}, {"source", 153}, {"min_size", 154}, {"slice_x", 155}, {"slice_y", 156},
    {"yes", 157}, {"no", 158}, {"true", 157}, {"false", 158}, {"wrap_middle", 159},
    {"wrap_edges", 160}, {"hollow", 161}, {"mask", 162}, {"clip", 163}, {"clip_ofs", 164},
    {"color", 165}, {"color_shadow", 166}, {"hotspot", 168}, {"cursor", 150}, {"shadow", 167},
    {"spacing", 169}, {"nofilter", 171}, {"icon", 170},
};

// Wavefront OBJ and MTL.
inline constexpr Keyword kObjKeywords[] = {
    {"v", 172}, {"vn", 173}, {"vt", 174}, {"vp", 175}, {"f", 176}, {"o", 177},
    {"g", 178}, {"s", 179}, {"off", 180}, {"mtllib", 181}, {"usemtl", 182},
};

// Small command and text readers.
inline constexpr Keyword kCommandKeywords[] = {
    {"if", 74},
};

namespace KeywordTableCheck {

constexpr bool IsWellFormed(std::span<const Keyword> table)
{
    for (size_t i = 0; i < table.size(); ++i) {
        std::string_view text = table[i].text;
        if (text.empty() || table[i].id < 64)
            return false;
        for (size_t j = 0; j < i; ++j)
            if (text == table[j].text)
                return false;
    }
    return true;
}

}  // namespace KeywordTableCheck

static_assert(std::size(kScriptKeywords) == 71 && KeywordTableCheck::IsWellFormed(kScriptKeywords));
static_assert(std::size(kDefinitionKeywords) == 28 && KeywordTableCheck::IsWellFormed(kDefinitionKeywords));
static_assert(std::size(kObjKeywords) == 11 && KeywordTableCheck::IsWellFormed(kObjKeywords));
static_assert(KeywordTableCheck::IsWellFormed(kCommandKeywords));

class KeywordTable {
public:
    KeywordTable() = default;                         // no keywords: every look-up misses
    explicit KeywordTable(std::span<const Keyword> table);

    // The id of the keyword with exactly these bytes, or -1. Texts shorter
    // than every keyword are rejected without a search.
    int32_t Find(const char* text, int32_t length) const;
    int32_t ShortestLength() const { return shortest_; }  // INT32_MAX when empty
    int32_t Count() const { return sorted_.count; }

private:
    Array<Keyword> sorted_;                           // by the bytes of the text
    int32_t shortest_ = INT32_MAX;
    // The run of sorted_ whose texts start with each byte below 128: the
    // binary search looks only there.
    int32_t firstByteStart_[128] = {};
    int32_t firstByteEnd_[128] = {};
    uint32_t firstByteLengths_[128] = {};             // bit n: a text of n bytes there (bit 31: 31 or more)
};
