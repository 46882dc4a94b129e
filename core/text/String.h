#pragma once
// String: the engine's one text type.
//
// A String is one pointer to a shared, reference-counted block of UTF-8 text
// (core/text/StringData.h), or null for the empty string. Copies share the block
// (one atomic increment); every change first gives the handle its own block
// when the block is shared (copy on write), grows it by at least half when it
// is full, and resets the cached hash and character count.
//
// Positions and lengths are byte counts into the UTF-8 text unless a name says
// characters. A character argument (c) is a code point; searches and edits use
// its UTF-8 form. Invalid UTF-8 is tolerated: each invalid sequence counts as
// one character, read as '?'. 8-bit text given without a code page is read in
// the default code page (core/text/Utf.h), UTF-8 in this system.
//
// Errors: absence is -1, a null text in Compare is -2; Read, Write, ReadQuoted
// and WriteQuoted return false, and a failed read leaves the string unchanged.
// Handles are not synchronised; shared blocks are never changed in place.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "core/containers/Array.h"
#include "core/text/StringCharIterator.h"
#include "core/text/StringData.h"
#include "core/text/StringView.h"

class Stream;

class String {
public:
    // Construction and assignment. Null or empty text gives the empty string.
    String() = default;
    String(const char* text);
    String(const char* text, int32_t byteCount);           // byteCount < 0: up to the NUL
    String(const char* begin, const char* end);
    String(const char* text, const char* end, int32_t codePage);  // end null: up to the NUL
    String(StringView view);
    String(const char16_t* text);                           // UTF-16, up to the 16-bit NUL
    String(const char16_t* begin, const char16_t* end);
    String(const char16_t* text, int32_t unitCount);        // unitCount < 0: up to the NUL
    String(const String& other);                            // shares the block
    String(String&& other) noexcept;
    ~String();

    String& operator=(const char* text);
    String& operator=(StringView view);
    String& operator=(const char16_t* text);
    // Inline when both already share one block (a file name copied from
    // token to token, say): nothing changes hands then.
    String& operator=(const String& other)
    {
        if (data_ != other.data_)
            Share(other);
        return *this;
    }
    String& operator=(String&& other) noexcept;
    void AssignChar16(char16_t unit);                       // 0 gives the empty string
    // Assigns UTF-8 text into this handle's own block, a buffer kept for
    // reuse: in place when the text fits, else in a block grown by at least
    // half. A shared or empty handle assigns as operator= does.
    void Refill(const char* text);
    void Clear();
    void Swap(String& other);

    // Access and conversion.
    const char* CStr() const;                               // never null
    int32_t Length() const;
    bool IsEmpty() const;
    char At(int32_t index) const;                           // index inside the text
    // The UTF-16 form with a terminating 0 unit in out; returns out's storage.
    const char16_t* ToWide(Array<char16_t>& out) const;
    void ConvertToCodePage(int32_t codePage);               // from UTF-8, in place
    uint32_t Hash() const;                                  // cached HashBytes of the text
    uint32_t CachedHash() const;                            // 0 when none
    int32_t CharCount() const;                              // cached
    void MakeUnique();
    bool IsUnique() const;
    void ShrinkToFit();
    void InvalidateCache();
    int32_t Capacity() const;                               // 0 for the empty string
    int32_t RefCount() const;                               // handles sharing the block; 0 when empty

    // Serialised form: int32 byte length, then the bytes (no terminator).
    bool Read(Stream& stream);
    bool Write(Stream& stream) const;
    bool Serialize(Stream& stream);                         // writes when the stream is writable

