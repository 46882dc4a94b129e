// String comparison, search and editing. Every edit first gives the handle its
// own block (copy on write) and resets the cached hash and character count;
// an edit that finds nothing to do leaves a shared block shared.
#include <algorithm>
#include <cstring>

#include "core/text/String.h"
#include "core/text/StringData.h"
#include "core/text/Utf.h"

namespace {

// The UTF-8 form of a character argument; a negative value reads as '?'.
struct EncodedChar {
    // Six bytes hold the longest form Utf8::Encode writes, so every character fits and length is
    // between 1 and 6. No NUL follows the bytes, so callers pass length along with them.
    char bytes[6];
    int32_t length;

    explicit EncodedChar(int32_t c) : length(Utf8::Encode(c, bytes, bytes + sizeof(bytes))) {}
};

// Folds ASCII letters only ('A' 0x41 becomes 0x61); the bytes of a multi-byte character lie at
// 0x80 and above and pass through unchanged.
uint8_t FoldCase(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c | 0x20) : c; }

// Returns -1, 0 or 1 from the first differing byte; if the common part is equal, the shorter text
// sorts first, so "ab" against "abc" gives -1. Lengths decide where the texts end, so a zero byte
// inside them is compared like the others.
int32_t CompareBytes(const char* a, int32_t aLength, const char* b, int32_t bLength, bool foldCase)
{
    const int32_t common = std::min(aLength, bLength);
    for (int32_t i = 0; i < common; ++i) {
        // The bytes are compared as unsigned values, because with a signed char those from 0x80 up
        // would sort before ASCII.
        uint8_t ca = uint8_t(a[i]);
        uint8_t cb = uint8_t(b[i]);
        if (foldCase) {
            ca = FoldCase(ca);
            cb = FoldCase(cb);
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
}

// A null end means NUL-terminated text; an end before text counts as length 0 and not as a
// negative number. text itself must not be null, so the callers test it first.
int32_t TextLength(const char* text, const char* end)
{
    return end ? int32_t(std::max<ptrdiff_t>(end - text, 0)) : int32_t(std::strlen(text));
}

// Exactly the bytes 8, 9, 10, 11, 13 and 32: the form feed is kept.
bool IsTrimmed(char c) { return (c >= 8 && c <= 11) || c == 13 || c == 32; }

// '*' matches any run of bytes, '?' one byte. After a mismatch behind a star
// the star takes one more byte and the scan resumes.
bool WildcardMatch(const char* text, const char* textEnd, const char* pattern, const char* patternEnd)
{
    // Only the latest star is remembered. Text "abcbd" against "a*bd": 'b' matches at index 1, 'c'
    // fails against 'd', the star then takes "b" and next "bc", and "bd" matches the rest.
    const char* starPattern = nullptr;
    const char* starText = nullptr;
    while (text < textEnd) {
        if (pattern < patternEnd && *pattern == '*') {
            starPattern = ++pattern;
            starText = text;
        } else if (pattern < patternEnd && (*pattern == '?' || *pattern == *text)) {
            ++pattern;
            ++text;
        } else if (starPattern) {
            pattern = starPattern;
            text = ++starText;
        } else {
            return false;
        }
    }
    // With the text used up, leftover stars match the empty run; any other leftover pattern byte
    // makes the match fail.
    while (pattern < patternEnd && *pattern == '*')
        ++pattern;
    return pattern == patternEnd;
}

}  // namespace

// Null gives -2, apart from the -1, 0 and 1 of a real comparison; code that only tests the sign
// sees the string as smaller.
int32_t String::Compare(const char* text, const char* end) const
{
    if (!text)
        return -2;
    return CompareBytes(CStr(), Length(), text, TextLength(text, end), false);
}

int32_t String::Compare(const String& other) const
{
    if (data_ == other.data_)
        return 0;
    return CompareBytes(CStr(), Length(), other.CStr(), other.Length(), false);
}

int32_t String::CompareNoCase(const char* text, const char* end) const
{
    if (!text)
        return -2;
    return CompareBytes(CStr(), Length(), text, TextLength(text, end), true);
}

int32_t String::CompareNoCase(const String& other) const
{
    if (data_ == other.data_)
        return 0;
    return CompareBytes(CStr(), Length(), other.CStr(), other.Length(), true);
}

bool String::operator==(const char* text) const
{
    if (!text)
        return false;
    const size_t length = std::strlen(text);
    return length == size_t(Length()) && std::memcmp(CStr(), text, length) == 0;
}

bool String::Matches(const char* pattern) const
{
    if (!pattern)
        pattern = "";
    return WildcardMatch(CStr(), CStr() + Length(), pattern, pattern + std::strlen(pattern));
}

bool String::Matches(const String& pattern) const
{
    return WildcardMatch(CStr(), CStr() + Length(), pattern.CStr(), pattern.CStr() + pattern.Length());
}

// The search behind the Find overloads and ReplaceBytes. It returns a byte offset or -1; an empty
// needle is never found, and a negative start means 0.
int32_t String::FindBytes(const char* needle, int32_t n, int32_t start) const
{
    const int32_t length = Length();
    if (!needle || n <= 0 || start >= length)
        return -1;
    const char* text = CStr();
    // When the needle is longer than the text, length - n is negative and the loop does not run.
    // The first-byte test spares the memcmp call at positions that cannot match.
    for (int32_t i = std::max(start, 0); i <= length - n; ++i)
        if (text[i] == needle[0] && std::memcmp(text + i, needle, size_t(n)) == 0)
            return i;
    return -1;
}

int32_t String::Find(int32_t c, int32_t start) const
{
    const EncodedChar encoded(c);
    return FindBytes(encoded.bytes, encoded.length, start);
}

int32_t String::Find(const char* needle, int32_t start) const
{
    return FindBytes(needle, needle ? int32_t(std::strlen(needle)) : 0, start);
}

int32_t String::Find(const String& needle, int32_t start) const
{
    return FindBytes(needle.CStr(), needle.Length(), start);
}

int32_t String::FindAnyOf(const char* set, int32_t start) const { return FindAnyOf(set, nullptr, start); }

int32_t String::FindAnyOf(const char* set, const char* setEnd, int32_t start) const
{
    if (!set)
        return -1;
    const int32_t setLength = TextLength(set, setEnd);
    const int32_t length = Length();
    if (setLength == 0 || start >= length)
        return -1;
    const char* text = CStr();
    // Each byte is looked up in the set by itself, so a set of ASCII characters finds whole
    // characters, while a multi-byte one is matched byte by byte.
    for (int32_t i = std::max(start, 0); i < length; ++i)
        if (std::memchr(set, text[i], size_t(setLength)))
            return i;
    return -1;
}

int32_t String::FindLast(int32_t c) const
{
    // Below 0x80 a character is one byte that never occurs inside a multi-byte form, so the byte
    // scan from the back finds whole characters. Any other c returns -1 without a search.
    if (c < 0 || c >= 0x80)
        return -1;
    const char* text = CStr();
    for (int32_t i = Length() - 1; i >= 0; --i)
        if (text[i] == char(c))
            return i;
    return -1;
}

int32_t String::FindLastBefore(const String& needle, int32_t limit) const
{
    const int32_t n = needle.Length();
    if (n == 0)
        return -1;
    const char* text = CStr();
    for (int32_t i = std::min(limit - n - 1, Length() - n); i >= 0; --i)
        if (std::memcmp(text + i, needle.CStr(), size_t(n)) == 0)
            return i;
    return -1;
}

// An empty prefix gives false here, unlike StringView::StartsWith, where it gives true. The n <=
// Length() test must come before memcmp, which could otherwise read past the text.
bool String::StartsWithBytes(const char* prefix, int32_t n) const
{
    return prefix && n > 0 && n <= Length() && std::memcmp(CStr(), prefix, size_t(n)) == 0;
}

bool String::EndsWithBytes(const char* suffix, int32_t n) const
{
    return suffix && n > 0 && n <= Length() && std::memcmp(CStr() + Length() - n, suffix, size_t(n)) == 0;
}

bool String::StartsWith(int32_t c) const
{
    const EncodedChar encoded(c);
    return StartsWithBytes(encoded.bytes, encoded.length);
}

bool String::StartsWith(const char* prefix) const { return StartsWith(prefix, -1); }

// A negative byteCount means prefix is NUL-terminated, which is how the one-argument overload
// calls it; a count of 0 gives false.
bool String::StartsWith(const char* prefix, int32_t byteCount) const
{
    return prefix && StartsWithBytes(prefix, byteCount < 0 ? int32_t(std::strlen(prefix)) : byteCount);
}

bool String::StartsWith(const char* begin, const char* end) const { return begin && StartsWithBytes(begin, TextLength(begin, end)); }

bool String::StartsWith(const String& prefix) const { return StartsWithBytes(prefix.CStr(), prefix.Length()); }

bool String::EndsWith(int32_t c) const
{
    const EncodedChar encoded(c);
    return EndsWithBytes(encoded.bytes, encoded.length);
}

bool String::EndsWith(const char* suffix) const { return EndsWith(suffix, -1); }

bool String::EndsWith(const char* suffix, int32_t byteCount) const
{
    return suffix && EndsWithBytes(suffix, byteCount < 0 ? int32_t(std::strlen(suffix)) : byteCount);
}

bool String::EndsWith(const char* begin, const char* end) const { return begin && EndsWithBytes(begin, TextLength(begin, end)); }

bool String::EndsWith(const String& suffix) const { return EndsWithBytes(suffix.CStr(), suffix.Length()); }

String& String::operator+=(int32_t c)
{
    if (IsEmpty()) {
        AssignChar16(char16_t(c & 0xFFFF));
        return *this;
    }
    const EncodedChar encoded(c);
    InsertBytes(Length(), encoded.bytes, encoded.length);
    return *this;
}

String& String::operator+=(const char* text)
{
    if (!text || !*text)
        return *this;
    if (IsEmpty())
        return *this = text;
    InsertBytes(Length(), text, int32_t(std::strlen(text)));
    return *this;
}

String& String::operator+=(const String& other)
{
    if (other.IsEmpty())
        return *this;
    if (IsEmpty())
        return *this = other;
    InsertBytes(Length(), other.CStr(), other.Length());
    return *this;
}

void String::Append(const char* begin, const char* end)
{
    if (!begin || !end || end <= begin)
        return;
    if (IsEmpty())
        AssignBytes(begin, int32_t(end - begin), CodePageDefault);
    else
        InsertBytes(Length(), begin, int32_t(end - begin));
}

int32_t String::Insert(int32_t c, int32_t position)
{
    const EncodedChar encoded(c);
    InsertBytes(position, encoded.bytes, encoded.length);
    return Length();
}

int32_t String::Insert(const char* text, int32_t position)
{
    if (text)
        InsertBytes(position, text, int32_t(std::strlen(text)));
    return Length();
}

int32_t String::Insert(const String& text, int32_t position)
{
    InsertBytes(position, text.CStr(), text.Length());
    return Length();
}

// A negative position counts as 0, and a negative or too large count runs to the end: in 10 bytes,
// position 7 with count -1 removes 3. The result is the byte length afterwards.
int32_t String::Erase(int32_t position, int32_t count)
{
    const int32_t length = Length();
    position = std::max(position, 0);
    if (position >= length || count == 0)
        return length;
    if (count < 0 || count > length - position)
        count = length - position;
    MakeUnique();
    // Bytes are removed only in a block this handle owns alone; if it is still shared after
    // MakeUnique, the text stays as it is and its old length is returned.
    if (IsUnique())
        EraseBytes(position, count);
    return Length();
}

int32_t String::RemoveAll(int32_t c)
{
    // Searching first keeps the block shared when c does not occur. Only ASCII is taken, so
    // removing a byte cannot split a character.
    if (c < 0 || c >= 0x80 || Find(c) < 0)
        return 0;
    MakeUnique();
    if (!IsUnique())
        return 0;
    char* text = data_->text;
    const char* end = text + data_->length;
    // std::remove closes the gaps and returns the new end, but does not shorten the text itself;
    // hence the new length and terminator. "a-b-c" without '-' becomes "abc", length 5 - 2 = 3.
    char* kept = std::remove(text, text + data_->length, char(c));
    const int32_t removed = int32_t(end - kept);
    data_->length -= removed;
    text[data_->length] = 0;
    data_->ResetCaches();
    return removed;
}

int32_t String::ReplaceBytes(const char* from, int32_t fromLength, const char* to, int32_t toLength)
{
    if (!from || fromLength <= 0 || !to)
        return 0;
    // The work copy shares this block, so the block is copied on the first hit
    // only, and from and to stay readable even when they lie in it.
    String work(*this);
    int32_t replaced = 0;
    // The search resumes behind the inserted text, so replacing "a" with "aa" ends: in "aba" the
    // hits are at 0 and 3, giving "aabaa".
    for (int32_t hit = work.FindBytes(from, fromLength, 0); hit >= 0;
         hit = work.FindBytes(from, fromLength, hit + toLength)) {
        work.Erase(hit, fromLength);
        work.InsertBytes(hit, to, toLength);
        ++replaced;
    }
    if (replaced)
        Swap(work);
    return replaced;
}

int32_t String::ReplaceAll(int32_t from, int32_t to)
{
    const EncodedChar encodedFrom(from);
    const EncodedChar encodedTo(to);
    return ReplaceBytes(encodedFrom.bytes, encodedFrom.length, encodedTo.bytes, encodedTo.length);
}

int32_t String::ReplaceAll(const char* from, const char* to)
{
    return ReplaceBytes(from, from ? int32_t(std::strlen(from)) : 0, to, to ? int32_t(std::strlen(to)) : 0);
}

int32_t String::ReplaceAll(const String& from, const String& to)
{
    return ReplaceBytes(from.CStr(), from.Length(), to.CStr(), to.Length());
}

void String::Trim()
{
    TrimRight();
    TrimLeft();
}

void String::TrimLeft()
{
    const char* text = CStr();
    int32_t n = 0;
    while (n < Length() && IsTrimmed(text[n]))
        ++n;
    // With nothing to trim n is 0 and Erase returns before it makes the block unique, so a shared
    // block stays shared.
    Erase(0, n);
}

void String::TrimRight()
{
    const char* text = CStr();
    int32_t end = Length();
    while (end > 0 && IsTrimmed(text[end - 1]))
        --end;
    Erase(end, Length() - end);
}

// Changes ASCII letters only, so the byte length stays the same. Looking for the first capital
// before MakeUnique leaves an already lower-case text in its shared block.
void String::ToLower()
{
    const char* text = CStr();
    const char* end = text + Length();
    const char* first = std::find_if(text, end, [](char c) { return c >= 'A' && c <= 'Z'; });
    if (first == end)
        return;
    // The position is kept as an offset because text points into the old block, which MakeUnique
    // may replace.
    const int32_t from = int32_t(first - text);
    MakeUnique();
    if (!IsUnique())
        return;
    for (int32_t i = from; i < data_->length; ++i)
        if (data_->text[i] >= 'A' && data_->text[i] <= 'Z')
            data_->text[i] |= 0x20;
    data_->ResetCaches();
}

void String::ToUpper()
{
    const char* text = CStr();
    const char* end = text + Length();
    const char* first = std::find_if(text, end, [](char c) { return c >= 'a' && c <= 'z'; });
    if (first == end)
        return;
    const int32_t from = int32_t(first - text);
    MakeUnique();
    if (!IsUnique())
        return;
    for (int32_t i = from; i < data_->length; ++i)
        if (data_->text[i] >= 'a' && data_->text[i] <= 'z')
            data_->text[i] &= ~0x20;
    data_->ResetCaches();
}

void String::CapitalizeFirst()
{
    if (IsEmpty() || At(0) < 'a' || At(0) > 'z')
        return;
    MakeUnique();
    if (!IsUnique())
        return;
    data_->text[0] &= ~0x20;
    data_->ResetCaches();
}

// n counts bytes, so a cut can fall inside a multi-byte character. An n at or above the length
// returns the whole string without going through FromBytes.
String String::Left(int32_t n) const
{
    if (n <= 0 || IsEmpty())
        return String();
    return n >= Length() ? *this : FromBytes(CStr(), n);
}

String String::Right(int32_t n) const
{
    if (n <= 0 || IsEmpty())
        return String();
    return n >= Length() ? *this : FromBytes(CStr() + Length() - n, n);
}

// Arguments are clamped as in Erase: "hello" with position 3 and count 10 gives the last 2 bytes.
// A position at or past the end gives an empty string.
String String::Mid(int32_t position, int32_t count) const
{
    const int32_t length = Length();
    position = std::max(position, 0);
    if (position >= length || count == 0)
        return String();
    if (count < 0 || count > length - position)
        count = length - position;
    // count is at most length - position by now, so it equals length only when position is 0 and
    // the whole string is wanted.
    return count == length ? *this : FromBytes(CStr() + position, count);
}

// If one side is empty the other is returned alone; Concat is reached only with two non-empty
// texts.
String operator+(const String& a, const char* b)
{
    if (!b || !*b)
        return a;
    if (a.IsEmpty())
        return String(b);
    return String::Concat(a.CStr(), a.Length(), b, int32_t(std::strlen(b)));
}

String operator+(const String& a, const String& b)
{
    if (b.IsEmpty())
        return a;
    if (a.IsEmpty())
        return b;
    return String::Concat(a.CStr(), a.Length(), b.CStr(), b.Length());
}

String operator+(const String& a, int32_t c)
{
    if (a.IsEmpty()) {
        String result;
        result += c;
        return result;
    }
    const EncodedChar encoded(c);
    return String::Concat(a.CStr(), a.Length(), encoded.bytes, encoded.length);
}

String operator+(const char* a, const String& b)
{
    if (!a || !*a)
        return b;
    if (b.IsEmpty())
        return String(a);
    return String::Concat(a, int32_t(std::strlen(a)), b.CStr(), b.Length());
}

String operator+(const char16_t* a, const String& b) { return String(a) + b; }

String operator+(char16_t a, const String& b)
{
    String result;
    result.AssignChar16(a);
    return result + b;
}
