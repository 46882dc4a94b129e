/*
 * Converts text between UTF-8, UTF-16 units and four single-byte code pages. Each conversion asks
 * TableOf for the table of its code page and takes null to mean UTF-8; a table maps one byte to
 * one unit and back, while UTF-8 is copied or passes through Utf8::Decode and Utf8::Encode. The
 * tables and their inverses are built at compile time, and the default code page is the only state
 * that changes. An output size of zero or less writes nothing and returns a sufficient size, so a
 * caller can measure first. What a target cannot represent becomes '?', and no terminator is
 * added.
 */
#include "core/text/Utf.h"

namespace {

// Read without a lock: it is set once at start-up.
int32_t g_defaultCodePage = CodePageUtf8;

// Marks a byte without a unit and, in the inverse table, a missing page or byte. The units, page
// offsets and bytes stored are never negative, so -1 cannot collide with them.
constexpr int16_t Undefined = -1;
constexpr int32_t Replacement = '?';

// Units of the bytes 0x80..0xFF; the bytes below 0x80 are ASCII in every table.
constexpr int16_t kIso8859_1Upper[128] = {
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087, 0x0088, 0x0089, 0x008A, 0x008B, 0x008C, 0x008D, 0x008E, 0x008F,
    0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097, 0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

constexpr int16_t kIso8859_2Upper[128] = {
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087, 0x0088, 0x0089, 0x008A, 0x008B, 0x008C, 0x008D, 0x008E, 0x008F,
    0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097, 0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F,
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD, 0x017D, 0x017B,
    0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7, 0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// The index is the byte minus 0x80: byte 0x80 is entry 0 and gives 0x20AC. The five Undefined
// bytes read as '?' through UnitOfByte and get no entry in the inverse table.
constexpr int16_t kWindows1252Upper[128] = {
    0x20AC, Undefined, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, Undefined, 0x017D, Undefined,
    Undefined, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, Undefined, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

constexpr int16_t kWindows1250Upper[128] = {
    0x20AC, Undefined, 0x201A, Undefined, 0x201E, 0x2026, 0x2020, 0x2021, Undefined, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    Undefined, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, Undefined, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// The inverse table has two levels: toByte[unit >> 8] is the offset of a
// 256-entry page in the same array (or -1), and page[unit & 255] the byte (or -1).
constexpr int32_t kMaxInversePages = 8;

// Both directions of one code page. toByte has 256 directory entries followed by eight pages of
// 256, 2304 in all. The last page starts at 256 + 7 * 256 = 2048, so an offset fits int16_t.
struct CodePageTable {
    int16_t toUnit[256];
    int16_t toByte[256 + kMaxInversePages * 256];
};

// Runs at compile time for kTables. Example from kWindows1252Upper: the bytes below 0x80 open the
// first page, at 256, for high byte 0x00; byte 0x80 with unit 0x20AC then opens the second, at
// 512, and is stored at 512 + 0xAC = 684.
constexpr CodePageTable MakeTable(const int16_t (&upper)[128])
{
    CodePageTable table{};
    for (int32_t b = 0; b < 256; ++b)
        table.toUnit[b] = b < 128 ? int16_t(b) : upper[b - 128];
    // The directory and pages must start as Undefined and not zero, since 0 is a valid byte and
    // would make missing units look mapped.
    for (int16_t& entry : table.toByte)
        entry = Undefined;
    int32_t pages = 0;
    for (int32_t b = 0; b < 256; ++b) {
        if (table.toUnit[b] == Undefined)
            continue;
        const int32_t unit = uint16_t(table.toUnit[b]);
        int16_t& pageOffset = table.toByte[unit >> 8];
        if (pageOffset == Undefined) {
            if (pages == kMaxInversePages)
                continue;  // caught by the static_assert below
            pageOffset = int16_t(256 + 256 * pages++);
        }
        table.toByte[pageOffset + (unit & 255)] = int16_t(b);
    }
    return table;
}

// The order must match the code page constants from CodePageIso8859_1 to CodePageWindows1250,
// because TableOf subtracts the first to get the index.
constexpr CodePageTable kTables[] = {
    MakeTable(kIso8859_1Upper),
    MakeTable(kIso8859_2Upper),
    MakeTable(kWindows1252Upper),
    MakeTable(kWindows1250Upper),
};

// Finds a defined unit whose high byte has no page, which happens when MakeTable runs out of
// pages. Without the build error, such a byte would convert to a unit but not back.
constexpr bool InversePagesFit()
{
    for (const CodePageTable& table : kTables) {
        for (int32_t b = 0; b < 256; ++b) {
            const int16_t unit = table.toUnit[b];
            if (unit != Undefined && table.toByte[uint16_t(unit) >> 8] == Undefined)
                return false;
        }
    }
    return true;
}
static_assert(InversePagesFit(), "raise kMaxInversePages");

// Null for UTF-8 (and for unknown code pages, read as UTF-8).
const CodePageTable* TableOf(int32_t codePage)
{
    if (codePage == CodePageDefault)
        codePage = g_defaultCodePage;
    if (codePage < CodePageIso8859_1 || codePage > CodePageWindows1250)
        return nullptr;
    return &kTables[codePage - CodePageIso8859_1];
}

int32_t UnitOfByte(const CodePageTable& table, char byte)
{
    const int16_t unit = table.toUnit[uint8_t(byte)];
    return unit == Undefined ? Replacement : uint16_t(unit);
}

char ByteOfUnit(const CodePageTable& table, int32_t unit)
{
    // This test bounds the directory index, as 0xFFFF >> 8 is 255. Characters above 0xFFFF are in
    // none of the tables and give '?'.
    if (unit < 0 || unit > 0xFFFF)
        return char(Replacement);
    const int16_t page = table.toByte[unit >> 8];
    if (page == Undefined)
        return char(Replacement);
    const int16_t byte = table.toByte[page + (unit & 255)];
    return byte == Undefined ? char(Replacement) : char(byte);
}

// One character of UTF-8 input: an invalid sequence reads as '?', and a byte
// that cannot start a sequence is skipped so that the scan always advances.
int32_t NextChar(const char*& cursor, const char* end)
{
    const char* start = cursor;
    const int32_t c = Utf8::Decode(cursor, end);
    if (c >= 0)
        return c;
    // Decode leaves cursor in place when the lead byte is invalid, such as 0xFF or a lone 0x80; a
    // sequence that breaks later has already moved it. Callers check cursor < end first, because
    // at the end this step would leave the buffer.
    if (cursor == start)
        ++cursor;
    return Replacement;
}

}  // namespace

namespace Utf8 {

// Returns the code point and moves cursor past it, or returns -1. Example: E2 82 AC starts with
// 0x2, becomes 0x82 after the second byte and 0x20AC after the third.
int32_t Decode(const char*& cursor, const char* end)
{
    if (cursor >= end)
        return -1;
    const uint8_t lead = uint8_t(*cursor);
    if (lead < 0x80) {
        ++cursor;
        return lead;
    }
    int32_t continuations;
    uint32_t codePoint;
    // The run of one bits at the top of the lead byte gives the length, and the bits after it are
    // the highest of the code point. Bytes 0x80 to 0xBF, 0xFE and 0xFF start nothing and fall to
    // the last branch.
    if ((lead & 0xE0) == 0xC0) {
        continuations = 1;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        continuations = 2;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        continuations = 3;
        codePoint = lead & 0x07;
    } else if ((lead & 0xFC) == 0xF8) {
        continuations = 4;
        codePoint = lead & 0x03;
    } else if ((lead & 0xFE) == 0xFC) {
        continuations = 5;
        codePoint = lead & 0x01;
    } else {
        return -1;
    }
    const char* p = cursor + 1;
    for (int32_t i = 0; i < continuations; ++i) {
        if (p >= end) {
            cursor = p;
            return -1;
        }
        const uint8_t byte = uint8_t(*p++);
        if ((byte & 0xC0) != 0x80) {
            cursor = p;
            return -1;
        }
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    cursor = p;
    // The six-byte form holds at most 1 + 5 * 6 = 31 bits, so the result is never negative and -1
    // stays free for errors.
    return int32_t(codePoint);
}

// The limits follow from the payload bits: two bytes carry 5 + 6 = 11, hence 0x800, and four carry
// 3 + 18 = 21, hence 0x200000. A negative value counts 0 here, while Encode turns it into '?'
// first.
int32_t EncodedLength(int32_t codePoint)
{
    if (codePoint < 0)
        return 0;
    if (codePoint < 0x80)
        return 1;
    if (codePoint < 0x800)
        return 2;
    if (codePoint < 0x10000)
        return 3;
    if (codePoint < 0x200000)
        return 4;
    if (codePoint < 0x4000000)
        return 5;
    return 6;
}

int32_t Encode(int32_t codePoint, char* out, char* end)
{
    static constexpr uint8_t kLeadMarks[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    if (codePoint < 0)
        codePoint = Replacement;
    const int32_t length = EncodedLength(codePoint);
    if (end - out < length)
        return 0;
    if (length == 1) {
        out[0] = char(codePoint);
        return 1;
    }
    uint32_t rest = uint32_t(codePoint);
    // Fills from the last byte back, six bits at a time: 0x20AC gives AC, then 82, and the
    // remaining 0x2 joins the mark 0xE0 as E2.
    for (int32_t i = length - 1; i > 0; --i) {
        out[i] = char(0x80 | (rest & 0x3F));
        rest >>= 6;
    }
    out[0] = char(kLeadMarks[length] | rest);
    return length;
}

}  // namespace Utf8

namespace {

// The step every conversion to UTF-8 takes per character: with room
// (outSize > 0) the whole form is written at out + written, or nothing and
// false when it does not fit; without room it is only counted.
bool Utf8EncodeOrCount(int32_t codePoint, char* out, int32_t outSize, int32_t& written)
{
    if (outSize <= 0) {
        written += Utf8::EncodedLength(codePoint);
        return true;
    }
    const int32_t length = Utf8::Encode(codePoint, out + written, out + outSize);
    written += length;
    return length != 0;
}

// The step of every conversion that maps one unit to one unit: with room
// (outSize > 0) as many as fit are written from unitAt(i); without room the
// count is only reported.
template <typename Out, typename UnitAt>
int32_t UtfMapOneToOne(int32_t count, Out* out, int32_t outSize, UnitAt unitAt)
{
    if (outSize <= 0)
        return count;
    const int32_t fitting = count < outSize ? count : outSize;
    for (int32_t i = 0; i < fitting; ++i)
        out[i] = unitAt(i);
    return fitting;
}

}  // namespace

int32_t CodePageToUtf8(const char* text, int32_t byteCount, char* out, int32_t outSize, int32_t codePage)
{
    if (!text || byteCount <= 0)
        return 0;
    const CodePageTable* table = TableOf(codePage);
    // UTF-8 input is copied byte for byte without decoding, so a short buffer can end inside a
    // character; the loop below stops in front of a character that does not fit.
    if (!table)
        return UtfMapOneToOne(byteCount, out, outSize, [text](int32_t i) { return text[i]; });
    int32_t written = 0;
    for (int32_t i = 0; i < byteCount; ++i)
        if (!Utf8EncodeOrCount(UnitOfByte(*table, text[i]), out, outSize, written))
            break;
    return written;
}

int32_t CodePageToUtf16(const char* text, int32_t byteCount, char16_t* out, int32_t outUnits, int32_t codePage)
{
    if (!text || byteCount <= 0)
        return 0;
    const CodePageTable* table = TableOf(codePage);
    if (table)
        return UtfMapOneToOne(byteCount, out, outUnits,
                              [table, text](int32_t i) { return char16_t(UnitOfByte(*table, text[i])); });
    const char* cursor = text;
    const char* end = text + byteCount;
    int32_t written = 0;
    while (cursor < end && (outUnits <= 0 || written < outUnits)) {
        const int32_t c = NextChar(cursor, end);
        // One character makes one unit, with '?' for those above 0xFFFF, so counting and writing
        // give the same number.
        if (outUnits > 0)
            out[written] = char16_t(c < 0x10000 ? c : Replacement);
        ++written;
    }
    return written;
}

int32_t Utf16ToCodePage(const char16_t* units, int32_t unitCount, char* out, int32_t outSize, int32_t codePage)
{
    if (!units || unitCount <= 0)
        return 0;
    const CodePageTable* table = TableOf(codePage);
    if (table)
        return UtfMapOneToOne(unitCount, out, outSize,
                              [table, units](int32_t i) { return ByteOfUnit(*table, units[i]); });
    int32_t written = 0;
    for (int32_t i = 0; i < unitCount; ++i)
        if (!Utf8EncodeOrCount(units[i], out, outSize, written))
            break;
    return written;
}

int32_t Utf8ToCodePage(const char* text, int32_t byteCount, char* out, int32_t outSize, int32_t codePage)
{
    if (!text || byteCount <= 0)
        return 0;
    const CodePageTable* table = TableOf(codePage);
    // byteCount is an upper bound here, as each character uses at least one input byte and yields
    // one output byte: E2 82 AC measures 3 but writes 1.
    if (table && outSize <= 0)
        return byteCount;
    const char* cursor = text;
    const char* end = text + byteCount;
    int32_t written = 0;
    while (cursor < end) {
        // With no table the text is decoded and encoded again, so invalid sequences come out as
        // '?'.
        const int32_t c = NextChar(cursor, end);
        if (table) {
            if (written == outSize)
                break;
            out[written++] = ByteOfUnit(*table, c);
        } else if (!Utf8EncodeOrCount(c, out, outSize, written)) {
            break;
        }
    }
    return written;
}

void SetDefaultCodePage(int32_t codePage)
{
    // CodePageDefault itself is not stored, since TableOf looks the default up only once and needs
    // a real code page there.
    g_defaultCodePage = codePage == CodePageDefault ? CodePageUtf8 : codePage;
}

int32_t DefaultCodePage() { return g_defaultCodePage; }