    // Comparison of unsigned bytes; a proper prefix sorts first.
    int32_t Compare(const char* text, const char* end = nullptr) const;  // -2 for null text
    int32_t Compare(const String& other) const;
    int32_t CompareNoCase(const char* text, const char* end = nullptr) const;  // folds A-Z only
    int32_t CompareNoCase(const String& other) const;
    bool operator==(const char* text) const;
    bool operator==(StringView view) const;
    bool operator==(const String& other) const;
    bool operator<(const char* text) const { return Compare(text) < 0; }
    bool operator<=(const char* text) const { return Compare(text) <= 0; }
    bool operator>(const char* text) const { return Compare(text) > 0; }
    bool operator>=(const char* text) const { return Compare(text) >= 0; }
    bool operator<(const String& other) const { return Compare(other) < 0; }
    bool operator<=(const String& other) const { return Compare(other) <= 0; }
    bool operator>(const String& other) const { return Compare(other) > 0; }
    bool operator>=(const String& other) const { return Compare(other) >= 0; }
    bool Matches(const char* pattern) const;                // '*' any run, '?' one byte
    bool Matches(const String& pattern) const;

    // Search: byte positions, -1 when not found.
    int32_t Find(int32_t c, int32_t start = 0) const;
    int32_t Find(const char* needle, int32_t start = 0) const;
    int32_t Find(const String& needle, int32_t start = 0) const;
    int32_t FindAnyOf(const char* set, int32_t start = 0) const;
    int32_t FindAnyOf(const char* set, const char* setEnd, int32_t start) const;
    int32_t FindLast(int32_t c) const;                      // c below 0x80
    int32_t FindLastBefore(const String& needle, int32_t limit) const;  // ends before limit
    bool StartsWith(int32_t c) const;                       // an empty prefix is never a match
    bool StartsWith(const char* prefix) const;
    bool StartsWith(const char* prefix, int32_t byteCount) const;
    bool StartsWith(const char* begin, const char* end) const;
    bool StartsWith(const String& prefix) const;
    bool EndsWith(int32_t c) const;                         // an empty suffix is never a match
    bool EndsWith(const char* suffix) const;
    bool EndsWith(const char* suffix, int32_t byteCount) const;
    bool EndsWith(const char* begin, const char* end) const;
    bool EndsWith(const String& suffix) const;

    // Editing.
    String& operator+=(int32_t c);                          // on the empty string: one UTF-16 unit
    String& operator+=(const char* text);
    String& operator+=(const String& other);                // on the empty string: shares the block
    void Append(const char* begin, const char* end);
    int32_t Insert(int32_t c, int32_t position);            // position at or past the end appends;
    int32_t Insert(const char* text, int32_t position);     //   returns the new length
    int32_t Insert(const String& text, int32_t position);
    int32_t Erase(int32_t position, int32_t count = -1);    // count < 0: to the end; returns the new length
    int32_t RemoveAll(int32_t c);                           // c below 0x80; returns the bytes removed
    int32_t ReplaceAll(int32_t from, int32_t to);           // returns the replacements made
    int32_t ReplaceAll(const char* from, const char* to);
    int32_t ReplaceAll(const String& from, const String& to);
    void Trim();                                            // whitespace: bytes 8-11, 13, 32
    void TrimLeft();
    void TrimRight();
    void ToLower();                                         // ASCII letters only
    void ToUpper();
    void CapitalizeFirst();
    void Reverse();                                         // by characters
    String Left(int32_t n) const;
    String Right(int32_t n) const;
    String Mid(int32_t position, int32_t count = -1) const;

    // Splitting, escaping, conversion, formatting.
    // The bytes from position to the next separator byte; position moves past
    // it, or becomes -1 after the last token.
    String Tokenize(int32_t separator, int32_t& position) const;
    String Tokenize(const char* separators, int32_t& position) const;
    String Tokenize(const String& separators, int32_t& position) const;
    Array<String> Split(int32_t separator, bool keepEmpty = false) const;
    Array<String> Split(const char* separators, bool keepEmpty = false) const;
    Array<String> Split(const String& separators, bool keepEmpty = false) const;
    String Escape() const;                                  // C-style escapes; shares when none needed
    bool WriteQuoted(Stream& stream) const;                 // "escaped text"
    bool ReadQuoted(Stream& stream);                        // escapes kept as written
    int32_t ToInt() const;                                  // base 10, clamped to int32
    // printf-style, through a 64000-byte buffer (longer output is cut to 63999 bytes).
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static String FromFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Characters.
    bool HasMultiByteChars() const;
    int32_t ByteOffsetOfChar(int32_t n) const;              // the length when n is past the end
    int32_t CharIndexOfByte(int32_t byteOffset) const;
    int32_t CharSizeAt(int32_t byteOffset) const;           // 0 outside the text or at a non-lead byte
    int32_t CodePointAt(int32_t byteOffset) const;          // -1 outside the text or when invalid
    StringCharIterator begin() const;
    StringCharIterator end() const { return StringCharIterator(); }

private:
    // Builds the block first and releases the old one after, so the source
    // may even lie in this string's own block.
    void AssignBytes(const char* bytes, int32_t byteCount, int32_t codePage);
    void AssignUtf16(const char16_t* units, int32_t unitCount);
    uint32_t ComputeHash() const;                           // Hash without a cached value: computes and stores it
    void Adopt(StringData* block);                          // takes block, releases the old one
    void Share(const String& other);                        // other's block, one more count on it
    // Inserts n bytes at position (clamped to the length), growing as needed.
    bool InsertBytes(int32_t position, const char* bytes, int32_t n);
    void EraseBytes(int32_t position, int32_t count);       // both inside the text; the block unique
    static String FromBytes(const char* bytes, int32_t n);  // raw UTF-8 bytes, no code page
    static String Concat(const char* a, int32_t aLength, const char* b, int32_t bLength);  // tight
    int32_t FindBytes(const char* needle, int32_t n, int32_t start) const;
    bool StartsWithBytes(const char* prefix, int32_t n) const;
    bool EndsWithBytes(const char* suffix, int32_t n) const;
    int32_t ReplaceBytes(const char* from, int32_t fromLength, const char* to, int32_t toLength);
    String TokenizeBytes(const char* separators, int32_t n, int32_t& position) const;
    Array<String> SplitBytes(const char* separators, int32_t n, bool keepEmpty) const;

    // A new string; when one side is empty the result shares the other's block.
    friend String operator+(const String& a, const char* b);
    friend String operator+(const String& a, const String& b);
    friend String operator+(const String& a, int32_t c);
    friend String operator+(const char* a, const String& b);
    friend String operator+(const char16_t* a, const String& b);
    friend String operator+(char16_t a, const String& b);

    StringData* data_ = nullptr;
};

inline void swap(String& a, String& b) { a.Swap(b); }

// The accessors of hash-table look-ups, inline: a table keyed by strings
// reads them for every key it compares.
inline const char* String::CStr() const { return data_ ? data_->text : ""; }
inline int32_t String::Length() const { return data_ ? data_->length : 0; }
inline bool String::IsEmpty() const { return !data_ || data_->length == 0; }

inline uint32_t String::CachedHash() const
{
    return data_ ? std::atomic_ref<uint32_t>(data_->hash).load(std::memory_order_relaxed) : 0;
}

inline uint32_t String::Hash() const
{
    const uint32_t cached = CachedHash();
    return cached ? cached : ComputeHash();
}

inline bool String::operator==(StringView view) const
{
    return Length() == view.length && (view.length == 0 || std::memcmp(CStr(), view.text, size_t(view.length)) == 0);
}

inline bool String::operator==(const String& other) const
{
    if (data_ == other.data_)
        return true;
    return Length() == other.Length() && std::memcmp(CStr(), other.CStr(), size_t(Length())) == 0;
}

String operator+(const String& a, const char* b);
String operator+(const String& a, const String& b);
String operator+(const String& a, int32_t c);
String operator+(const char* a, const String& b);
String operator+(const char16_t* a, const String& b);
String operator+(char16_t a, const String& b);
